; Calls by one and two names, with parameters, into the modules that the
; code harness's fixed directory also offers (MAIN, A and its procedure P).
.program "CALLS"

.file MAIN
        push_const text "A"
        push_small_int 1
        call_module 1
        push_const text "P"
        push_const text "A"
        push_const text "x"
        push_const text "y"
        call_module 0x82
        push_const text "M8"
        push_const text "MAIN"
        call_module 0x80
        return_none
.file A
        push_const text "%1"
        var_ref
        display 1
        statement_end
        return_none
.proc P
        push_const text "%2"
        var_ref
        display 1
        statement_end
        return_none
