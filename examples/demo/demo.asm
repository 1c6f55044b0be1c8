; The demo application: a tour of what the engine does. It clears the
; screen, writes in colour at chosen positions, computes with INTEGER,
; DOUBLE, CURRENCY and DATE values, loops, and calls a procedure of another
; file with parameters.
.program "DEMO"
.message 20 "Variable $1 not found"
.message 2179 "Wrong type of operand"
.message 2178 "Value does not fit the variable"
.message 561 "Row outside the screen"
.message 562 "Column outside the screen"
.message 30000 "Fatal error: invalid instruction"
.message 30001 "Fatal error: invalid data type"
.message 30002 "Fatal error: temporary area full"
.message 30003 "Fatal error: calls nested too deeply"
.message 30004 "Fatal error: module not found"
.message 30006 "Fatal error: no working space"
.message 30007 "Fatal error: feature not available"
.message 30008 "Fatal error: variable table full"
.message 30058 "Fatal error: not enough memory"

.file DEMO
        clear_screen
        ; Title, row 2, column 22, in yellow.
        push_const text "revive - running a compiled application"
        push_small_int 2
        push_small_int 21
        push_const text "YELLOW"
        display 0x13
        statement_end
        push_const text "----------------------------------------"
        push_small_int 3
        push_small_int 21
        push_const text "BROWN"
        display 0x13
        statement_end

        ; Squares of 1..8 in a column, with a loop and a counter variable.
        push_const text "Squares"
        push_small_int 5
        push_small_int 4
        push_const text "LIGHT CYAN"
        display 0x13
        statement_end
        push_const "N"
        push_small_int 1
        assign
        statement_end
square: push_block {
            push_const text "N"
            var_ref
            push_small_int 8
            le
            return_truth
        }
        loop_test squares_done
        push_const text "N"             ; show N*N at row N+5, column 4
        var_ref
        push_const text "N"
        var_ref
        multiply
        push_const text "N"
        var_ref
        push_small_int 5
        add
        push_small_int 6
        display 3
        statement_end
        push_const text "N"
        push_const text "N"
        var_ref
        push_small_int 1
        add
        assign
        statement_end
        jump_abs square
squares_done:

        ; Values of several types, shown by the display instruction.
        push_const text "Values"
        push_small_int 5
        push_small_int 20
        push_const text "LIGHT CYAN"
        display 0x13
        statement_end
        push_const text "7 / 2 ="
        push_small_int 6
        push_small_int 20
        display 3
        statement_end
        push_small_int 7
        push_small_int 2
        divide
        push_small_int 6
        push_small_int 33
        display 3
        statement_end
        push_const text "price ="
        push_small_int 7
        push_small_int 20
        display 3
        statement_end
        push_const currency "1234.5"
        push_small_int 7
        push_small_int 33
        display 3
        statement_end
        push_const text "2000-01-01 + 59 ="
        push_small_int 8
        push_small_int 20
        display 3
        statement_end
        push_const date "2000-01-01"
        push_small_int 59
        add
        push_small_int 8
        push_small_int 39
        display 3
        statement_end
        push_const text "text ="
        push_small_int 9
        push_small_int 20
        display 3
        statement_end
        push_const text "old"
        push_const text "programs"
        join_blank
        push_small_int 9
        push_small_int 33
        display 3
        statement_end

        ; A procedure of another file, called with two parameters.
        push_const text "SHOW"
        push_const text "LIB"
        push_const text "called with"
        push_small_int 42
        call_module 0x82
        statement_end

        ; Unpositioned output goes to the logical cursor, still at the top
        ; left: sixteen blank lines move it below the drawing.
        push_const "K"
        push_small_int 1
        assign
        statement_end
lines:  push_block {
            push_const text "K"
            var_ref
            push_small_int 16
            le
            return_truth
        }
        loop_test lines_done
        push_const text " "
        display 1
        statement_end
        push_const text "K"
        push_const text "K"
        var_ref
        push_small_int 1
        add
        assign
        statement_end
        jump_abs lines
lines_done:
        push_const text "Done. The screen stays as the application left it."
        push_const text "LIGHT GREEN"
        display 0x11
        statement_end
        return_none

.file LIB
        return_none
.proc SHOW
        ; %1 and %2 are this call's parameters.
        push_const text "Procedure"
        push_small_int 5
        push_small_int 50
        push_const text "LIGHT CYAN"
        display 0x13
        statement_end
        push_const text "%1"
        var_ref
        push_small_int 6
        push_small_int 50
        display 3
        statement_end
        push_const text "%2"
        var_ref
        push_small_int 6
        push_small_int 62
        push_const text "LIGHT RED"
        display 0x13
        statement_end
        return_none
