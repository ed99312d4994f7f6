; BACKUP FILE KEPT: renames FILE to KEPT (INT 21h 56h), as an installer
; keeps the file it replaces, then creates FILE anew holding one line.
; Exit code 1 when a call fails.
        org 100h
        call first_word
        mov bp, dx              ; FILE
        call word_at
        mov di, dx              ; KEPT, in es:di
        mov dx, bp
        mov ah, 56h
        int 21h
        jc fail
        mov dx, bp
        mov ah, 3ch
        xor cx, cx
        int 21h
        jc fail
        mov bx, ax
        mov ah, 40h
        mov cx, text_end - text
        mov dx, text
        int 21h
        jc fail
        mov ah, 3eh
        int 21h
        mov ax, 4c00h
        int 21h
fail:   mov ax, 4c01h
        int 21h
text    db 'the new one', 13, 10
text_end:

%include "words.inc"
