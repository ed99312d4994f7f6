; Ends with the exit code written in decimal in its command tail.
        org 100h
        mov si, 81h
        call decimal
        mov al, bl
        mov ah, 4ch
        int 21h

%include "number.inc"
