; ECHOKEYS.COM: test-only DOS program for input and output redirection.
; It reads keys with the DOS input without echo (the call a password prompt
; uses) up to and including a CR, writes each key back with DOS character
; output, and ends with the number of keys read as its exit code. It stops
; after key_limit keys in any case, so that a keys file without a CR cannot
; keep it waiting.

        cpu     8086
        org     100h

key_limit       equ     32

main:
        xor     bl, bl                  ; keys read so far
.next_key:
        mov     ah, 07h
        int     21h
        inc     bl
        push    ax
        mov     dl, al
        mov     ah, 02h
        int     21h
        pop     ax
        cmp     al, 13
        je      .done
        cmp     bl, key_limit
        jb      .next_key
.done:
        mov     al, bl
        mov     ah, 4Ch
        int     21h
