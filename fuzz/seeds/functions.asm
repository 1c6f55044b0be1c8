; Built-in functions on texts, numbers and dates.
.program "FUNCS"

.file MAIN
        push_const text "Hello, World"
        push_small_int 3
        push_small_int 5
        sget
        display 1
        statement_end
        push_const .double 2.0
        sqrt
        push_const .int 10
        push_const .int 3
        mod
        max 2
        display 1
        statement_end
        push_const .date "2000-02-29"
        tmon
        display 1
        statement_end
        push_const text "  padded  "
        strim
        ulc
        display 1
        statement_end
        push_const .int 12
        push_const .int 30
        push_const .int 15
        rtime
        display 1
        statement_end
        return_none
