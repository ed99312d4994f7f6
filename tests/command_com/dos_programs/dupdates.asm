; Sets dates through duplicated handles, with the direction flag set, for
; the date recorder's test; run with C:\ current. Then closes handle 4,
; opens LEFT.TXT (which takes it) and ends by INT 20h with it open. Exit
; code 1 (by 4Ch) when a call it needs fails.
        org 100h
        std
        ; Created, duplicated (45h), the first handle closed: date 1 on the copy.
        mov ah, 3ch
        xor cx, cx
        mov dx, name_dup
        int 21h
        jc fail
        mov bx, ax
        mov ah, 45h
        int 21h
        jc fail
        mov di, ax
        mov ah, 3eh
        int 21h
        mov bx, di
        mov ax, 5701h
        mov dx, 1c71h
        mov cx, 0001h
        int 21h
        jc fail
        ; Another file forced onto that handle (46h): date 2 is the new file's.
        mov ah, 3ch
        xor cx, cx
        mov dx, name_force
        int 21h
        jc fail
        mov bx, ax
        mov cx, di
        mov ah, 46h
        int 21h
        jc fail
        mov ah, 3eh
        int 21h
        mov bx, di
        mov ax, 5701h
        mov dx, 1c72h
        mov cx, 0002h
        int 21h
        jc fail
        mov ah, 3eh
        int 21h
        ; Handle 4 given to a file left open at the end.
        cld
        mov bx, 4
        mov ah, 3eh
        int 21h
        mov ah, 3ch
        xor cx, cx
        mov dx, name_left
        int 21h
        jc fail
        cmp ax, 4
        jne fail
        int 20h
fail:   mov ax, 4c01h
        int 21h

name_dup   db 'DUP.TXT', 0
name_force db 'FORCE.TXT', 0
name_left  db 'LEFT.TXT', 0
