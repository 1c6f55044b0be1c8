; Expression text held in variables, evaluated by the dot reference.
.program "EVAL"

.file MAIN
        push_const text "E"
        push_const text "(1+2)*3 & ABS(-4)"
        assign
        statement_end
        push_const text "X"
        push_small_int 5
        assign
        statement_end
        push_const text "F"
        push_const text "(MAX(X, 2, SQRT(16)) / 2 ** 3)"
        assign
        statement_end
        push_const text "E"
        dot_ref_eval
        display 1
        statement_end
        push_const text "F"
        dot_ref_eval
        display 1
        statement_end
        push_const text "G"
        push_const text "(FOO(1))"
        assign
        statement_end
        push_const text "G"
        dot_ref_eval
        display 1
        statement_end
        return_none
