; A module that calls itself until the call levels run out (fatal error 3).
.program "DEEP"
.message 30003 "Too many nested levels"

.file MAIN
        push_const text "R"
        call_module 0
        return_none

.file R
        push_const text "."
        display 1
        statement_end
        push_const text "R"
        push_const text "%1"
        var_ref_or_name
        call_module 1
        return_none
