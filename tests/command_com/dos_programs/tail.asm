; Prints its command tail between brackets, byte for byte.
        org 100h
        mov dx, open
        mov cx, 1
        call put
        mov dx, 81h
        xor cx, cx
        mov cl, [80h]
        call put
        mov dx, close
        mov cx, 3
        call put
        mov ax, 4c00h
        int 21h
put:    mov ah, 40h
        mov bx, 1
        int 21h
        ret
open    db '['
close   db ']', 13, 10
