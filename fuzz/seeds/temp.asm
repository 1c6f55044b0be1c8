; Concatenation without a checkpoint until the temporary area is full.
.program "TEMP"
.temp 600
.message 30002 "Temporary area full"

.file MAIN
        push_const text "abcdefghijklmnopqrstuvwxyz"
top:    push_const text "0123456789"
        add
        jump_abs top
