; An application without a code file: the code follows the directory.
.program "EMBED"
.codefile no

.file MAIN
        push_const text "embedded"
        display 1
        statement_end
        push_const text "SUB"
        call_module 0
        return_none
.file SUB
        push_const text "in sub"
        display 1
        statement_end
        return_none
