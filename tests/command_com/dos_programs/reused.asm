; Sets dates on files it then deletes, and reuses their names, for the date
; recorder's test: A.TXT gets date 1 and is deleted, B.TXT (no date) is
; renamed A.TXT; C.TXT gets date 2, is deleted and created again. Neither
; A.TXT nor C.TXT keeps a date. Exit code 1 when a call fails.
%include "dates.inc"
        org 100h
        make_dated name_a, 1c21h, 0001h
        mov ah, 41h
        mov dx, name_a
        int 21h
        jc fail
        make_dated name_b, 0, 0
        mov ah, 56h
        mov dx, name_b
        mov di, name_a
        int 21h
        jc fail
        make_dated name_c, 1c22h, 0002h
        mov ah, 41h
        mov dx, name_c
        int 21h
        jc fail
        make_dated name_c, 0, 0
        mov ax, 4c00h
        int 21h
fail:   mov ax, 4c01h
        int 21h

name_a  db 'A.TXT', 0
name_b  db 'B.TXT', 0
name_c  db 'C.TXT', 0
