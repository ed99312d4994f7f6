; Writes 512 KB of x to its standard output, in 32 KB writes, and ends with
; exit code 0: output that fills a small TMPDIR.
        org 100h
        mov di, buffer
        mov cx, 32768
        mov al, 'x'
        rep stosb
        mov si, 16
again:  mov ah, 40h
        mov bx, 1
        mov cx, 32768
        mov dx, buffer
        int 21h
        dec si
        jnz again
        mov ax, 4c00h
        int 21h
buffer:
