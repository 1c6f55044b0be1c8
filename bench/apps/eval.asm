; eval: the expression "(1+2)*3" held in a text variable, compiled and run
; through the dot reference with evaluation, 200,000 times.
;   K = K + .E
.program "EVAL"

.file EVAL
        push_const "I"
        push_small_int 0
        assign
        statement_end
        push_const "K"
        push_small_int 0
        assign
        statement_end
        push_const "E"
        push_const text "(1+2)*3"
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
        push_const text "K"             ; K = K + .E
        push_const text "K"
        var_ref
        push_const text "E"
        dot_ref_eval
        add
        assign
        statement_end
        jump_abs top
done:   push_const text "K"
        var_ref
        display 1
        statement_end
        return_none
limit:  .int 200000
