; text: building and cutting texts held in text variables on the heap,
; 1,000,000 steps.
;   T = T + "AbCdEfGhIj"              concatenation
;   P = SLOC(T, "GhIj")               search
;   U = ULC(SGET(T, 5, P))            cut and lower case
;   K = K + P + SLEN(U)
;   if SLEN(T) > 200 then T = SGET(T, 20, 100)
.program "TEXT"

.file TEXT
        push_const "I"
        push_small_int 0
        assign
        statement_end
        push_const "K"
        push_small_int 0
        assign
        statement_end
        push_const "T"
        push_const text "start"
        assign
        statement_end
top:    push_block {
            push_const text "I"
            var_ref
            push_const limit
            lt
            return_truth
        }
        loop_test done
        push_const text "I"             ; I = I + 1
        push_const text "I"
        var_ref
        push_small_int 1
        add
        assign
        statement_end
        push_const text "T"             ; T = T + "AbCdEfGhIj"
        push_const text "T"
        var_ref
        push_const text "AbCdEfGhIj"
        add
        assign
        statement_end
        push_const text "P"             ; P = SLOC(T, "GhIj")
        push_const text "T"
        var_ref
        push_const text "GhIj"
        sloc
        assign
        statement_end
        push_const text "U"             ; U = ULC(SGET(T, 5, P))
        push_const text "T"
        var_ref
        push_small_int 5
        push_const text "P"
        var_ref
        sget
        ulc
        assign
        statement_end
        push_const text "K"             ; K = K + P + SLEN(U)
        push_const text "K"
        var_ref
        push_const text "P"
        var_ref
        add
        push_const text "U"
        var_ref
        slen
        add
        assign
        statement_end
        push_block {                    ; if SLEN(T) > 200
            push_const text "T"
            var_ref
            slen
            push_small_int 200
            gt
            return_truth
        }
        loop_test top
        push_const text "T"             ; T = SGET(T, 20, 100)
        push_const text "T"
        var_ref
        push_small_int 20
        push_small_int 100
        sget
        assign
        statement_end
        jump_abs top
done:   push_const text "K"
        var_ref
        display 1
        statement_end
        push_const text "T"
        var_ref
        display 1
        statement_end
        push_const text "U"
        var_ref
        display 1
        statement_end
        return_none
limit:  .int 1000000
