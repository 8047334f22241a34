; MLT bootstrap block: seven lines of 64 printable characters (21h..7Eh) that
; DOS runs as a .COM program at 100h, whatever line ends (CR LF, LF alone or
; CR alone, line by line) the text was saved with.
;
; The printable stage below does three things:
;   1. saves the entry registers on the stack (PUSH is printable);
;   2. pushes the loader of loader.asm right below them, one PUSH of AX per
;      word, last word first; AX is brought from word to word by one to
;      three SUB/XOR AX,imm16 with printable immediates;
;   3. patches a printable pre-image into JMP SP (FF E4) and jumps there,
;      which enters the loader at its first byte.
; The loader unpacks the decoder of decoder.asm, packed six bits to a
; character in lines 4 to 7 of the block, below itself and enters it; the
; decoder checks the encoded text behind the block and, when it is intact,
; rebuilds the program at 100h and starts it as DOS would have.
;
; Line ends. A line that ends in '=' (CMP AX,imm16) swallows CR LF as the
; immediate; a lone LF or CR swallows the next line's first character as
; well. So column 0 of every line the code runs on is DI_COUNTER (INC DI):
; it runs only behind CR LF, and DI counts the two-byte line ends. The jump
; over the name field on line 2 lands one byte further into line 3 behind a
; one-byte line end, so the column where it lands behind CR LF holds the
; counter too. With DI counting, every address the code uses behind a line
; end is DI-relative: DI starts at the address the final jump lands on, as
; it lies when every line ends in CR LF. CMP leaves a carry that depends on
; the line end, so the carry is set afresh before each conditional jump.
; The final jump (line 3) crosses the end of line 3: it lands on a fixed
; address, which is column JMP_SP_COL of line 4 behind CR LF and the next
; column behind a lone LF or CR; three equal characters there make the
; pre-image of JMP SP in both cases. The message the decoder shows for a
; damaged text lies between the final jump and the JMP SP, where it is never
; run; its start is a fixed distance before the landing address.
;
; Only 8086 instructions run here: PUSH/POP, INC, AND/SUB/XOR/CMP AX,imm16,
; XOR r/m16,r16, JB/JAE. None of the bytes 60h..6Fh (186+ opcodes on later
; CPUs, Jcc aliases on the 8086) is ever executed; they may occur as data.
;
; The characters are chosen at assembly time by the macros below, which keep
; track of AX, of the carry flag and of the line and column of each byte, so
; that no instruction straddles a line end and each jump is known taken.
; loader_words.inc and decoder_words.inc (made from the assembled loader and
; decoder by the build) list their words.

        cpu     8086
        bits    16
%include "layout.inc"
%include "loader_words.inc"
%include "decoder_words.inc"
%include "printable.inc"

        org     PROGRAM_START

; ---------------------------------------------------------------------------
; Fixed choices of this layout

NAME_JUMP_COL   equ     44              ; line 2: Jcc over the name field
RESUME_COL      equ     13              ; line 3: where that jump lands behind CR LF
FINAL_JUMP_COL  equ     41              ; line 3: Jcc over the message to the JMP SP
FINAL_JUMP_DISP equ     MESSAGE_LEN + 2 ; the message and a CR LF
%if MESSAGE_BACK != FINAL_JUMP_DISP + 2
  %error "MESSAGE_BACK in layout.inc does not match the final jump"
%endif
FINAL_LINE      equ     3
JMP_SP_LINE     equ     4
JMP_SP_COL      equ     FINAL_JUMP_COL + 2 + FINAL_JUMP_DISP - LINE_BYTES ; behind CR LF
DI_COUNTER      equ     'G'             ; INC DI: counts the two-byte line ends
FILLER          equ     'B'             ; INC DX: pads code; DX is saved already and the loader sets it, CF kept
SKIPPED         equ     '='             ; bytes never executed
NAME_FILLER     equ     '>'
%define MESSAGE_TEXT    'Damaged MLT text: ask for a new copy'

OP_AND_AX       equ     25h             ; '%'  AND AX,imm16
OP_CMP_AX       equ     3Dh             ; '='  CMP AX,imm16
OP_XOR_MEM_AX   equ     31h             ; '1'  XOR r/m16,r16
MODRM_BXDID8_AX equ     41h             ; 'A'  [BX+DI+d8],AX
OP_JB           equ     72h             ; 'r'
OP_JAE          equ     73h             ; 's'
OP_PUSH_AX      equ     'P'
OP_POP_BX       equ     '['
OP_POP_CX       equ     'Y'
OP_POP_SI       equ     '^'
OP_POP_DI       equ     '_'

; ---------------------------------------------------------------------------
; Emitter state: the place of the next byte, what AX holds and the carry
; flag (-1: unknown).

%assign row     1
%assign col     0
%assign ax_val  -1
%assign carry   -1

; Bytes the code may use on the current line.
%macro code_limit 0
  %if row == 1
    %assign limit LINE_CHARS - 1
  %elif row == 2
    %assign limit NAME_JUMP_COL
  %elif row == FINAL_LINE
    %assign limit FINAL_JUMP_COL
  %else
    %error "the printable stage does not fit into the block"
  %endif
%endmacro

; A conditional jump known to be taken: JB when the tracked carry is set,
; JAE when it is clear.
%macro taken_jump 1
  %if carry < 0
    %error "carry unknown at a jump"
  %elif carry
        db      OP_JB, %1
  %else
        db      OP_JAE, %1
  %endif
%endmacro

; Ends the current line so that execution goes on at the next one.
%macro end_line 0
  %if row == 1
        db      OP_CMP_AX, 13, 10       ; CMP AX,imm16: flags only
    %assign carry -1                    ; ... which depend on the line end
    %assign row 2
    %assign col 0
        check_place
        db      DI_COUNTER
    %assign col 1
  %elif row == 2
    ; Jump over the name field to line 3 column RESUME_COL (behind CR LF)
    ; or RESUME_COL + 1 (behind a lone LF or CR).
        taken_jump AT(3, RESUME_COL) - AT(2, NAME_JUMP_COL + 2)
    %if AT(3, RESUME_COL) - AT(2, NAME_JUMP_COL + 2) != 21h
      %error "name field jump is not the shortest printable one"
    %endif
        assert_at 2, NAME_MARK_COL
        db      '<'
        times NAME_FIELD_LEN db NAME_FILLER
        times LINE_CHARS - NAME_FIELD_COL - NAME_FIELD_LEN db SKIPPED
        db      13, 10
        times RESUME_COL db SKIPPED
        db      DI_COUNTER
    %assign row 3
    %assign col RESUME_COL + 1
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

; One character of data (never run): a CR LF first when the line is full.
%macro data_char 1
  %if col == LINE_CHARS
        db      13, 10
    %assign row row + 1
    %assign col 0
  %endif
        db      %1
  %assign col col + 1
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

        ; 2. DI = the landing address of the final jump, as it lies behind
        ;    CR LF line ends, less the two line ends DI_COUNTER counts. After
        ;    line 2 DI is two past the landing address, wherever it lies:
        ;    the first character of the packed decoder.
%assign landing AT(FINAL_LINE, FINAL_JUMP_COL) + 2 + FINAL_JUMP_DISP
        load_ax landing
        code    OP_PUSH_AX
        code    OP_POP_DI

        ; BX = -2 - d, for the XOR [BX+DI+d],AX of step 4 that reaches the
        ; landing address. Pick the printable d whose BX is cheapest to
        ; reach from AX.
%assign best_steps 4
%assign d 21h
%rep 7Eh - 21h + 1
  plan_chain ax_val, -2 - d
  %if plan_n < best_steps
    %assign best_steps plan_n
    %assign patch_disp d
  %endif
  %assign d d + 1
%endrep
        load_ax -2 - patch_disp
        code    OP_PUSH_AX
        code    OP_POP_BX

        ; CX = the loader's count of words to unpack.
        load_ax DECODER_WORDS
        code    OP_PUSH_AX
        code    OP_POP_CX

        ; 3. The loader, last word first; SP ends at its first byte. These
        ;    writes of code are separated from its execution by the taken
        ;    JMP SP that enters it.
%assign i LOADER_WORDS - 1
%rep LOADER_WORDS
        load_ax LOADER_WORD_%[i]
        code    OP_PUSH_AX
  %assign i i - 1
%endrep

        ; SI = DI, where the loader starts to read; DI has counted both line
        ; ends by now.
%if row != FINAL_LINE
  %error "SI set before the line ends are counted"
%endif
        code    'W'                     ; PUSH DI
        code    OP_POP_SI

        ; 4. Patch JMP SP at the landing address. Its pre-image is three equal
        ;    characters, so that it lies right whichever of them the address
        ;    falls on; pick the character (below '?', which the loader
        ;    skips) whose XOR key is cheapest to reach from AX.
%assign best_steps 4
%assign p 21h
%rep PACK_FIRST - 21h
  plan_chain ax_val, (0FFh ^ p) | ((0E4h ^ p) << 8)
  %if plan_n < best_steps
    %assign best_steps plan_n
    %assign jmp_sp_char p
  %endif
  %assign p p + 1
%endrep
        load_ax (0FFh ^ jmp_sp_char) | ((0E4h ^ jmp_sp_char) << 8)
        ; The only write into the block. The final jump lies between this
        ; write and the patched bytes, so no CPU runs them from a stale
        ; prefetch queue.
        code    OP_XOR_MEM_AX, MODRM_BXDID8_AX, patch_disp ; XOR [BX+DI+d],AX
%assign carry 0                         ; XOR leaves CF = 0

        ; Pad to the final jump (INC DX keeps CF), then jump to the patch.
%if row != FINAL_LINE || col > FINAL_JUMP_COL
  %error "the printable stage does not fit into the block"
%endif
%assign spare_chars FINAL_JUMP_COL - col
%rep FINAL_JUMP_COL - col
        db      FILLER
%endrep
%assign col FINAL_JUMP_COL
        check_place
        taken_jump FINAL_JUMP_DISP
%assign col col + 2

; ---------------------------------------------------------------------------
; Data: the message, the JMP SP pre-image, the packed decoder, the fields.

        ; The message, its space, CR and LF shifted up by MESSAGE_SHIFT
%strlen message_chars MESSAGE_TEXT
%if message_chars + 2 != MESSAGE_LEN
  %error "MESSAGE_LEN in layout.inc does not match the message"
%endif
%assign i 1
%rep message_chars
  %substr c MESSAGE_TEXT i
  %if c < MESSAGE_SHIFT_LIMIT && c != ' '
    %error "message character below the shift limit"
  %endif
  %if c == ' '
        data_char c + MESSAGE_SHIFT
  %else
        data_char c
  %endif
  %assign i i + 1
%endrep
        data_char 13 + MESSAGE_SHIFT
        data_char 10 + MESSAGE_SHIFT
        assert_at JMP_SP_LINE, JMP_SP_COL
%rep 3
        data_char jmp_sp_char           ; FF E4 after the patch, from either end
%endrep

        ; The decoder's words, last word first, each from bit 0, six bits to
        ; a character, behind fillers that fill the room it leaves.
%assign pack_chars (DECODER_WORDS * 16 + PACK_BITS - 1) / PACK_BITS
%assign room (LINE_CHARS - col) + (6 - JMP_SP_LINE) * LINE_CHARS + CHECK_FIELD_COL
%if pack_chars > room
  %error "the packed decoder does not fit into the block"
%endif
%assign spare_pack_chars room - pack_chars
%rep spare_pack_chars
        data_char SKIPPED
%endrep
%assign acc 0
%assign bits 0
%assign i DECODER_WORDS - 1
%rep DECODER_WORDS
  %assign b 0
  %rep 16
    %assign acc acc | (((DECODER_WORD_%[i] >> b) & 1) << bits)
    %assign bits bits + 1
    %if bits == PACK_BITS
        data_char PACK_FIRST + acc
      %assign acc 0
      %assign bits 0
    %endif
    %assign b b + 1
  %endrep
  %assign i i - 1
%endrep
%if bits > 0
        data_char PACK_FIRST + acc
%endif

        assert_at BLOCK_LINES, CHECK_FIELD_COL
        db      '!!'                    ; check field, filled by the MLT writer
        assert_at BLOCK_LINES, SIZE_FIELD_COL
        db      '0000'                  ; size field, filled by the MLT writer
        assert_at BLOCK_LINES, SIZE_MARK_COL
        db      '<', 13, 10

        assert_at BLOCK_LINES + 1, 0    ; exactly seven lines
; Figures for the listing: characters spent on AX steps, characters of line
; 3 left before the final jump, and characters of the packed decoder's room
; left unused.
CHAIN_CHARS     equ     chars_used
SPARE_CHARS     equ     spare_chars
SPARE_PACK_CHARS equ    spare_pack_chars
