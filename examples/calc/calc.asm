; The expression calculator: evaluates the expressions given on its command
; line, one after another.
;
;     revive CALC.EXE "(1+2)*3" "(SQRT(2))" "(PMT1(0.05/12, 12, 10000))"
;
; Each argument arrives as a variable, %1 to %9. A text that begins with
; "(" is compiled as an expression when the application asks for the value
; of its variable with the evaluating dot reference (dot_ref_eval); any
; other argument stands for itself, so 42 is the INTEGER 42. The name of
; each argument variable is built at run time ("%" and the number), which
; lets one loop serve them all.
;
; Every expression takes two rows: the expression itself, then "=" and its
; value. When the value cannot be computed, the statement that shows it is
; abandoned and the engine writes the error message at the cursor, which
; stands at the start of that second row; the error variable ERR tells the
; loop which of the two happened.
.program "CALC"
.message 20 "Variable $1 not found"
.message 85 "The error variable must be an INTEGER variable"
.message 93 "That setting cannot be changed"
.message 186 "Setting not accepted"
.message 198 "Setting value not accepted"
.message 207 "Value out of range (40 to 256)"
.message 398 "The separator would clash with the decimal point"
.message 561 "Row outside the screen (1 to 25)"
.message 562 "Column outside the screen (1 to 80)"
.message 732 "The tolerance cannot be negative"
.message 747 "Value out of range (0 to 32767)"
.message 2044 "A row counter is compared with a whole number"
.message 2177 "A variable needs a name"
.message 2178 "Value does not fit the variable"
.message 2179 "  error: an operand has the wrong type"
.message 30000 "  fatal error: invalid instruction"
.message 30001 "  fatal error: invalid data type"
.message 30002 "  fatal error: temporary value area full"
.message 30003 "  fatal error: calls nested too deeply"
.message 30004 "  fatal error: module not found"
.message 30006 "  fatal error: no working space left"
.message 30007 "  fatal error: unknown function or feature not available"
.message 30008 "  fatal error: variable table full"
.message 30058 "  fatal error: not enough memory"

.file CALC
        clear_screen
        push_const "ERR"                ; ERR reads the last statement's error
        error_control 2
        statement_end
        push_const "Expression calculator"
        push_const "YELLOW"
        display 0x11
        statement_end
        push_const " "
        display 1
        statement_end
        push_block {                    ; anything to evaluate?
            push_const "#ARGC"
            var_ref
            push_small_int 2
            ge
            return_truth
        }
        loop_test usage

        ; ROW is the screen row of the cursor (from 1): the title and the
        ; blank line took two rows, and no output scrolls, since at most
        ; nine expressions of two rows each follow.
        push_const "ROW"
        push_small_int 3
        assign
        statement_end
        push_const "K"
        push_small_int 1
        assign
        statement_end
next:   push_block {                    ; while K < #ARGC and K <= 9
            push_const "K"
            var_ref
            push_const "#ARGC"
            var_ref
            lt
            and_exit
            push_const "K"
            var_ref
            push_small_int 9
            le
            return_truth
        }
        loop_test done
        push_const "NAME"               ; NAME = "%" + CTXT(K)
        push_const "%"
        push_const "K"
        var_ref
        ctxt
        add
        assign
        statement_end
        ; The expression as given (at most one row of it), unpositioned:
        ; the cursor moves to the next row.
        push_const "NAME"
        var_ref
        var_ref
        ctxt
        push_small_int 78
        push_small_int 1
        sget
        push_const "LIGHT CYAN"
        display 0x11
        statement_end
        push_const "ROW"
        push_const "ROW"
        var_ref
        push_small_int 1
        add
        assign
        statement_end
        push_const "="
        push_const "ROW"
        var_ref
        push_small_int 3
        display 3
        statement_end
        ; The value. A failing evaluation abandons this statement; the
        ; message then overwrites the "=" and moves the cursor down.
        push_const "NAME"
        var_ref
        dot_ref_eval
        push_const "ROW"
        var_ref
        push_small_int 5
        push_const "LIGHT GREEN"
        display 0x13
        statement_end
        push_block {                    ; shown?
            push_const "ERR"
            var_ref
            push_int_zero
            eq
            return_truth
        }
        loop_test advanced
        push_const " "                  ; move the cursor past the value
        display 1
        statement_end
advanced:
        push_const "ROW"
        push_const "ROW"
        var_ref
        push_small_int 1
        add
        assign
        statement_end
        push_const "K"
        push_const "K"
        var_ref
        push_small_int 1
        add
        assign
        statement_end
        jump_abs next
done:   return_none

usage:  push_const "usage: revive CALC.EXE EXPRESSION..."
        display 1
        statement_end
        push_const " "
        display 1
        statement_end
        push_const "An expression begins with ( and uses numbers, + - * / ** % & and the"
        display 1
        statement_end
        push_const "built-in functions, e.g. (1+2)*3, (SQRT(2)) or (PMT1(0.05/12, 12, 10000))."
        display 1
        statement_end
        push_const "Quote each one for the shell. Any other argument is shown as the value it"
        display 1
        statement_end
        push_const "reads as: 42 is a number, 12/25/89 a date. A value that cannot be computed"
        display 1
        statement_end
        push_const "(such as 1/0) shows as -0-."
        display 1
        statement_end
        return_none
