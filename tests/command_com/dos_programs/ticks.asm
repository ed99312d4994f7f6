; TICKS: waits on the BIOS clock (0040:006Ch) for 18 ticks, about a
; second, then prints "waited" and CR LF; exit code 0.
        org 100h
        sti
        xor ax, ax
        mov es, ax
        mov bx, [es:46ch]
again:  mov ax, [es:46ch]
        sub ax, bx
        cmp ax, 18
        jb again
        mov dx, text
        mov ah, 09h
        int 21h
        mov ax, 4c00h
        int 21h

text    db 'waited', 13, 10, '$'
