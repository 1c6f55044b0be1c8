; empty: ends at its first instruction; its run time is the engine's
; start-up and shutdown.
.program "EMPTY"

.file EMPTY
        return_none
