; formats: numbers, currencies and dates turned to text and back through
; typed variables, 200,000 steps.
;   T = I ;  N = T                    INTEGER  -> TEXT -> INTEGER
;   T = I * 0.25 ;  D = T             DOUBLE   -> TEXT -> DOUBLE
;   T = I * 0.37 ;  C = T             CURRENCY -> TEXT -> CURRENCY
;   T = 1950-01-01 + MOD(I, 10000) ;  E = T     DATE -> TEXT -> DATE
;   K = MOD(K * 7 + N + (E - 1950-01-01), 1000003)
.program "FORMATS"

.file FORMATS
        push_const "T"
        declare_var 3                   ; TEXT
        push_const "N"
        declare_var 1                   ; INTEGER
        push_const "D"
        declare_var 7                   ; DOUBLE
        push_const "C"
        declare_var 6                   ; CURRENCY
        push_const "E"
        declare_var 4                   ; DATE
        push_const "I"
        push_small_int 0
        assign
        statement_end
        push_const "K"
        push_small_int 0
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
        push_const text "T"             ; T = I
        push_const text "I"
        var_ref
        assign
        statement_end
        push_const text "N"             ; N = T
        push_const text "T"
        var_ref
        assign
        statement_end
        push_const text "T"             ; T = I * 0.25
        push_const text "I"
        var_ref
        push_const double 0.25
        multiply
        assign
        statement_end
        push_const text "D"             ; D = T
        push_const text "T"
        var_ref
        assign
        statement_end
        push_const text "T"             ; T = I * 0.37
        push_const text "I"
        var_ref
        push_const currency "0.37"
        multiply
        assign
        statement_end
        push_const text "C"             ; C = T
        push_const text "T"
        var_ref
        assign
        statement_end
        push_const text "T"             ; T = 1950-01-01 + MOD(I, 10000)
        push_const day0
        push_const text "I"
        var_ref
        push_const days
        mod
        add
        assign
        statement_end
        push_const text "E"             ; E = T
        push_const text "T"
        var_ref
        assign
        statement_end
        push_const text "K"             ; K = MOD(K * 7 + N + (E - 1950-01-01), 1000003)
        push_const text "K"
        var_ref
        push_small_int 7
        multiply
        push_const text "N"
        var_ref
        add
        push_const text "E"
        var_ref
        push_const day0
        subtract
        add
        push_const modulus
        mod
        assign
        statement_end
        jump_abs top
done:   push_const text "K"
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
        push_const text "E"
        var_ref
        display 1
        statement_end
        return_none
limit:  .int 200000
days:   .int 10000
modulus: .int 1000003
day0:   .date "1950-01-01"
