; Binary decoder of the MLT bootstrap block.
;
; The printable stage pushes this code, word by word, right below the entry
; registers it saved at the top of the stack, and enters it with JMP SP.
; It therefore runs at whatever address SP held and uses no absolute address
; of its own: only the fixed places of the block (size field, text start)
; and the program start 100h.
;
; Entry:  IP = SP = first byte of this code; above it the saved registers
;         (DI lowest, AX highest), above them the word DOS pushed (0).
; Output: the picture program (n bytes, n from the size field) at 100h,
;         started at 100h with SP, AX, BX, CX, DX, BP, DI and the flags IF=1,
;         DF=0 as DOS left them; SI = 100h; segments never change.
; Affects: memory from 100h to 100h + n; the stack below its own code.
;
; The text is read forward from 2CEh while the program is written forward
; from 100h: after p pairs the reader is 462 + 3p/8 bytes ahead of the
; writer, so no unread character is ever overwritten.

        cpu     8086
        bits    16
%include "layout.inc"

decoder:
        ; The first word (BE C7) doubles as the key that turns the printable
        ; pre-image of JMP SP into FF E4: keep this instruction first.
        mov     si, SIZE_FIELD          ; four hex digits, then '<'
        cld
        mov     cl, 4                   ; bits per hex digit
.digit: lodsb
        cmp     al, '<'
        je      .sized
        cmp     al, 'A'
        jb      .decimal
        sub     al, 'A' - '9' - 1       ; 'A'..'F' -> 3Ah..3Fh
.decimal:
        and     al, 0Fh
        shl     dx, cl                  ; four digits push out whatever DX held
        or      dl, al
        jmp     .digit

.sized: mov     di, PROGRAM_START       ; SI is now 2CCh: CR LF, then the text
        add     dx, di                  ; DX = end of the program
        mov     bl, 1                   ; byte being built, behind a 1 sentinel

        ; One character pair carries 13 bits: v = (c1 - 33) * 91 + (c2 - 33).
.pair:  call    read_character
        cmp     al, '~' - 33            ; end marker: only a damaged size
        je      finish                  ; field lets the text end first
        mov     ah, 91
        mul     ah
        xchg    ax, bp
        call    read_character
        cbw
        add     ax, bp                  ; v in bits 12..0
        mov     cl, 3
        shl     ax, cl                  ; v in bits 15..3
        or      al, 100b                ; a stop bit right behind the 13 bits

        ; Bits go out most significant first; when the sentinel leaves BL a
        ; byte is complete. AX becomes 0 only when the stop bit leaves it.
.bit:   shl     ax, 1
        jz      .pair
        rcl     bl, 1
        jnc     .bit
        mov     [di], bl
        inc     di
        mov     bl, 1
        cmp     di, dx
        jb      .bit

        ; Hand over. With interrupts off no interrupt can push into this code
        ; once SP is back at the top; STI takes effect only after the JMP.
finish: cli
        add     sp, DECODER_BYTES       ; SP -> saved DI
        pop     di
        pop     bp
        pop     bx
        pop     dx
        pop     cx
        pop     ax                      ; SP = top of stack as DOS left it
        mov     si, PROGRAM_START
        sti
        jmp     si

; Next text character other than CR, LF or any byte below '!'.
; Entry: SI at the text. Output: AL = character - 33, SI past it.
; Affects: AL, flags.
read_character:
        lodsb
        sub     al, 33
        jb      read_character
        ret

        align   2, db 90h               ; pushed as whole words
DECODER_BYTES   equ     $ - decoder
%if DECODER_BYTES > 127
%error "decoder too long for the short ADD SP form"
%endif
