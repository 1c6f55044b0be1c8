; Run-time errors: an absent variable, opcode 0x00 inside an evaluated
; block, a bad screen position; each reported at its checkpoint.
.program "ERRORS"
.message 20 "Variable $1 not found"
.message 2179 "Wrong type of operand" "second line"
.message 561 "Row off the screen"

.file MAIN
        push_const text "X"
        push_const text "NOWHERE"
        var_ref
        assign
        statement_end
        push_const text "Y"
        push_block {
            invalid_op
            return_value
        }
        eval_block
        assign
        statement_end
        push_const text "here"
        push_small_int 99
        push_small_int 1
        display 3
        statement_end
        push_const text "Z"
        push_block {
            push_const text "abc"
            negate
            return_value
        }
        assign_block
        statement_end
        end_program
