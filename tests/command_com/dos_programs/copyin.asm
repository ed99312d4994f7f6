; Copies its standard input to its standard output.
        org 100h
again:  mov ah, 3fh
        xor bx, bx
        mov cx, 512
        mov dx, buffer
        int 21h
        jc done
        or ax, ax
        jz done
        mov cx, ax
        mov ah, 40h
        mov bx, 1
        int 21h
        jmp again
done:   mov ax, 4c00h
        int 21h
buffer:
