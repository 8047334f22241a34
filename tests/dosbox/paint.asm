; PAINT.COM: test-only DOS program with a screen the test knows exactly.
; It sets mode 13h, writes a few pixels, DAC entries and the border colour,
; prints a line, and ends keeping the graphics mode for VGADUMP to read.
; tests/dosbox/dosbox_runner_tests.cpp states the same values.

        cpu     8086
        org     100h

video_segment   equ     0A000h
dac_write_index equ     3C8h
dac_data        equ     3C9h
border_colour   equ     5

main:
        mov     ax, 0013h
        int     10h
        call    put_pixels
        call    put_dac_entries
        mov     ax, 1001h               ; overscan register from BH
        mov     bh, border_colour
        int     10h
        mov     dx, greeting
        mov     ah, 09h
        int     21h
        mov     ax, 4C00h
        int     21h

; put_pixels: write each (offset, colour) of pixel_table to video memory.
; Entry: none.  Affects: AX, CX, SI, DI, ES.
put_pixels:
        mov     ax, video_segment
        mov     es, ax
        mov     si, pixel_table
        mov     cx, pixel_count
.next:
        mov     di, [si]
        mov     al, [si + 2]
        mov     [es:di], al
        add     si, 3
        loop    .next
        ret

; put_dac_entries: write each (index, red, green, blue) of dac_table.
; Entry: none.  Affects: AL, CX, DX, SI.
put_dac_entries:
        mov     si, dac_table
        mov     cx, dac_count
.next:
        mov     dx, dac_write_index
        mov     al, [si]
        out     dx, al
        mov     dx, dac_data
        mov     al, [si + 1]
        out     dx, al
        mov     al, [si + 2]
        out     dx, al
        mov     al, [si + 3]
        out     dx, al
        add     si, 4
        loop    .next
        ret

pixel_table:                            ; offset word, colour byte
        dw      0
        db      1
        dw      319
        db      2
        dw      320 * 100 + 160
        db      200
        dw      63999
        db      255
pixel_count     equ     ($ - pixel_table) / 3

dac_table:                              ; index, red, green, blue (0..63)
        db      0, 1, 2, 3
        db      1, 63, 0, 0
        db      200, 10, 20, 30
        db      255, 63, 63, 63
dac_count       equ     ($ - dac_table) / 4

greeting        db      "PAINT done", 13, 10, "$"
