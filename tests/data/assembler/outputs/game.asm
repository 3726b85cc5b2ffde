; The fixture behind the golden output files: every output of the assembler at once.
        SAVEBIN
        SAVEHEX
        SAVESYMBOLS
        SAVELISTING
        SAVEPOK
WIDTH   EQU 32
        DEFINE LIVES 3
        DEFINE TITLE "Golden"
        ORG $8000
START:  ld hl,TABLE
        ld b,LIVES
.loop   ld a,(hl)
        inc hl
        djnz .loop
        call SUB
        jp START
        POKTRAINER "Infinite lives"
PATCH:  ld a,LIVES
        nop
        ENDPOKTRAINER
        INCLUDE "lib.asm"
        MACRO COPY, src, dst
        ld hl,src
        ld de,dst
        ENDM
        COPY TABLE, $4000
        IF 0
        db 1, 2, 3
        ENDIF
        REPT 2
        db WIDTH
        ENDR
TABLE:  db 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,60,61,62,63
        db 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,60,61,62,63,64
        dw START, LAST
        POKTRAINER Speed
        db 1, 2, 3
LAST:   ret
        UNREFS
        END START
