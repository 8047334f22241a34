; Placeholder viewer stub: only the fixed layout, so the converter can be
; built before the real viewer lands. It ends at once when run.
        cpu     8086
        org     100h
entry:  mov     ax, 4C00h
        int     21h
        times   12Fh - ($ - $$) - 100h db 0
password:       db 0
        times   141h - ($ - $$) - 100h db 0
        times   145h - ($ - $$) - 100h db 0
picture_offset: dw 0
picture_length: dw 64000
mono_flag:      db 0
no_border_flag: db 0
name_field:     db '        '
video_segment:  dw 0A000h
        times   580h - ($ - $$) db 90h
