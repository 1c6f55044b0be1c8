; Waits for keys: the key script decides how far it gets.
.program "KEYS"

.file MAIN
        push_const text "press a key"
        display 1
        statement_end
        wait_key
        push_const text "again"
        display 1
        statement_end
        wait_key
        return_none
