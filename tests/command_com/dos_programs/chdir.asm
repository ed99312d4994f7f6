; CHDIR PATH: makes PATH the current directory of its drive (INT 21h 3Bh),
; as a program may before it ends. Exit code 1 when it cannot.
        org 100h
        call first_word
        mov ah, 3bh
        int 21h
        jc fail
        mov ax, 4c00h
        int 21h
fail:   mov ax, 4c01h
        int 21h

%include "words.inc"
