; STARTS FILE [MARKER]: counts its own starts, one S appended to FILE each.
; With MARKER it then deletes that file (as a program could delete the
; start marker of its batch file) and never ends. Exit code 1 when FILE
; cannot be written.
        org 100h
        call first_word
        mov [file], dx
        call word_at
        mov [marker], dx
        mov ax, 3d02h
        mov dx, [file]
        int 21h
        jnc opened
        mov ah, 3ch
        xor cx, cx
        mov dx, [file]
        int 21h
        jc fail
opened: mov bx, ax
        mov ax, 4202h
        xor cx, cx
        xor dx, dx
        int 21h
        jc fail
        mov ah, 40h
        mov cx, 1
        mov dx, letter
        int 21h
        jc fail
        mov ah, 3eh
        int 21h
        mov si, [marker]
        cmp byte [si], 0
        je done
        mov ah, 41h
        mov dx, si
        int 21h
forever: jmp forever
done:   mov ax, 4c00h
        int 21h
fail:   mov ax, 4c01h
        int 21h

%include "words.inc"

file    dw 0
marker  dw 0
letter  db 'S'
