; The loan calculator: the payment schedule of a loan paid back in equal
; monthly instalments.
;
;     revive LOAN.EXE AMOUNT RATE PERIODS       e.g. 10000 0.05 12
;
; AMOUNT is the sum borrowed, RATE the yearly interest rate as a fraction
; and PERIODS the number of monthly payments. The command-line arguments
; arrive as %1, %2 and %3, typed by their look (10000 is an INTEGER, 0.05 a
; DOUBLE). The payment comes from PMT1; every row shows the due date, the
; payment, its interest and principal parts and the balance left, in
; colour at fixed columns. The first payment falls due one month after
; today (#DATE), on the same day of the month (days after the 28th move to
; the 28th, so that every month has the day). The last payment is whatever
; clears the balance, so rounding to cents never leaves a remainder.
.program "LOAN"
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
.message 2178 "Not a number: amount, rate and periods must be numbers"
.message 2179 "Wrong type of operand"
.message 30000 "Fatal error: invalid instruction"
.message 30001 "Fatal error: invalid data type"
.message 30002 "Fatal error: temporary value area full"
.message 30003 "Fatal error: calls nested too deeply"
.message 30004 "Fatal error: module not found"
.message 30006 "Fatal error: no working space left"
.message 30007 "Fatal error: this feature is not available"
.message 30008 "Fatal error: variable table full"
.message 30058 "Fatal error: not enough memory"

.file LOAN
        clear_screen
        push_block {                    ; three arguments given?
            push_const text "#ARGC"
            var_ref
            push_small_int 4
            ge
            return_truth
        }
        loop_test usage

        ; Dates as "15 Feb 2024"; with four Y letters IYR gives the full year.
        push_const text "DD MMM YYYY"
        set 0x66
        statement_end

        ; The figures, in variables of fixed types: each argument is
        ; converted on assignment, and one that is no number leaves its
        ; variable null (and error 2178 on the screen).
        push_const "A"
        declare_var 6                   ; A: the amount, CURRENCY
        statement_end
        push_const "Y"
        declare_var 7                   ; Y: the yearly rate, DOUBLE
        statement_end
        push_const "N"
        declare_var 1                   ; N: the number of payments, INTEGER
        statement_end
        push_const "PAY"
        declare_var 6
        statement_end
        push_const "A"
        push_const "%1"
        var_ref
        assign
        statement_end
        push_const "Y"
        push_const "%2"
        var_ref
        assign
        statement_end
        push_const "N"
        push_const "%3"
        var_ref
        assign
        statement_end

        ; R = Y / 12, the rate of one month.
        push_const "R"
        push_const "Y"
        var_ref
        push_small_int 12
        divide
        assign
        statement_end
        ; PAY = IFEQ(R, 0, A / N, PMT1(R, N, A)): PMT1 has no answer for a
        ; zero rate, where the payment is simply a share of the amount.
        push_const "PAY"
        push_const "R"
        var_ref
        push_int_zero
        push_const "A"
        var_ref
        push_const "N"
        var_ref
        divide
        push_const "R"
        var_ref
        push_const "N"
        var_ref
        push_const "A"
        var_ref
        pmt1
        ifeq
        assign
        statement_end
        push_block {                    ; a payment, and 1 to 1200 of them?
            push_const "PAY"
            var_ref
            is_not_null
            and_exit
            push_const "N"
            var_ref
            push_small_int 1
            push_const int 1200
            in_range
            return_truth
        }
        loop_test bad_figures

        ; The summary at the top.
        push_const "LOAN SCHEDULE"
        push_small_int 1
        push_small_int 2
        push_const "YELLOW"
        display 0x13
        statement_end
        push_const "Amount borrowed"
        push_small_int 2
        push_small_int 2
        display 3
        statement_end
        push_const "A"
        var_ref
        push_small_int 2
        push_small_int 20
        push_const "WHITE"
        display 0x13
        statement_end
        push_const "Yearly rate"
        push_small_int 3
        push_small_int 2
        display 3
        statement_end
        ; The rate as a percentage with two decimals: a CURRENCY value shown
        ; while the currency symbol is "%" after the amount.
        push_const "YP"
        declare_var 6
        statement_end
        push_const "YP"
        push_const "Y"
        var_ref
        push_small_int 100
        multiply
        assign
        statement_end
        push_const "%"                  ; symbol, decimals, convention
        push_small_int 2
        push_const "B"
        set 0x65                        ; symbol after the amount
        statement_end
        push_const "YP"
        var_ref
        push_small_int 3
        push_small_int 20
        push_const "WHITE"
        display 0x13
        statement_end
        push_const "$"
        push_small_int 2
        push_const "B"
        set 0x64                        ; "$" before the amount again
        statement_end
        push_const "Monthly payment"
        push_small_int 4
        push_small_int 2
        display 3
        statement_end
        push_const "PAY"
        var_ref
        push_small_int 4
        push_small_int 20
        push_const "WHITE"
        display 0x13
        statement_end

        ; The first due date: DAY of month M0 + K (counted from January of
        ; year Y0, from 0) for payment K.
        push_const "D0"
        push_const "#DATE"
        var_ref
        assign
        statement_end
        push_const "DAY"
        push_const "D0"
        var_ref
        iday
        push_small_int 28
        min 2
        assign
        statement_end
        push_const "M0"
        push_const "D0"
        var_ref
        imon
        push_small_int 1
        subtract
        assign
        statement_end
        push_const "Y0"
        push_const "D0"
        var_ref
        iyr
        assign
        statement_end

        ; Column headings.
        push_const "No"
        push_small_int 4
        rjs
        push_small_int 6
        push_small_int 1
        push_const "LIGHT CYAN"
        display 0x13
        statement_end
        push_const "Due date"
        push_small_int 6
        push_small_int 7
        push_const "LIGHT CYAN"
        display 0x13
        statement_end
        push_const "Payment"
        push_small_int 14
        rjs
        push_small_int 6
        push_small_int 19
        push_const "LIGHT CYAN"
        display 0x13
        statement_end
        push_const "Interest"
        push_small_int 14
        rjs
        push_small_int 6
        push_small_int 34
        push_const "LIGHT CYAN"
        display 0x13
        statement_end
        push_const "Principal"
        push_small_int 14
        rjs
        push_small_int 6
        push_small_int 49
        push_const "LIGHT CYAN"
        display 0x13
        statement_end
        push_const "Balance"
        push_small_int 14
        rjs
        push_small_int 6
        push_small_int 64
        push_const "LIGHT CYAN"
        display 0x13
        statement_end
        push_const "-"
        push_small_int 77
        sfil
        push_small_int 7
        push_small_int 1
        push_const "BROWN"
        display 0x13
        statement_end

        ; B, the balance, starts at the amount; PAID and TINT add up the
        ; payments and their interest.
        push_const "B"
        push_const "A"
        var_ref
        assign
        statement_end
        push_const "PAID"
        push_const currency "0"
        assign
        statement_end
        push_const "TINT"
        push_const currency "0"
        assign
        statement_end
        push_const "K"
        push_small_int 1
        assign
        statement_end

period: push_block {                    ; while K <= N
            push_const "K"
            var_ref
            push_const "N"
            var_ref
            le
            return_truth
        }
        loop_test schedule_done
        push_const "I"                  ; I = B * R, rounded to cents
        push_const "B"
        var_ref
        push_const "R"
        var_ref
        multiply
        assign
        statement_end
        push_const "P"                  ; P = IFEQ(K, N, B, PAY - I)
        push_const "K"
        var_ref
        push_const "N"
        var_ref
        push_const "B"
        var_ref
        push_const "PAY"
        var_ref
        push_const "I"
        var_ref
        subtract
        ifeq
        assign
        statement_end
        push_const "PK"                 ; PK = P + I, this payment
        push_const "P"
        var_ref
        push_const "I"
        var_ref
        add
        assign
        statement_end
        push_const "B"
        push_const "B"
        var_ref
        push_const "P"
        var_ref
        subtract
        assign
        statement_end
        push_const "PAID"
        push_const "PAID"
        var_ref
        push_const "PK"
        var_ref
        add
        assign
        statement_end
        push_const "TINT"
        push_const "TINT"
        var_ref
        push_const "I"
        var_ref
        add
        assign
        statement_end

        ; Rows 8 to 21 hold payments 1 to 14; a longer schedule shows its
        ; last payment on row 23.
        push_block {                    ; K <= 14 or K = N
            push_const "K"
            var_ref
            push_small_int 14
            le
            or_exit
            push_const "K"
            var_ref
            push_const "N"
            var_ref
            eq
            return_truth
        }
        loop_test next_period
        push_const "ROW"                ; ROW = IFGT(K, 14, 23, K + 7)
        push_const "K"
        var_ref
        push_small_int 14
        push_small_int 23
        push_const "K"
        var_ref
        push_small_int 7
        add
        ifgt
        assign
        statement_end
        push_const "MI"                 ; MI = M0 + K, months from January of Y0
        push_const "M0"
        var_ref
        push_const "K"
        var_ref
        add
        assign
        statement_end
        push_const "DUE"                ; RDATE(MOD(MI, 12) + 1, DAY, Y0 + INT(MI / 12))
        push_const "MI"
        var_ref
        push_small_int 12
        mod
        push_small_int 1
        add
        push_const "DAY"
        var_ref
        push_const "Y0"
        var_ref
        push_const "MI"
        var_ref
        push_small_int 12
        divide
        int
        add
        rdate
        assign
        statement_end
        push_const "K"
        var_ref
        ctxt
        push_small_int 4
        rjs
        push_const "ROW"
        var_ref
        push_small_int 1
        display 3
        statement_end
        push_const "DUE"
        var_ref
        push_const "ROW"
        var_ref
        push_small_int 7
        display 3
        statement_end
        push_const "PK"
        var_ref
        ctxt
        push_small_int 14
        rjs
        push_const "ROW"
        var_ref
        push_small_int 19
        push_const "WHITE"
        display 0x13
        statement_end
        push_const "I"
        var_ref
        ctxt
        push_small_int 14
        rjs
        push_const "ROW"
        var_ref
        push_small_int 34
        push_const "LIGHT RED"
        display 0x13
        statement_end
        push_const "P"
        var_ref
        ctxt
        push_small_int 14
        rjs
        push_const "ROW"
        var_ref
        push_small_int 49
        push_const "LIGHT GREEN"
        display 0x13
        statement_end
        push_const "B"
        var_ref
        ctxt
        push_small_int 14
        rjs
        push_const "ROW"
        var_ref
        push_small_int 64
        push_const "YELLOW"
        display 0x13
        statement_end
next_period:
        push_const "K"
        push_const "K"
        var_ref
        push_small_int 1
        add
        assign
        statement_end
        jump_abs period

schedule_done:
        push_block {                    ; payments left out between rows 21 and 23?
            push_const "N"
            var_ref
            push_small_int 15
            gt
            return_truth
        }
        loop_test totals
        push_const "..."
        push_small_int 22
        push_small_int 2
        display 3
        statement_end
totals: push_const "TROW"               ; TROW = IFGT(N, 14, 25, N + 9)
        push_const "N"
        var_ref
        push_small_int 14
        push_small_int 25
        push_const "N"
        var_ref
        push_small_int 9
        add
        ifgt
        assign
        statement_end
        push_const "Total"
        push_const "TROW"
        var_ref
        push_small_int 2
        push_const "LIGHT GREEN"
        display 0x13
        statement_end
        push_const "PAID"
        var_ref
        ctxt
        push_small_int 14
        rjs
        push_const "TROW"
        var_ref
        push_small_int 19
        push_const "LIGHT GREEN"
        display 0x13
        statement_end
        push_const "TINT"
        var_ref
        ctxt
        push_small_int 14
        rjs
        push_const "TROW"
        var_ref
        push_small_int 34
        push_const "LIGHT GREEN"
        display 0x13
        statement_end
        return_none

bad_figures:
        push_const "No schedule: the figures give no payment (periods: 1 to 1200)."
        push_const "LIGHT RED"
        display 0x11
        statement_end
        push_const "usage: revive LOAN.EXE AMOUNT RATE PERIODS    e.g. 10000 0.05 12"
        display 1
        statement_end
        return_none

usage:  push_const "LOAN - the payment schedule of a loan"
        push_const "YELLOW"
        display 0x11
        statement_end
        push_const " "
        display 1
        statement_end
        push_const "usage: revive LOAN.EXE AMOUNT RATE PERIODS"
        display 1
        statement_end
        push_const " "
        display 1
        statement_end
        push_const "  AMOUNT   the sum borrowed, e.g. 10000"
        display 1
        statement_end
        push_const "  RATE     the yearly interest rate as a fraction, e.g. 0.05 for 5%"
        display 1
        statement_end
        push_const "  PERIODS  the number of monthly payments, 1 to 1200, e.g. 12"
        display 1
        statement_end
        push_const " "
        display 1
        statement_end
        push_const "The first payment falls due one month from today."
        display 1
        statement_end
        return_none
