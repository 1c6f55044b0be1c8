; The command-line variables and a module call with arguments.
.program "ARGS"

.file MAIN
        push_const text "#ARGC"
        var_ref
        display 1
        statement_end
        push_const text "%1"
        var_ref_or_name
        display 1
        statement_end
        push_const text "P"
        push_const text "%2"
        var_ref_or_name
        push_small_int 7
        push_const text "two"
        call_module 3
        return_none

.file P
        push_const text "%1"
        var_ref
        push_const text "%3"
        var_ref
        display 3
        statement_end
        return_none
