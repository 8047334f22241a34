; KEYLOG.COM: test-only DOS program for the page's tests. It makes
; READY.TXT once it waits for keys (the BIOS holds only 15 keys typed
; before), reads keys with the DOS input without echo (the call a picture
; program's password prompt uses) up to and including a CR, at most
; key_limit of them, and writes them to KEYS.TXT, so that a test reads back
; what DOS received.

        cpu     8086
        org     100h

key_limit       equ     200

main:
        mov     ah, 3Ch                 ; READY.TXT, empty: keys may come
        xor     cx, cx
        mov     dx, ready_name
        int     21h
        jc      .ready
        mov     bx, ax
        mov     ah, 3Eh
        int     21h
.ready:
        mov     di, keys                ; where the next key goes
.next_key:
        mov     ah, 07h
        int     21h
        stosb
        cmp     al, 13
        je      .write
        cmp     di, keys + key_limit
        jb      .next_key
.write:
        mov     ah, 3Ch                 ; create KEYS.TXT, normal file
        xor     cx, cx
        mov     dx, file_name
        int     21h
        jc      .end
        mov     bx, ax
        mov     ah, 40h                 ; every key read, the CR included
        mov     cx, di
        sub     cx, keys
        mov     dx, keys
        int     21h
        mov     ah, 3Eh
        int     21h
.end:
        mov     ax, 4C00h
        int     21h

file_name       db      'KEYS.TXT', 0
ready_name      db      'READY.TXT', 0
keys:
