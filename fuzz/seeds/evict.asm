; A called module large enough to evict its caller from a small arena; the
; caller is read again when the call returns.
.program "EVICT"

.file MAIN
        push_const text "main"
        display 1
        statement_end
        push_const text "BIG"
        call_module 0
        push_const text "back"
        display 1
        statement_end
        return_none
        .fill 200
.file BIG
        push_const text "big"
        display 1
        statement_end
        return_none
        .fill 400
