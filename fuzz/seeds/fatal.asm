; An instruction of an absent feature: fatal error 7 after its operands.
.program "FATAL"
.message 30007 "Feature not available"

.file MAIN
        push_const text "before"
        display 1
        statement_end
        absent_d4 3 { 1 2 3 } 0x1234 { 9 8 }
        push_const text "after"
        display 1
        return_none
