; Opens 40 files at once, F00.TXT to F39.TXT, and while all are open gives
; file n the date 1994-01-01 10:n:00, then closes them, for the
; date recorder's test. Exit code 1 when a call fails.
COUNT   equ 40
        org 100h
        mov sp, stack_top
        mov ah, 4ah             ; room for the larger handle table
        mov bx, 4096 / 16
        int 21h
        jc fail
        mov ah, 67h
        mov bx, COUNT + 10
        int 21h
        jc fail
        xor si, si
.create:
        mov ax, si
        mov bl, 10
        div bl
        add ax, '00'
        mov [name + 1], ax
        mov ah, 3ch
        xor cx, cx
        mov dx, name
        int 21h
        jc fail
        mov bx, si
        shl bx, 1
        mov [handles + bx], ax
        inc si
        cmp si, COUNT
        jb .create
        xor si, si
.date:
        mov bx, si
        shl bx, 1
        mov bx, [handles + bx]
        mov dx, (14 << 9) | (1 << 5) | 1
        mov ax, si              ; the minute
        mov cl, 5
        shl ax, cl
        or ax, 10 << 11
        mov cx, ax
        mov ax, 5701h
        int 21h
        jc fail
        inc si
        cmp si, COUNT
        jb .date
        xor si, si
.close:
        mov bx, si
        shl bx, 1
        mov bx, [handles + bx]
        mov ah, 3eh
        int 21h
        jc fail
        inc si
        cmp si, COUNT
        jb .close
        mov ax, 4c00h
        int 21h
fail:   mov ax, 4c01h
        int 21h

name    db 'F00.TXT', 0
handles times COUNT dw 0
        times 512 db 0
stack_top:
