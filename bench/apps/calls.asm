; calls: procedure ADD of file LIB called 1,000,000 times with two
; parameters; it computes S = %1 * %2 - S. Both modules are padded to
; 4 KiB, so that an arena of about one module (see --memory in
; bench/compare) makes every call evict its caller and every return reload
; it, while the default arena holds both.
.program "CALLS"

.file CALLS
        push_const "I"
        push_small_int 0
        assign
        statement_end
        push_const "S"
        push_small_int 0
        assign
        statement_end
top:    push_block {
            push_const text "I"
            var_ref
            push_const limit
            lt
            return_truth
        }
        loop_test done
        push_const text "I"             ; I = I + 1
        push_const text "I"
        var_ref
        push_small_int 1
        add
        assign
        statement_end
        push_const text "ADD"           ; call ADD of LIB with I and 2
        push_const text "LIB"
        push_const text "I"
        var_ref
        push_small_int 2
        call_module 0x82
        statement_end
        jump_abs top
done:   push_const text "S"
        var_ref
        display 1
        statement_end
        return_none
limit:  .int 1000000
        .fill 3900

.file LIB
        return_none
.proc ADD
        push_const text "S"             ; S = %1 * %2 - S
        push_const text "%1"
        var_ref
        push_const text "%2"
        var_ref
        multiply
        push_const text "S"
        var_ref
        subtract
        assign
        statement_end
        return_none
        .fill 4000
