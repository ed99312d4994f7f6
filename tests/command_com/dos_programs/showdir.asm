; Prints each file of the current directory (INT 21h 4Eh and 4Fh on *.*)
; as NAME=CONTENT, one a line (up to 512 bytes of content each). Exit
; code 1 when a file it found cannot be opened.
        org 100h
        mov ah, 4eh
        xor cx, cx
        mov dx, pattern
        int 21h
        jc done
found:  mov si, 9eh             ; the name in the DTA (at 80h)
        mov di, si
.len:   lodsb
        or al, al
        jnz .len
        mov cx, si
        sub cx, di
        dec cx
        mov dx, di
        call put
        mov dx, equals
        mov cx, 1
        call put
        mov ax, 3d00h
        mov dx, 9eh
        int 21h
        jc fail
        mov bx, ax
        mov ah, 3fh
        mov cx, 512
        mov dx, buffer
        int 21h
        jc fail
        mov cx, ax
        mov ah, 3eh
        int 21h
        mov dx, buffer
        call put
        mov dx, crlf
        mov cx, 2
        call put
        mov ah, 4fh
        int 21h
        jnc found
done:   mov ax, 4c00h
        int 21h
fail:   mov ax, 4c01h
        int 21h

put:    mov ah, 40h
        mov bx, 1
        int 21h
        ret

pattern db '*.*', 0
equals  db '='
crlf    db 13, 10
buffer:
