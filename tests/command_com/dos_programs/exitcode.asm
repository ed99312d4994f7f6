; Ends with the exit code written in decimal in its command tail.
        org 100h
        mov si, 81h
        xor bx, bx
next:   lodsb
        cmp al, ' '
        je next
        cmp al, '0'
        jb done
        cmp al, '9'
        ja done
        sub al, '0'
        xchg ax, bx             ; bl = digit, al = value so far
        mov cl, 10
        mul cl
        add al, bl
        xchg ax, bx
        xor bh, bh
        jmp next
done:   mov al, bl
        mov ah, 4ch
        int 21h
