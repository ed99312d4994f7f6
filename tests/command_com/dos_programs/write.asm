; Creates each file named in its command tail, holding one line.
; Exit code 1 when one cannot be created.
        org 100h
        mov si, 81h
        xor bx, bx
        mov bl, [80h]
        mov byte [si + bx], 0   ; the tail ends in CR: make it the end
skip:   lodsb
        cmp al, ' '
        je skip
        or al, al
        jz ok
        lea dx, [si - 1]        ; a name starts here
scan:   lodsb
        cmp al, ' '
        je cut
        or al, al
        jnz scan
cut:    mov [si - 1], byte 0
        push ax
        mov ah, 3ch
        xor cx, cx
        int 21h
        jc fail
        mov bx, ax
        mov ah, 40h
        mov cx, text_end - text
        mov dx, text
        int 21h
        mov ah, 3eh
        int 21h
        pop ax
        or al, al
        jnz skip
ok:     mov ax, 4c00h
        int 21h
fail:   mov ax, 4c01h
        int 21h
text    db 'written by DOS', 13, 10
text_end:
