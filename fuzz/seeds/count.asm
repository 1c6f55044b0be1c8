; A loop that counts and shows each number, then a call by two names.
.program "COUNT"
.message 2179 "Wrong type of operand"

.file MAIN
        push_const text "I"
        push_small_int 1
        assign
        statement_end
top:    push_block {
            push_const text "I"
            var_ref
            push_small_int 3
            le
            return_truth
        }
        loop_test done
        push_const text "I"
        var_ref
        display 1
        statement_end
        push_const text "I"
        push_const text "I"
        var_ref
        push_small_int 1
        add
        assign
        statement_end
        jump_abs top
done:   push_const proc_name
        push_const text "LIB"
        call_module 0x80
        return_none
proc_name: .text "SHOW"

.file LIB
        return_none
.proc SHOW
        push_const greeting
        display 1
        statement_end
        return_none
greeting: .text "done"
