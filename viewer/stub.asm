; MOXLAR viewer stub: the DOS program at the head of every picture program.
;
; A picture program is this stub (1,408 bytes, fields filled in by the
; converter), the 16-byte raw picture header, the 768-byte palette and the
; LZW-compressed picture stream. Run under DOS it asks for the password if
; one is stored, reads its own options, checks for a VGA, expands the whole
; stream into a 64 KB block, switches to 320x200x256, loads the palette at
; the start of a vertical retrace, copies the picture into video memory,
; waits for a key, a mouse button or the end of the display time, returns
; to text mode and ends with exit code 0 on every path.
;
; Memory map of the picture program's own segment (load offset 100h):
;   100h         entry: a jump over the fields
;   103h-12Eh    decoder variables
;   12Fh-159h    fields the converter fills in and the stub's fixed variables
;   15Ah-        code and texts, then the stub's own stack up to 67Fh
;   680h         raw picture header (byte 7: border colour)
;   690h         palette, 256 x R, G, B, 0-63
;   990h         compressed picture stream; also the 1,024-byte window the
;                decoder reads codes through
; Memory from DOS:
;   code table block (64 KB): entry n at 4n: where the string of code n
;                stands in the picture block (word) and its length (word);
;                the stack lives at its top once the block is ours
;   picture block (64 KB): the decoded picture from offset 0
;
; Build: nasm -f bin stub.asm; the assembler checks below fail the build
; when a fixed field moves or the stub outgrows 1,408 bytes.

        cpu     8086
        org     100h

; ---- Sizes, limits, layout ----
stub_size           equ 1408            ; 100h-67Fh
load_offset         equ 100h
raw_header          equ 680h
border_index        equ raw_header + 7
palette             equ 690h
palette_bytes       equ 768
window              equ 990h            ; first byte of the stream, and the code window
window_size         equ 1024
window_refill_at    equ 1021            ; byte index from which a code may need bytes past the window
stub_stack_bytes    equ 144             ; private stack at the end of the stub
block_paragraphs    equ 1000h           ; 64 KB blocks from DOS
entry_bytes         equ 4               ; code table entry: string position, string length
paragraph_shift     equ 4               ; bytes to paragraphs
byte_shift          equ 3               ; bit position to byte index
bit_in_byte         equ 7               ; bit position to bit within its byte

; ---- Stream codes ----
clear_code          equ 256
end_code            equ 257
first_free_code     equ 258
first_code_width    equ 9
first_width_limit   equ 512
max_code_width      equ 12
table_codes         equ 4096            ; codes 0-4095; entry 4096 at most is ever written

; ---- Services and ports ----
dos                 equ 21h
dos_char_out        equ 02h
dos_string_out      equ 09h
dos_key_no_echo     equ 07h
dos_allocate        equ 48h
dos_resize          equ 4Ah
dos_end             equ 4C00h           ; end program, exit code 0
video_bios          equ 10h
video_set_mode      equ 00h
video_get_mode      equ 0Fh
video_set_border    equ 1001h
video_grey_summing  equ 101Bh
video_combination   equ 1A00h
combination_answer  equ 1Ah
keyboard_bios       equ 16h
key_status          equ 01h
key_read            equ 00h
clock_bios          equ 1Ah
clock_read_ticks    equ 00h
mouse               equ 33h
mouse_buttons       equ 0003h
mode_320x200x256    equ 13h
mode_text_80x25     equ 03h
mode_number_mask    equ 7Fh             ; bit 7 of a mode number: memory not cleared
port_input_status   equ 3DAh
status_retrace      equ 08h
port_dac_write      equ 3C8h
port_dac_data       equ 3C9h
psp_tail_length     equ 80h
psp_tail            equ 81h
dac_colours         equ 256

; ---- Characters ----
lower_case_bit      equ 20h             ; folds an ASCII letter to lower case
decimal_base        equ 10
cr                  equ 13
lf                  equ 10
tab                 equ 9
double_bar          equ 0CDh            ; code page 437 double horizontal line
bar_length          equ 60

; Pads with zero bytes up to a fixed memory offset; the build fails when
; the code before it has grown into that place (negative count).
%macro place_at 1
        times (%1) - load_offset - ($ - $$) db 0
%endmacro

; Fails the build unless a label sits at the given memory offset.
%macro expect_at 2
        times -(((%1) - entry) != ((%2) - load_offset)) db 0
%endmacro

; =====================================================================
entry:  jmp     start                   ; the fields follow at fixed places

; ---- Decoder variables (their places are the stub's own) ----
entry_sp:       dw 0                    ; SP as DOS started us: it gives our block's size
table_segment:  dw 0                    ; code table block
source:         dw window               ; stream byte now at the window's start
code_width:     dw first_code_width
code_mask:      dw (1 << first_code_width) - 1
width_limit4:   dw first_width_limit * entry_bytes  ; next free code * 4 that widens the codes
next_entry:     dw first_free_code * entry_bytes    ; next free code * 4: where it goes in the table

; ---- Fields the converter fills in ----
        place_at 12Fh
password:       db 0                    ; text, CR, NUL; NUL first: no password
                times 17 db 0
        place_at 141h
reserved:       dd 0
        place_at 145h
picture_offset: dw 0                    ; first picture byte in video memory
        place_at 147h
picture_length: dw 64000                ; bytes the stream expands to (even)
        place_at 149h
mono_flag:      db 0                    ; non-zero: show in grey
        place_at 14Ah
no_border_flag: db 0                    ; non-zero: leave the overscan colour alone
        place_at 14Bh
name_field:     db '        '           ; source base name, not read here
; ---- Fixed variables of the stub ----
        place_at 153h
video_segment:  dw 0A000h
        place_at 155h
picture_block:  dw 0                    ; set at run time
        place_at 157h
keep_mode:      db 0                    ; raised by each -v
        place_at 158h
display_time:   dw 0                    ; BIOS ticks; 0: no limit
        place_at 15Ah

; =====================================================================
; Run: password, memory, options, VGA check, decode, show, wait, end.
start:
        cld
        mov     [entry_sp], sp
        mov     sp, stub_stack_top      ; off the segment's top: the stream may reach to 30 bytes below it
        call    check_password
        call    take_memory
        call    read_options
        mov     ax, video_combination
        int     video_bios
        cmp     al, combination_answer
        jne     show_usage              ; no VGA: the screen stays as it is
        call    decode_picture
        call    show_picture
        call    wait_for_user
        cmp     byte [keep_mode], 0
        jne     end_program
        mov     ax, (video_set_mode << 8) | mode_text_80x25
        int     video_bios
end_program:
        mov     ax, dos_end
        int     dos

; ---------------------------------------------------------------------
; check_password: asks for the stored password, key by key without echo.
; Entry:   DS = our segment
; Output:  returns when the password was typed (or none is stored);
;          a wrong key ends the program at once, silently
; Affects: AX, DX, SI
check_password:
        cmp     byte [password], 0
        je      .done
        mov     dx, ready_text
        mov     ah, dos_string_out
        int     dos
        mov     si, password
.key:   mov     ah, dos_key_no_echo
        int     dos
        cmp     al, [si]                ; characters, then the CR
        jne     end_program
        inc     si
        cmp     byte [si], 0
        jne     .key
.done:  ret

; ---------------------------------------------------------------------
; take_memory: shrinks our block to what DOS gave us for the stack, takes
; the code table block and the picture block, and moves the stack to the
; top of the code table block.
; Entry:   ES = our segment (PSP)
; Output:  [table_segment], [picture_block]; SS:SP in the code table block;
;          "Not enough memory" and the end of the program when DOS refuses
; Affects: AX, BX, CX
take_memory:
        mov     bx, [entry_sp]
        mov     cl, paragraph_shift
        shr     bx, cl
        inc     bx                      ; paragraphs up to the stack's top
        mov     ah, dos_resize
        int     dos
        mov     bx, block_paragraphs
        mov     ah, dos_allocate
        int     dos
        jc      .refused
        mov     [table_segment], ax
        mov     bx, block_paragraphs
        mov     ah, dos_allocate
        int     dos
        jc      .refused
        mov     [picture_block], ax
        pop     bx                      ; our return address moves with the stack
        mov     ax, [table_segment]
        cli
        mov     ss, ax
        xor     sp, sp                  ; first push lands at FFFEh, far above the table
        sti
        jmp     bx
.refused:
        mov     dx, no_memory_text
        mov     ah, dos_string_out
        int     dos
        jmp     end_program

; ---------------------------------------------------------------------
; read_options: reads the picture program's command tail.
;   -tNN  display time NN tenths of a second (NN x 2 ticks); -v keep the
;   graphics mode; -m toggle grey; letters may share one '-' or '/'.
;   Anything else shows the usage screen and ends.
; Entry:   DS = our segment
; Output:  [display_time], [keep_mode], [mono_flag]
; Affects: AX, BX, CX, DX, SI
read_options:
        cmp     byte [psp_tail_length], 0
        je      .done
        mov     si, psp_tail
.between:                               ; between words
        lodsb
        cmp     al, ' '
        je      .between
        cmp     al, 0
        je      .usage
        cmp     al, cr
        jbe     .done                   ; 1-13, the CR in particular, ends the tail
        cmp     al, '-'
        je      .introducer
        cmp     al, '/'
        je      .introducer
.usage: jmp     show_usage              ; a word without '-' or '/'
.introducer:
        lodsb
        cmp     al, cr
        je      .done                   ; '-' or '/' right before the CR means nothing
.letter:
        or      al, lower_case_bit      ; letters in lower case
        cmp     al, 't'
        je      .time
        cmp     al, 'v'
        je      .keep_mode
        cmp     al, 'm'
        jne     .usage
        dec     byte [mono_flag]        ; grey becomes colour, colour grey
        jmp     .after_letter
.keep_mode:
        inc     byte [keep_mode]
        jmp     .after_letter
.time:  xor     bx, bx                  ; tenths, 16 bits
        mov     cx, decimal_base
.digit: lodsb
        sub     al, '0'
        cmp     al, decimal_base - 1
        ja      .time_end
        xchg    ax, bx
        mul     cx
        xor     bh, bh
        add     ax, bx
        xchg    ax, bx
        jmp     .digit
.time_end:
        dec     si                      ; the character after the digits decides
        shl     bx, 1                   ; two clock ticks per tenth
        mov     [display_time], bx
.after_letter:
        lodsb
        cmp     al, ' '
        jbe     .back_between           ; blank or control character
        cmp     al, '-'
        je      .introducer
        cmp     al, '/'
        je      .introducer
        jmp     .letter                 ; one more letter of the same group
.back_between:
        dec     si
        jmp     .between
.done:  ret

; ---------------------------------------------------------------------
; show_usage: prints the usage screen between two double bars and ends.
; Entry:   DS = our segment
; Output:  does not return: exit code 0
show_usage:
        mov     dx, line_end_text
        mov     ah, dos_string_out
        int     dos
        call    print_bar
        mov     dx, usage_text
        mov     ah, dos_string_out
        int     dos
        call    print_bar
        mov     dx, line_end_text
        mov     ah, dos_string_out
        int     dos
        jmp     end_program

; print_bar: 60 double bars, one by one through DOS character output.
; Affects: AX, CX, DL
print_bar:
        mov     cx, bar_length
        mov     dl, double_bar
.one:   mov     ah, dos_char_out
        int     dos
        loop    .one
        ret

; define_next_code: defines the next free code as the previous string
; plus one pixel (inline: it runs once per code).
; Entry:   SI = start of the previous string, DI = start of this one
; Output:  [next_entry] advanced; codes widened when it reaches the limit
; Affects: BX, DX (AX and CX are kept for the caller)
%macro define_next_code 0
        mov     bx, [cs:next_entry]
        mov     [ss:bx], si
        mov     dx, di
        sub     dx, si
        inc     dx                      ; previous string and the pixel after it
        mov     [ss:bx + 2], dx
        add     bx, entry_bytes
        mov     [cs:next_entry], bx
        cmp     bx, [cs:width_limit4]
        jb      %%defined
        call    widen_codes
%%defined:
%endmacro

; ---------------------------------------------------------------------
; decode_picture: expands the whole stream into the picture block.
; Every string a code stands for already lies in the picture block, so the
; code table keeps where (and how long) and a string is a block copy:
; a new entry is the previous string plus the next pixel, which is the
; first pixel of the string that follows it in the picture block.
; Registers in the loop:
;   BP  bit position in the window        DI  output offset (ES = picture)
;   SI  start of the previous string      DS  picture block
;   SS  code table block                  CS  our segment (window, variables)
; Entry:   DS = ES = our segment, SS = code table block
; Output:  picture block filled; DS = our segment
; Affects: AX, BX, CX, DX, SI, DI, BP, ES
decode_picture:
        mov     ax, [picture_block]
        mov     ds, ax
        mov     es, ax
        xor     di, di
        xor     bp, bp
        xor     si, si

; Read one code: the three window bytes from bit position div 8, shifted
; right by bit position mod 8, masked to the code width.
next_code:
        mov     bx, bp
        mov     cl, byte_shift
        shr     bx, cl                  ; byte index k
        cmp     bx, window_refill_at
        jae     refill_window
fetch_code:
        mov     cx, bp
        and     cl, bit_in_byte         ; r
        mov     al, [cs:window + bx]
        shr     al, cl                  ; bits of byte k
        mov     dx, [cs:window + 1 + bx]
        xor     cl, bit_in_byte
        inc     cx                      ; 8 - r
        shl     dx, cl                  ; bits of bytes k+1, k+2 above them
        or      dl, al
        and     dx, [cs:code_mask]
        add     bp, [cs:code_width]
        cmp     dx, clear_code
        jb      root_code
        cmp     dx, first_free_code
        jb      control_code
        mov     bx, dx
        shl     bx, 1
        shl     bx, 1                   ; entry of the code
        cmp     bx, [cs:next_entry]
        jae     unknown_code
        mov     ax, [ss:bx]             ; where its string stands
        mov     cx, [ss:bx + 2]         ; and its length
add_string_entry:
        define_next_code
        mov     si, ax
        mov     ax, di                  ; this string becomes the previous one
        rep     movsb
        mov     si, ax
        jmp     next_code

; The code about to be defined: the previous string and its first pixel,
; which is where this string starts, so one copy that overlaps itself.
unknown_code:
        mov     ax, si
        mov     cx, di
        sub     cx, si
        inc     cx
        jmp     add_string_entry

root_code:
        mov     al, dl
        define_next_code
        mov     si, di
        stosb
        jmp     next_code

control_code:
        cmp     dx, end_code
        je      .done
        mov     word [cs:code_width], first_code_width
        mov     word [cs:code_mask], (1 << first_code_width) - 1
        mov     word [cs:width_limit4], first_width_limit * entry_bytes
        ; The code after a clear code is a single pixel that defines
        ; nothing: it fills entry 257, which no string code can name.
        mov     word [cs:next_entry], end_code * entry_bytes
        jmp     next_code
.done:  mov     ax, cs
        mov     ds, ax
        ret

; The next code may reach past the window: move the window on by k bytes.
; The copy overwrites stream bytes already read.
refill_window:
        push    si
        push    di
        mov     si, [cs:source]
        add     si, bx
        mov     [cs:source], si
        mov     ax, cs
        mov     ds, ax
        mov     es, ax
        mov     di, window
        mov     cx, window_size
        rep     movsb                   ; bytes: the stream may end at FFE1h
        mov     ax, [picture_block]
        mov     ds, ax
        mov     es, ax
        pop     di
        pop     si
        and     bp, bit_in_byte         ; the bit position now counts from the new window
        xor     bx, bx
        jmp     fetch_code

; ---------------------------------------------------------------------
; widen_codes: the next free code has reached the width limit: one bit
; more per code, up to 12; at 12 the table is full and stays at 4096.
; Entry:   BX = [next_entry]
; Affects: nothing but the decoder variables
widen_codes:
        cmp     word [cs:code_width], max_code_width
        je      .full
        inc     word [cs:code_width]
        shl     word [cs:width_limit4], 1
        stc
        rcl     word [cs:code_mask], 1
        ret
.full:  mov     word [cs:next_entry], table_codes * entry_bytes  ; entry 4096 at most
        ret

; ---------------------------------------------------------------------
; show_picture: mode 13h unless it is already set, the palette from the
; start of a vertical retrace, grey when asked, the picture into video
; memory at the picture offset, and the border colour.
; Entry:   DS = our segment
; Affects: AX, BX, CX, DX, SI, DI, ES
show_picture:
        mov     ah, video_get_mode
        int     video_bios
        and     al, mode_number_mask
        cmp     al, mode_320x200x256
        je      .mode_ready             ; an earlier picture stays until overwritten
        mov     ax, (video_set_mode << 8) | mode_320x200x256
        int     video_bios
.mode_ready:
        mov     dx, port_input_status
.in_retrace:
        in      al, dx
        test    al, status_retrace
        jnz     .in_retrace
.before_retrace:
        in      al, dx
        test    al, status_retrace
        jz      .before_retrace
        mov     dx, port_dac_write
        xor     al, al
        out     dx, al
        inc     dx                      ; DAC data port
        mov     si, palette
        mov     cx, palette_bytes
.colour:
        lodsb
        out     dx, al
        loop    .colour
        cmp     byte [mono_flag], 0
        je      .copy
        mov     ax, video_grey_summing
        xor     bx, bx
        mov     cx, dac_colours
        int     video_bios
.copy:  mov     es, [video_segment]
        mov     di, [picture_offset]
        mov     cx, [picture_length]
        shr     cx, 1
        push    ds
        mov     ds, [picture_block]
        xor     si, si
        rep     movsw
        pop     ds
        cmp     byte [no_border_flag], 0
        jne     .done
        mov     ax, video_set_border
        mov     bh, [border_index]
        int     video_bios
.done:  ret

; ---------------------------------------------------------------------
; wait_for_user: with a display time, until the low 16 bits of the BIOS
; tick count reach now + display time, or a key; without one, until a key
; or a mouse button. A waiting key is read and discarded.
; Entry:   DS = our segment
; Affects: AX, BX, CX, DX, SI, ES
wait_for_user:
        mov     si, [display_time]
        or      si, si
        jz      .untimed
        mov     ah, clock_read_ticks
        int     clock_bios
        add     si, dx                  ; target, wrapping at 65,536
.timed: mov     ah, clock_read_ticks
        int     clock_bios
        cmp     dx, si
        je      .done
        mov     ah, key_status
        int     keyboard_bios
        jz      .timed
        jmp     .take_key
.untimed:
        xor     ax, ax
        mov     es, ax
        mov     si, [es:mouse * 4]
        or      si, [es:mouse * 4 + 2]  ; a zero vector 33h: no driver to call at all
.poll:  mov     ah, key_status
        int     keyboard_bios
        jnz     .take_key
        or      si, si
        jz      .poll
        xor     bx, bx                  ; a driver that does not answer leaves no button
        mov     ax, mouse_buttons
        int     mouse
        or      bx, bx
        jz      .poll
        ret
.take_key:
        mov     ah, key_read
        int     keyboard_bios
.done:  ret

; ---------------------------------------------------------------------
; Texts (DOS string output, '$'-terminated)
ready_text:     db 'Ready: $'
no_memory_text: db 'Not enough memory$'
line_end_text:  db cr, lf, '$'
usage_text:
        db cr, lf
        db ' MOXLAR picture program', cr, lf
        db ' Made with the MOXLAR picture converter', cr, lf
        db cr, lf
        db ' Usage: FILENAME [-options]', cr, lf
        db 'Option: -tnn Display nn/10th seconds', cr, lf
        db tab, '-m   Mono', cr, lf
        db tab, '-v   Keep graphic video mode', cr, lf
        db cr, lf
        db ' The MOXLAR project', cr, lf
        db ' Web: https://moxlar.example.org', cr, lf
        db ' E-mail: moxlar@example.org', cr, lf
        db cr, lf
        db ' Latest version: https://moxlar.example.org', cr, lf
        db ' or by e-mail from moxlar@example.org', cr, lf
        db '$'
code_end:

; ---- The stub's own stack, then the end of the stub ----
        times stub_size - stub_stack_bytes - ($ - $$) db 90h
stub_stack:
        times stub_size - ($ - $$) db 90h
stub_stack_top:

; ---- Layout checks: the converter relies on these places ----
        expect_at password, 12Fh
        expect_at reserved, 141h
        expect_at picture_offset, 145h
        expect_at picture_length, 147h
        expect_at mono_flag, 149h
        expect_at no_border_flag, 14Ah
        expect_at name_field, 14Bh
        expect_at video_segment, 153h
        expect_at picture_block, 155h
        expect_at keep_mode, 157h
        expect_at display_time, 158h
        expect_at stub_stack_top, raw_header
        times -((stub_stack_top - entry) != stub_size) db 0
