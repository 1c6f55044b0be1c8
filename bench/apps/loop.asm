; loop: a counter counted to 10,000,000, one loop test and one assignment
; per step.
.program "LOOP"

.file LOOP
        push_const "I"
        push_small_int 0
        assign
        statement_end
top:    push_block {                    ; while I < 10000000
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
        jump_abs top
done:   push_const text "I"
        var_ref
        display 1
        statement_end
        return_none
limit:  .int 10000000
