; Creates and closes TICKS.TXT, then waits 36 ticks of the BIOS clock
; (0040:006Ch, about 2 s) and ends with exit code 0: it ends only while the
; clock runs. Exit code 1 when the file cannot be made.
        org 100h
        mov ah, 3ch
        xor cx, cx
        mov dx, name
        int 21h
        jc fail
        mov bx, ax
        mov ah, 3eh
        int 21h
        mov ax, 40h
        mov es, ax
        mov bx, [es:6ch]
.wait:  mov ax, [es:6ch]
        sub ax, bx
        cmp ax, 36
        jb .wait
        mov ax, 4c00h
        int 21h
fail:   mov ax, 4c01h
        int 21h

name    db 'TICKS.TXT', 0
