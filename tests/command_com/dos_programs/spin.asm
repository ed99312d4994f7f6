; SPIN: CPU-bound work, 2048 x 65536 steps of x = 5x + 13849 (mod 2^16)
; from x = 0 and s = rol(s, 1) + x from s = 0; s printed as four hex
; digits and CR LF; exit code 0.
        org 100h
        xor ax, ax              ; x
        xor bx, bx              ; the sum
        mov si, 2048
outer:  xor cx, cx              ; 65536 steps
inner:  mov dx, ax
        shl ax, 1
        shl ax, 1
        add ax, dx
        add ax, 13849
        rol bx, 1
        add bx, ax
        loop inner
        dec si
        jnz outer
        mov di, line
        mov cx, 4
digit:  rol bx, 1
        rol bx, 1
        rol bx, 1
        rol bx, 1
        mov al, bl
        and al, 0fh
        add al, '0'
        cmp al, '9'
        jbe .put
        add al, 'A' - '0' - 10
.put:   mov [di], al
        inc di
        loop digit
        mov dx, line
        mov ah, 09h
        int 21h
        mov ax, 4c00h
        int 21h

line    db '0000', 13, 10, '$'
