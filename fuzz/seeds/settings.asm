; SET of characters, switches, the date template and the null text, then
; values shown under the new settings.
.program "SETS"
.message 398 "Separator clash"

.file MAIN
        push_const text ";"
        set 0x25                    ; delimiter character
        statement_end
        push_const text "DD.MM.YYYY"
        set 0x67                    ; date template
        statement_end
        push_const text "NIL"
        set 0x85                    ; null text
        statement_end
        push_const today
        display 1
        statement_end
        push_const .null int
        display 1
        statement_end
        push_const .currency "1234.5"
        display 1
        statement_end
        push_const .double -2.25
        push_const .int 4
        multiply
        display 1
        statement_end
        return_none
today:  .date "1991-06-15"
