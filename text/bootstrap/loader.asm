; Loader of the MLT bootstrap block.
;
; The printable stage pushes this code, word by word, right below the entry
; registers it saved at the top of the stack, and enters it with JMP SP. It
; unpacks the decoder (decoder.asm), packed six bits to a character in the
; block behind the JMP SP, by pushing its words below itself, last word
; first, and enters it with JMP SP in turn. Being pushed, the decoder always
; lies below SP, where an interrupt cannot reach it.
;
; Entry:  IP = SP = first byte of this code; SI = DI = first character of
;         the packed decoder (line ends and characters below '?' in it carry
;         nothing); CX = DECODER_WORDS.
; Output: SP = IP = the decoder's first byte; SI = first character behind
;         the packed decoder; CX = 0; DI, BX, BP unchanged.
; Affects: AX, CX, DX, SI, flags; the stack below this code.

        cpu     8086
        bits    16
%include "layout.inc"
%include "decoder_words.inc"

loader:
        cld
        mov     dx, 8000h               ; a word being built, behind a stop bit
.character:
        lodsb
        inc     ax                      ; '?'..'~' -> 01vvvvvv: a stop bit above six
        test    al, 40h
        jz      .character              ; CR, LF and fillers
.bit:   shr     al, 1                   ; value bits, least significant first
        jz      .character              ; only the stop bit was left
        rcr     dx, 1
        jnc     .bit
        push    dx                      ; the stop bit left DX: a whole word
        mov     dx, 8000h
        loop    .bit
        jmp     sp

        align   2, db 90h               ; pushed as whole words
%if $ - loader != LOADER_BYTES
%error "LOADER_BYTES in layout.inc does not match the loader"
%endif
