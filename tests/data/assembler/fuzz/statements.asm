ld a,(ix+5)
ld (iy-128),b
ld hl,label+2
ld (label),a
ld sp,hl
ld a,i
ld ixh,5
add a,(hl)
adc hl,bc
sbc a,$ff
and %1010
cp 'A'
inc (ix+1)
dec de
ex af,af'
ex (sp),ix
exx
jp (hl)
jp nz,label
jr $+2
djnz $
call pe,label
ret c
rst 38h
im 2
push iy
pop af
in a,(254)
in f,(c)
out (c),0
rlc (ix+3),b
sla b
sll a
bit 7,(hl)
res 0,(iy+2)
set 3,a
defb 1,2,"text",0
defw label,$,-1
defs 4,0xe5
nop
halt
ldir
otdr
