; MLT bootstrap block: seven lines of 64 printable characters (21h..7Eh), each
; followed by CR LF, that DOS runs as a .COM program at 100h.
;
; The printable stage below does three things:
;   1. saves the entry registers on the stack (PUSH is printable);
;   2. builds the binary decoder of decoder.asm right below them, one PUSH of
;      AX per word, last word first; AX is brought from word to word by one
;      to three SUB/XOR AX,imm16 with printable immediates;
;   3. patches a printable pre-image on line 7 into JMP SP (FF E4) and jumps
;      there, which enters the decoder at its first byte.
; The decoder then reads the size field, decodes the text that follows the
; block to 100h and starts the program as DOS would have (see decoder.asm).
;
; Only 8086 instructions run here: PUSH/POP, INC, AND/SUB/XOR/CMP AX,imm16,
; XOR r/m16,r16, JB/JAE. None of the bytes 60h..6Fh (186+ opcodes on later
; CPUs, Jcc aliases on the 8086) is ever executed; they may occur as data.
;
; The characters are chosen at assembly time by the macros below, which keep
; track of AX, of the carry flag and of the line and column of each byte, so
; that no instruction straddles a line end and each jump is known taken.
; decoder_words.inc (made from decoder.bin by the build) lists the words.
;
; Lines: 1, 3, 4, 5, 6 end with '=' at column 63: CMP AX,0A0Dh swallows the
; CR LF as its immediate and changes only the flags. Line 2 jumps over the
; name field at columns 46..59 to line 3 column 13. Line 7 ends the code at
; column FINAL_JUMP_COL with the jump to the patched JMP SP.

        cpu     8086
        bits    16
%include "layout.inc"
%include "decoder_words.inc"

        org     PROGRAM_START

; ---------------------------------------------------------------------------
; Fixed choices of this layout

NAME_JUMP_COL   equ     44              ; line 2: Jcc over the name field
RESUME_COL      equ     13              ; line 3: first code column after it
PATCH_COL       equ     57              ; line 7: JMP SP pre-image (2 bytes)
FINAL_JUMP_COL  equ     PATCH_COL - 2 - 33 ; line 7: Jcc with the smallest printable displacement
FILLER          equ     'G'             ; INC DI: pads code; DI is saved already, CF kept
SKIPPED         equ     '='             ; bytes never executed
NAME_FILLER     equ     '>'

OP_AND_AX       equ     25h             ; '%'  AND AX,imm16
OP_SUB_AX       equ     2Dh             ; '-'  SUB AX,imm16
OP_XOR_AX       equ     35h             ; '5'  XOR AX,imm16
OP_CMP_AX       equ     3Dh             ; '='  CMP AX,imm16
OP_XOR_MEM_AX   equ     31h             ; '1'  XOR r/m16,r16
MODRM_BXD8_AX   equ     47h             ; 'G'  [BX+d8],AX
OP_JB           equ     72h             ; 'r'
OP_JAE          equ     73h             ; 's'
OP_PUSH_AX      equ     'P'
OP_POP_BX       equ     '['

%define LO(w)           ((w) & 0FFh)
%define HI(w)           (((w) >> 8) & 0FFh)
%define PRINTABLE(b)    ((b) >= 21h && (b) <= 7Eh)
%define PRINTABLE_WORD(w) (PRINTABLE(LO(w)) && PRINTABLE(HI(w)))

; ---------------------------------------------------------------------------
; Emitter state: the place of the next byte, what AX holds and the carry
; flag (-1: unknown).

%assign row     1
%assign col     0
%assign ax_val  -1
%assign carry   -1

; Bytes the code may use on the current line.
%macro code_limit 0
  %if row == 2
    %assign limit NAME_JUMP_COL
  %elif row == BLOCK_LINES
    %assign limit FINAL_JUMP_COL
  %else
    %assign limit LINE_CHARS - 1
  %endif
%endmacro

; Ends the current line so that execution goes on at the next one.
%macro end_line 0
  %if row == 2
    ; Jump over the name field to line 3 column RESUME_COL. The carry is
    ; known here, so one of JB/JAE is taken.
    %if carry < 0
      %error "carry unknown at the name field jump"
    %elif carry
        db      OP_JB
    %else
        db      OP_JAE
    %endif
        db      AT(3, RESUME_COL) - AT(2, NAME_JUMP_COL + 2)
    %if AT(3, RESUME_COL) - AT(2, NAME_JUMP_COL + 2) != 21h
      %error "name field jump is not the shortest printable one"
    %endif
        assert_at 2, NAME_MARK_COL
        db      '<'
        times NAME_FIELD_LEN db NAME_FILLER
        times LINE_CHARS - NAME_FIELD_COL - NAME_FIELD_LEN db SKIPPED
        db      13, 10
        times RESUME_COL db SKIPPED
    %assign row 3
    %assign col RESUME_COL
  %elif row < BLOCK_LINES
        db      OP_CMP_AX, 13, 10       ; CMP AX,0A0Dh: flags only
    %if ax_val < 0
      %assign carry -1
    %else
      %assign carry ax_val < 0A0Dh
    %endif
    %assign row row + 1
    %assign col 0
  %else
    %error "the printable stage does not fit into the block"
  %endif
  check_place
%endmacro

; Assembly-time checks that the next byte lies at line %1, column %2 (the
; TIMES count is negative otherwise), and that the emitter's idea of the
; place is the real one.
%macro assert_at 2
        times -((AT(%1, %2) - PROGRAM_START - ($ - $$)) * (AT(%1, %2) - PROGRAM_START - ($ - $$))) db 0
%endmacro
%macro check_place 0
        assert_at row, col
%endmacro

; code b1 [, b2 [, b3]]: one instruction, never split by a line end.
%macro code 1-3
  code_limit
  %rep 2
    %if col + %0 > limit
      %rep limit - col
        db      FILLER
      %endrep
      %assign col limit
      end_line
      code_limit
    %endif
  %endrep
  %if col + %0 > limit
    %error "instruction does not fit on a line"
  %endif
        db      %{1:-1}
  %assign col col + %0
%endmacro

; ---------------------------------------------------------------------------
; AX arithmetic with printable immediates

%macro xor_ax 1
        code    OP_XOR_AX, LO(%1), HI(%1)
  %if ax_val >= 0
    %assign ax_val ax_val ^ (%1)
  %endif
  %assign carry 0
%endmacro

%macro sub_ax 1
        code    OP_SUB_AX, LO(%1), HI(%1)
  %if ax_val >= 0
    %assign carry ax_val < (%1)
    %assign ax_val (ax_val - (%1)) & 0FFFFh
  %else
    %assign carry -1
  %endif
%endmacro

%macro plan_step 2                      ; plan_step op, imm
  %assign plan_n plan_n + 1
  %assign plan_op_%[plan_n] %1
  %assign plan_imm_%[plan_n] %2
%endmacro

; plan_chain from, to: the fewest SUB/XOR AX,imm16 steps (at most three,
; printable immediates) from AX = from to AX = to, left in plan_n,
; plan_op_i and plan_imm_i.
%macro plan_chain 2
  %push plan
  %assign %$f (%1) & 0FFFFh
  %assign %$t (%2) & 0FFFFh
  %assign plan_n 0
  %assign %$found %$f == %$t
  ; one XOR or one SUB
  %if !%$found && PRINTABLE_WORD(%$f ^ %$t)
    plan_step OP_XOR_AX, %$f ^ %$t
    %assign %$found 1
  %endif
  %if !%$found && PRINTABLE_WORD((%$f - %$t) & 0FFFFh)
    plan_step OP_SUB_AX, (%$f - %$t) & 0FFFFh
    %assign %$found 1
  %endif
  ; two SUBs: both bytes of the difference in 42h..FCh
  %assign %$d (%$f - %$t) & 0FFFFh
  %if !%$found && LO(%$d) >= 42h && LO(%$d) <= 0FCh && HI(%$d) >= 42h && HI(%$d) <= 0FCh
    %assign %$x (LO(%$d) / 2) | ((HI(%$d) / 2) << 8)
    plan_step OP_SUB_AX, %$x
    plan_step OP_SUB_AX, %$d - %$x
    %assign %$found 1
  %endif
  ; two XORs: each byte of from ^ to as x ^ y
  %if !%$found
    %assign %$e %$f ^ %$t
    %assign %$x0 -1
    %assign %$x1 -1
    %assign %$c 21h
    %rep 7Eh - 21h + 1
      %if %$x0 < 0 && PRINTABLE(%$c ^ LO(%$e))
        %assign %$x0 %$c
      %endif
      %if %$x1 < 0 && PRINTABLE(%$c ^ HI(%$e))
        %assign %$x1 %$c
      %endif
      %assign %$c %$c + 1
    %endrep
    %if %$x0 >= 0 && %$x1 >= 0
      plan_step OP_XOR_AX, %$x0 | (%$x1 << 8)
      plan_step OP_XOR_AX, %$e ^ (%$x0 | (%$x1 << 8))
      %assign %$found 1
    %endif
  %endif
  ; XOR x, then SUB y: y = (from ^ x) - to, per byte with the borrow
  %if !%$found
    %assign %$b 0
    %rep 2
      %if !%$found
        %assign %$x0 -1
        %assign %$c 21h
        %rep 7Eh - 21h + 1
          %assign %$a LO(%$f) ^ %$c
          %if %$x0 < 0 && PRINTABLE((%$a - LO(%$t)) & 0FFh) && ((%$a < LO(%$t)) == %$b)
            %assign %$x0 %$c
          %endif
          %assign %$c %$c + 1
        %endrep
        %assign %$x1 -1
        %assign %$c 21h
        %rep 7Eh - 21h + 1
          %if %$x1 < 0 && PRINTABLE(((HI(%$f) ^ %$c) - HI(%$t) - %$b) & 0FFh)
            %assign %$x1 %$c
          %endif
          %assign %$c %$c + 1
        %endrep
        %if %$x0 >= 0 && %$x1 >= 0
          %assign %$x %$x0 | (%$x1 << 8)
          plan_step OP_XOR_AX, %$x
          plan_step OP_SUB_AX, ((%$f ^ %$x) - %$t) & 0FFFFh
          %assign %$found 1
        %endif
      %endif
      %assign %$b 1
    %endrep
  %endif
  ; SUB y, then XOR x: x = (from - y) ^ to, per byte with the borrow
  %if !%$found
    %assign %$b 0
    %rep 2
      %if !%$found
        %assign %$y0 -1
        %assign %$c 21h
        %rep 7Eh - 21h + 1
          %if %$y0 < 0 && PRINTABLE(((LO(%$f) - %$c) & 0FFh) ^ LO(%$t)) && ((LO(%$f) < %$c) == %$b)
            %assign %$y0 %$c
          %endif
          %assign %$c %$c + 1
        %endrep
        %assign %$y1 -1
        %assign %$c 21h
        %rep 7Eh - 21h + 1
          %if %$y1 < 0 && PRINTABLE(((HI(%$f) - %$c - %$b) & 0FFh) ^ HI(%$t))
            %assign %$y1 %$c
          %endif
          %assign %$c %$c + 1
        %endrep
        %if %$y0 >= 0 && %$y1 >= 0
          %assign %$y %$y0 | (%$y1 << 8)
          plan_step OP_SUB_AX, %$y
          plan_step OP_XOR_AX, ((%$f - %$y) & 0FFFFh) ^ %$t
          %assign %$found 1
        %endif
      %endif
      %assign %$b 1
    %endrep
  %endif
  ; three SUBs always do: each byte sum of three printables covers 63h..17Ah
  %if !%$found
    %assign %$s0 LO(%$d)
    %if %$s0 < 63h
      %assign %$s0 %$s0 + 100h
    %endif
    %assign %$s1 (HI(%$d) - (%$s0 >> 8)) & 0FFh
    %if %$s1 < 63h
      %assign %$s1 %$s1 + 100h
    %endif
    %assign %$x (%$s0 / 3) | ((%$s1 / 3) << 8)
    plan_step OP_SUB_AX, %$x
    plan_step OP_SUB_AX, %$x
    plan_step OP_SUB_AX, (%$d - 2 * %$x) & 0FFFFh
  %endif
  %pop
%endmacro

; load_ax value: brings AX (known) to value with the planned steps.
%macro load_ax 1
  %if ax_val < 0
    %error "AX unknown"
  %endif
  plan_chain ax_val, %1
  %assign %%i 1
  %rep plan_n
    %if plan_op_%[%%i] == OP_XOR_AX
      xor_ax plan_imm_%[%%i]
    %else
      sub_ax plan_imm_%[%%i]
    %endif
    %assign %%i %%i + 1
  %endrep
  %if ax_val != ((%1) & 0FFFFh)
    %error "AX chain went wrong"
  %endif
  %assign chars_used chars_used + 3 * plan_n
%endmacro
%assign chars_used 0

; ---------------------------------------------------------------------------
; The printable stage

block:
        ; 1. Save the entry registers; the decoder pops them before it starts
        ;    the program. The word DOS pushed at the top stays as it is.
        code    'P'                     ; PUSH AX (the FCB drive flags)
        code    'Q'                     ; PUSH CX
        code    'R'                     ; PUSH DX
        code    'S'                     ; PUSH BX
        code    'U'                     ; PUSH BP
        code    'W'                     ; PUSH DI

        ; AX = 0 from any value: the two masks have no bit in common.
        code    OP_AND_AX, 'J', 'M'     ; AND AX,4D4Ah
        code    OP_AND_AX, '5', '2'     ; AND AX,3235h
%assign ax_val 0
%assign carry 0

        ; 2. BX = patch address - d, for the XOR [BX+d],AX of step 3. Pick
        ;    the printable d whose BX is cheapest to reach from AX = 0.
%assign patch_at AT(BLOCK_LINES, PATCH_COL)
%assign best_steps 4
%assign d 21h
%rep 7Eh - 21h + 1
  plan_chain 0, patch_at - d
  %if plan_n < best_steps
    %assign best_steps plan_n
    %assign patch_disp d
  %endif
  %assign d d + 1
%endrep
        load_ax patch_at - patch_disp
        code    OP_PUSH_AX
        code    OP_POP_BX               ; BX = AX

        ; The decoder, last word first; SP ends at its first byte. These
        ; writes of code are separated from its execution by the taken
        ; JMP SP that enters it.
%assign i DECODER_WORDS - 1
%rep DECODER_WORDS
        load_ax DECODER_WORD_%[i]
        code    OP_PUSH_AX
  %assign i i - 1
%endrep

        ; 3. AX now holds the decoder's first word, the key that turns the
        ;    pre-image at patch_at into JMP SP.
%assign key DECODER_WORD_0
%assign jmp_sp_0 0FFh ^ LO(key)
%assign jmp_sp_1 0E4h ^ HI(key)
%if !PRINTABLE(jmp_sp_0) || !PRINTABLE(jmp_sp_1)
  %error "the decoder's first word gives no printable JMP SP pre-image"
%endif
        ; Patch: the only write into the block. The jump at line 7 column
        ; FINAL_JUMP_COL (JAE or JB, whichever the tracked carry makes
        ; taken) lies between this write and the patched bytes 35 bytes
        ; behind it, so no CPU runs them from a stale prefetch queue.
        code    OP_XOR_MEM_AX, MODRM_BXD8_AX, patch_disp ; XOR [BX+d],AX
%assign carry 0                         ; XOR leaves CF = 0

        ; Pad to the final jump (INC DI keeps CF), then JAE to the patch.
%if row < BLOCK_LINES
  %rep BLOCK_LINES - row
    code_limit
    %rep limit - col
        db      FILLER
    %endrep
    %assign col limit
    end_line
  %endrep
%endif
%if row != BLOCK_LINES || col > FINAL_JUMP_COL
  %error "the printable stage does not fit into the block"
%endif
%assign spare_chars FINAL_JUMP_COL - col
%rep FINAL_JUMP_COL - col
        db      FILLER
%endrep
%assign col FINAL_JUMP_COL
        check_place
%if carry < 0
  %error "carry unknown at the final jump"
%elif carry
        db      OP_JB, PATCH_COL - FINAL_JUMP_COL - 2  ; taken: CF = 1
%else
        db      OP_JAE, PATCH_COL - FINAL_JUMP_COL - 2 ; taken: CF = 0
%endif
        times PATCH_COL - FINAL_JUMP_COL - 2 db SKIPPED
        assert_at BLOCK_LINES, PATCH_COL
        db      jmp_sp_0, jmp_sp_1      ; becomes FF E4: JMP SP into the decoder
        times SIZE_FIELD_COL - PATCH_COL - 2 db SKIPPED
        assert_at BLOCK_LINES, SIZE_FIELD_COL
        db      '0000'                  ; size field, filled by the MLT writer
        assert_at BLOCK_LINES, SIZE_MARK_COL
        db      '<', 13, 10

        assert_at BLOCK_LINES + 1, 0    ; exactly seven lines
; Figures for the listing: characters spent on AX steps, and characters of
; line 7 left before the final jump.
CHAIN_CHARS     equ     chars_used
SPARE_CHARS     equ     spare_chars
