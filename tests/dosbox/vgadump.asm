; VGADUMP.COM: test-only DOS program that saves the state of the VGA screen
; to a file, so that a test on the host can compare what a program under test
; left on the screen.
;
; Command line:  VGADUMP [name] [/T]
;   name  file to write (default DUMP.BIN), created or replaced
;   /T    set text mode 03h after the dump, so the next program starts fresh
;
; File written (tests/dosbox/dosbox_runner.h reads it with the same layout):
;   0     4 bytes    "VGAD"
;   4     byte       video mode as the video BIOS reports it (int 10h/0Fh)
;   5     byte       overscan (border) colour (int 10h/1008h)
;   6     byte       exit code of the program that ended last (int 21h/4Dh;
;                    DOSBox keeps it until the next program ends)
;   7     byte       zero
;   8     768 bytes  DAC: 256 x red, green, blue, read through 3C7h/3C9h
;   776   64000      video memory A000:0000..F9FF
;
; Exit code 0 when the file is complete, 1 when it could not be written.

        cpu     8086
        org     100h

command_tail    equ     80h             ; length byte, text, CR
video_segment   equ     0A000h
video_bytes     equ     64000
dac_bytes       equ     768
dac_read_index  equ     3C7h
dac_data        equ     3C9h
name_max        equ     63              ; longest file name taken
piece_bytes     equ     16000           ; video memory in four pieces

main:
        call    read_arguments
        call    read_screen_state
        call    write_dump
        jc      .failed
        cmp     byte [text_after], 0
        je      .done
        mov     ax, 0003h               ; leave a fresh text screen
        int     10h
.done:
        mov     ax, 4C00h
        int     21h
.failed:
        mov     dx, write_error
        mov     ah, 09h
        int     21h
        mov     ax, 4C01h
        int     21h

; read_arguments: take the file name and the /T switch from the command tail.
; Entry: command tail at 80h.  Output: file_name (NUL-terminated, default
; kept when no name is given), text_after.  Affects: AX, CX, SI, DI.
read_arguments:
        mov     si, command_tail + 1
        mov     cl, [command_tail]
        xor     ch, ch
        add     cx, si                  ; CX = first byte past the tail
.next_word:
        call    skip_blanks
        cmp     si, cx
        jae     .end
        mov     al, [si]
        cmp     al, 13
        je      .end
        cmp     al, '/'
        je      .switch
        mov     di, file_name           ; a word without '/' is the name
.copy_name:
        cmp     si, cx
        jae     .name_done
        mov     al, [si]
        cmp     al, ' '
        jbe     .name_done
        cmp     di, file_name + name_max
        jae     .skip_char              ; over-long names are cut
        mov     [di], al
        inc     di
.skip_char:
        inc     si
        jmp     .copy_name
.name_done:
        mov     byte [di], 0
        jmp     .next_word
.switch:
        inc     si
        cmp     si, cx
        jae     .end
        mov     al, [si]
        inc     si
        or      al, 20h                 ; fold to lower case
        cmp     al, 't'
        jne     .next_word              ; unknown switches are ignored
        mov     byte [text_after], 1
        jmp     .next_word
.end:
        ret

; skip_blanks: move SI over spaces and tabs, never past CX.
; Entry: SI, CX.  Output: SI on the first other byte or at CX.  Affects: AL.
skip_blanks:
        cmp     si, cx
        jae     .done
        mov     al, [si]
        cmp     al, ' '
        je      .blank
        cmp     al, 9
        jne     .done
.blank:
        inc     si
        jmp     skip_blanks
.done:
        ret

; read_screen_state: fill the head of the dump: exit code, mode, border, DAC.
; Entry: none.  Output: dump_exit_code, dump_mode, dump_border, dump_dac.
; Affects: AX, BX, CX, DX, DI.
read_screen_state:
        mov     ah, 4Dh                 ; first, before anything can end
        int     21h
        mov     [dump_exit_code], al
        mov     ah, 0Fh                 ; current video mode in AL
        int     10h
        mov     [dump_mode], al
        mov     ax, 1008h               ; overscan register in BH
        int     10h
        mov     [dump_border], bh
        mov     dx, dac_read_index
        xor     al, al                  ; read from register 0 on, the index
        out     dx, al                  ; advances after each blue
        mov     dx, dac_data
        mov     di, dump_dac
        mov     cx, dac_bytes
        cld
.read_dac:
        in      al, dx
        stosb
        loop    .read_dac
        ret

; write_dump: create the file and write the head, then video memory.
; Entry: file_name, the dump head filled.  Output: CF set on any failure.
; Affects: AX, BX, CX, DX.
write_dump:
        mov     dx, file_name
        xor     cx, cx                  ; normal attributes
        mov     ah, 3Ch
        int     21h
        jc      .done
        mov     bx, ax
        mov     dx, dump_head
        mov     cx, dump_head_size
        call    write_exactly
        jc      .close
        ; Video memory goes through a buffer: DOSBox 0.74 writing a file
        ; straight from A000h sometimes writes a piece of the wrong bytes
        ; (80 bytes at offset 8192 repeated the first 80, depending on when
        ; the dump ran).
        xor     si, si
.piece:
        push    ds
        mov     ax, video_segment
        mov     ds, ax
        mov     di, piece_buffer
        mov     cx, piece_bytes
        rep     movsb
        pop     ds
        mov     dx, piece_buffer
        mov     cx, piece_bytes
        call    write_exactly
        jc      .close
        cmp     si, video_bytes
        jb      .piece
.close:
        pushf                           ; keep the write result
        mov     ah, 3Eh
        int     21h
        jc      .close_failed
        popf
        ret
.close_failed:
        popf
        stc
.done:
        ret

; write_exactly: write CX bytes from DS:DX to handle BX.
; Entry: BX handle, DS:DX data, CX count.  Output: CF set when DOS refused
; or wrote fewer bytes.  Affects: AX.
write_exactly:
        push    cx
        mov     ah, 40h
        int     21h
        pop     cx
        jc      .done
        cmp     ax, cx
        je      .done                   ; CF clear from the compare
        stc
.done:
        ret

write_error     db      "VGADUMP: cannot write the dump file", 13, 10, "$"
text_after      db      0
file_name       db      "DUMP.BIN", 0
                times   name_max + 1 - ($ - file_name) db 0

dump_head:
dump_magic      db      "VGAD"
dump_mode       db      0
dump_border     db      0
dump_exit_code  db      0
                db      0
dump_dac        times   dac_bytes db 0
dump_head_size  equ     $ - dump_head

%if dump_exit_code - dump_head != 6 || dump_dac - dump_head != 8 || dump_head_size != 776
%error "dump head layout moved; tests/dosbox/dosbox_runner.h reads it"
%endif

piece_buffer:                           ; behind the program, in its segment
%if video_bytes % piece_bytes != 0
%error "video_bytes is not a whole number of pieces"
%endif
