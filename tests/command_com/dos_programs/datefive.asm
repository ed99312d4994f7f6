; Gives handle 5, which it inherited, the date 1994-03-15 04:00:00; exit
; code 1 when DOS refuses.
        org 100h
        mov bx, 5
        mov ax, 5701h
        mov dx, (14 << 9) | (3 << 5) | 15
        mov cx, 4 << 11
        int 21h
        jc fail
        mov ax, 4c00h
        int 21h
fail:   mov ax, 4c01h
        int 21h
