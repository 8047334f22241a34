; Decoder of the MLT bootstrap block.
;
; The loader (loader.asm) unpacks this code below itself at the top of the
; stack and enters it with JMP SP. It therefore runs at whatever address SP
; held and uses no absolute address of its own: only the program start 100h,
; and the places the loader hands it.
;
; It reads the encoded text twice. The first pass only reads, and checks
; that the text is intact: every character from the check field on is in the
; alphabet ('!'..'{') or below '!' (line ends and blanks, skipped wherever
; they stand, also inside a pair); exactly the g = floor(8n/13) + 1 pairs
; that n bytes need, then '~'; and the check value, the size n and the pair
; values add up to a multiple of 8192. A text that fails shows the block's
; message and ends with errorlevel 1; nothing of it runs. Only an intact text
; is decoded, in the second pass, to 100h.
;
; Entry:  IP = SP = first byte of this code; above it the loader, above that
;         the saved registers (DI lowest, AX highest), above them the word
;         DOS pushed (0). SI = the check field (two characters, then the
;         four hex digits of the size field and '<'). DI = the first
;         character of the packed decoder, MESSAGE_BACK bytes behind the
;         message.
; Output: the picture program (n bytes) at 100h, started at 100h with SP,
;         AX, BX, CX, DX, BP, DI and the flags IF=1, DF=0 as DOS left them;
;         SI = 100h; segments never change.
; Affects: memory from 100h to 100h + n; the stack below its own code.
;
; The text is read forward while the program is written forward from 100h:
; after p pairs the reader is at least 462 + 3p/8 bytes ahead of the writer,
; so no unread character is ever overwritten.

        cpu     8086
        bits    16
%include "layout.inc"

CHECK_MODULUS_MASK equ  1FFFh           ; the check adds up to 0 modulo 8192

decoder:
        call    read_pair               ; the check value
        xchg    ax, bx
        mov     cl, 4                   ; bits per hex digit (CH = 0: the loader's count)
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

.sized: add     bx, dx                  ; BX = check value + n + pair values
        push    si                      ; the text, for the second pass
        push    dx                      ; n
        xchg    ax, dx
        mov     cl, 8
        mul     cx
        mov     cl, 13
        div     cx
        inc     ax
        xchg    ax, cx                  ; CX = g = floor(8n / 13) + 1

        ; First pass: g pairs of the alphabet, then the end marker.
.check: call    read_pair
        add     bx, ax
        loop    .check
        call    read_character
        cmp     al, '~' - '!'
        jne     damaged
        test    bx, CHECK_MODULUS_MASK
        jnz     damaged

        ; Second pass: the same pairs, 13 bits each, to 100h.
        pop     dx                      ; n
        pop     si
        mov     di, PROGRAM_START
%if PROGRAM_START != 100h
%error "the end address below adds 100h"
%endif
        inc     dh                      ; DX = end of the program
        mov     bl, 1                   ; byte being built, behind a 1 sentinel
.pair:  call    read_pair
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
        cli
        add     sp, DECODER_BYTES + LOADER_BYTES ; SP -> saved DI
        pop     di
        pop     bp
        pop     bx
        pop     dx
        pop     cx
        pop     ax                      ; SP = top of stack as DOS left it
        mov     si, PROGRAM_START
        sti
        jmp     si

; One character pair. Output: AX = (c1 - 33) * 91 + (c2 - 33). A character
; outside the alphabet (the end marker too) is damage.
; Affects: BP, flags.
read_pair:
        call    read_character
        jnc     damaged
        mov     ah, 91
        mul     ah
        xchg    ax, bp
        call    read_character
        jnc     damaged
        cbw
        add     ax, bp
        ret

; Next text character other than CR, LF or any byte below '!'.
; Entry: SI at the text. Output: AL = character - 33, SI past it; CF set
; when the character is in the alphabet.
; Affects: AL, flags.
read_character:
        lodsb
        sub     al, '!'
        jb      read_character
        cmp     al, '{' - '!' + 1
        ret

; The text is damaged: the block's message, then errorlevel 1. The line
; end inside the message is skipped.
damaged:
        lea     si, [di - MESSAGE_BACK]
.character:
        lodsb
        cmp     al, '!'
        jb      .character
        cmp     al, MESSAGE_SHIFT_LIMIT
        jae     .show
        sub     al, MESSAGE_SHIFT       ; space, CR, LF
.show:  xchg    dx, ax
        mov     ah, 2
        int     21h
        cmp     dl, 10
        jne     .character
        mov     ax, 4C01h
        int     21h

        align   2, db 90h               ; packed as whole words
DECODER_BYTES   equ     $ - decoder
