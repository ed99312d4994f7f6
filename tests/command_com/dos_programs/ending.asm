; ENDING HOW [CODE]: ends the way HOW names, CODE in decimal: I (INT 20h),
; R (a near return to the INT 20h at the start of its PSP), X CODE (INT 21h
; AH=4Ch), T CODE (INT 21h AH=31h: resident, keeping its PSP and code).
        org 100h
        mov si, 81h
skip:   lodsb
        cmp al, ' '
        je skip
        mov [how], al
        call decimal
        mov al, [how]
        cmp al, 'I'
        jne not_int
        int 20h
not_int:
        cmp al, 'R'
        jne not_ret
        ret                     ; to the word 0 DOS left on the stack: PSP:0000
not_ret:
        cmp al, 'T'
        jne not_tsr
        mov al, bl
        mov ah, 31h
        mov dx, (last - $$ + 100h + 15) / 16
        int 21h
not_tsr:
        mov al, bl
        mov ah, 4ch
        int 21h
how     db 0
last:

%include "number.inc"
