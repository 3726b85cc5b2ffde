; A tape loader of its own, as games carry them: the 48K ROM's LD-BYTES routine written out again
; to run from RAM, so that it samples the EAR bit at other addresses than the ROM's. Called from
; BASIC (RANDOMIZE USR 32768) it loads one data block of BLOCK_LENGTH bytes to BLOCK_START,
; leaves 1 at RESULT when the block loaded with a good checksum, else 0, and DONE at RESULT + 1.
;
; Assembled by the tape tests with pasmo: pasmo custom-loader.asm custom-loader.bin

BLOCK_START     equ $C000
BLOCK_LENGTH    equ 512
RESULT          equ $9000
DONE            equ $55
BORDCR          equ $5C48

                org $8000

start:          ld ix,BLOCK_START
                ld de,BLOCK_LENGTH
                ld a,$FF                ; data block
                scf                     ; load, not verify
                call ld_bytes
                ld a,0
                rla                     ; carry: loaded
                ld (RESULT),a
                ld a,DONE
                ld (RESULT+1),a
                ret

; IX the destination, DE the length, A the flag byte, carry set to load.
ld_bytes:       inc d
                ex af,af'
                dec d
                di
                ld a,$0F
                out ($FE),a
                ld hl,ld_return
                push hl
                in a,($FE)
                rra
                and $20
                or $02
                ld c,a
                cp a
ld_break:       ret nz
ld_start:       call ld_edge_1
                jr nc,ld_break
                ld hl,$0415
ld_wait:        djnz ld_wait
                dec hl
                ld a,h
                or l
                jr nz,ld_wait
                call ld_edge_2
                jr nc,ld_break
ld_leader:      ld b,$9C
                call ld_edge_2
                jr nc,ld_break
                ld a,$C6
                cp b
                jr nc,ld_start
                inc h
                jr nz,ld_leader
ld_sync:        ld b,$C9
                call ld_edge_1
                jr nc,ld_break
                ld a,b
                cp $D4
                jr nc,ld_sync
                call ld_edge_1
                ret nc
                ld a,c
                xor $03
                ld c,a
                ld h,$00
                ld b,$B0
                jr ld_marker
ld_loop:        ex af,af'
                jr nz,ld_flag
                jr nc,ld_verify
                ld (ix+0),l
                jr ld_next
ld_flag:        rl c
                xor l
                ret nz
                ld a,c
                rra
                ld c,a
                inc de
                jr ld_dec
ld_verify:      ld a,(ix+0)
                xor l
                ret nz
ld_next:        inc ix
ld_dec:         dec de
                ex af,af'
                ld b,$B2
ld_marker:      ld l,$01
ld_8_bits:      call ld_edge_2
                ret nc
                ld a,$CB
                cp b
                rl l
                ld b,$B0
                jp nc,ld_8_bits
                ld a,h
                xor l
                ld h,a
                ld a,d
                or e
                jr nz,ld_loop
                ld a,h
                cp $01
                ret

; Two edges, then one edge: B counts the samples, carry set when an edge came in time.
ld_edge_2:      call ld_edge_1
                ret nc
ld_edge_1:      ld a,$16
ld_delay:       dec a
                jr nz,ld_delay
                and a
ld_sample:      inc b
                ret z
                ld a,$7F
                in a,($FE)
                rra
                ret nc
                xor c
                and $20
                jr z,ld_sample
                ld a,c
                cpl
                ld c,a
                and $07
                or $08
                out ($FE),a
                scf
                ret

; The border back to its colour, interrupts on again.
ld_return:      push af
                ld a,(BORDCR)
                and $38
                rrca
                rrca
                rrca
                out ($FE),a
                pop af
                ei
                ret
