; Sets dates and then renames, for the date recorder's test: A.TXT gets
; date 1 and becomes B.TXT; SUB\C.TXT gets date 2 and its folder SUB
; becomes MOVED. Exit code 1 when a call fails.
%include "dates.inc"
        org 100h
        make_dated name_a, 1c21h, 0001h
        mov ah, 56h
        mov dx, name_a
        mov di, name_b
        int 21h
        jc fail
        mov ah, 39h
        mov dx, name_sub
        int 21h
        jc fail
        make_dated name_c, 1c22h, 0002h
        mov ah, 56h
        mov dx, name_sub
        mov di, name_moved
        int 21h
        jc fail
        mov ax, 4c00h
        int 21h
fail:   mov ax, 4c01h
        int 21h

name_a     db 'A.TXT', 0
name_b     db 'B.TXT', 0
name_sub   db 'SUB', 0
name_c     db 'SUB\C.TXT', 0
name_moved db 'MOVED', 0
