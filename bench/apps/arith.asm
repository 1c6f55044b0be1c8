; arithmetic: INTEGER, DOUBLE and CURRENCY arithmetic and comparisons over
; several variables, 1,000,000 steps.
;   A = I * 3 - A            INTEGER
;   D = D * 0.5 + I          DOUBLE
;   C = C + 0.01             CURRENCY
;   if D > C then K = K + 1  DOUBLE against CURRENCY
;   if A + A > I * 3 then L = L + 2   INTEGER against INTEGER
.program "ARITH"

.file ARITH
        push_const "I"
        push_small_int 0
        assign
        statement_end
        push_const "A"
        push_small_int 0
        assign
        statement_end
        push_const "K"
        push_small_int 0
        assign
        statement_end
        push_const "L"
        push_small_int 0
        assign
        statement_end
        push_const "D"
        push_const double 0.0
        assign
        statement_end
        push_const "C"
        push_const currency "0.00"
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
        push_const text "A"             ; A = I * 3 - A
        push_const text "I"
        var_ref
        push_small_int 3
        multiply
        push_const text "A"
        var_ref
        subtract
        assign
        statement_end
        push_const text "D"             ; D = D * 0.5 + I
        push_const text "D"
        var_ref
        push_const double 0.5
        multiply
        push_const text "I"
        var_ref
        add
        assign
        statement_end
        push_const text "C"             ; C = C + 0.01
        push_const text "C"
        var_ref
        push_const currency "0.01"
        add
        assign
        statement_end
        push_block {                    ; if D > C
            push_const text "D"
            var_ref
            push_const text "C"
            var_ref
            gt_lenient
            return_truth
        }
        loop_test no_k
        push_const text "K"             ; K = K + 1
        push_const text "K"
        var_ref
        push_small_int 1
        add
        assign
        statement_end
no_k:   push_block {                    ; if A + A > I * 3
            push_const text "A"
            var_ref
            push_const text "A"
            var_ref
            add
            push_const text "I"
            var_ref
            push_small_int 3
            multiply
            gt
            return_truth
        }
        loop_test top
        push_const text "L"             ; L = L + 2
        push_const text "L"
        var_ref
        push_small_int 2
        add
        assign
        statement_end
        jump_abs top
done:   push_const text "A"
        var_ref
        display 1
        statement_end
        push_const text "D"
        var_ref
        display 1
        statement_end
        push_const text "C"
        var_ref
        display 1
        statement_end
        push_const text "K"
        var_ref
        display 1
        statement_end
        push_const text "L"
        var_ref
        display 1
        statement_end
        return_none
limit:  .int 1000000
