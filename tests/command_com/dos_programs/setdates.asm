; Sets dates on files opened each way DOS has, for the date recorder's
; test; run with C:\SUB current. Exit code 1 when a call it needs fails.
        org 100h
        ; Created by a relative name: date 1.
        mov ah, 3ch
        xor cx, cx
        mov dx, name_rel
        int 21h
        jc fail
        mov bx, ax
        mov dx, 1c61h
        mov cx, 0001h
        call set_close
        ; Created new, with the drive and a relative name: date 2.
        mov ah, 5bh
        xor cx, cx
        mov dx, name_new
        int 21h
        jc fail
        mov bx, ax
        mov dx, 1c62h
        mov cx, 0002h
        call set_close
        ; Extended open, created, from the root: dates 3 and 4.
        mov ax, 6c00h
        mov bx, 2
        xor cx, cx
        mov dx, 12h
        mov si, name_abs
        int 21h
        jc fail
        mov bx, ax
        mov ax, 5701h
        mov dx, 1c63h
        mov cx, 0003h
        int 21h
        mov dx, 1c64h
        mov cx, 0004h
        call set_close
        ; Opened again: date 5; then once more on the closed handle, and
        ; on standard output, which it never opened: not recorded.
        mov ax, 3d02h
        mov dx, name_rel
        int 21h
        jc fail
        mov bx, ax
        push bx
        mov dx, 1c65h
        mov cx, 0005h
        call set_close
        pop bx
        mov ax, 5701h
        mov dx, 1c66h
        mov cx, 0006h
        int 21h
        mov bx, 1
        mov ax, 5701h
        mov dx, 1c67h
        mov cx, 0007h
        int 21h
        mov ax, 4c00h
        int 21h
fail:   mov ax, 4c01h
        int 21h

set_close:
        mov ax, 5701h
        int 21h
        mov ah, 3eh
        int 21h
        ret

name_rel db 'rel.txt', 0
name_new db 'c:New.TXT', 0
name_abs db '/ABS.TXT', 0
