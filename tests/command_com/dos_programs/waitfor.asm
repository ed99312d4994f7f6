; WAITFOR FILE STOP: creates FILE holding one line, then opens STOP again
; and again while it is there and ends with exit code 0 once it is gone: a
; run during which other processes change the drive. Exit code 1 when FILE
; cannot be created.
        org 100h
        call first_word
        mov bp, dx              ; FILE
        call word_at
        mov di, dx              ; STOP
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
        mov ah, 3eh
        int 21h
still:  mov dx, di
        mov ax, 3d00h
        int 21h
        jc gone
        mov bx, ax
        mov ah, 3eh
        int 21h
        jmp still
gone:   mov ax, 4c00h
        int 21h
fail:   mov ax, 4c01h
        int 21h
text    db 'written by DOS', 13, 10
text_end:

%include "words.inc"
