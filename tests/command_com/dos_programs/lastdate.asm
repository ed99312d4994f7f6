; Sets a date (3) on handle 4, which it never opened: a program before it
; may have ended with a file on that handle. Exit code 0.
        org 100h
        mov bx, 4
        mov ax, 5701h
        mov dx, 1c73h
        mov cx, 0003h
        int 21h
        mov ax, 4c00h
        int 21h
