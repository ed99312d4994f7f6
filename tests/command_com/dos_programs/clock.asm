; Prints the DOS date and time (INT 21h 2Ah and 2Ch) as
; YYYY-MM-DD HH:MM:SS and ends with exit code 0.
        org 100h
        mov ah, 2ah
        int 21h
        mov [day], dl
        mov [month], dh
        mov ax, cx
        mov cx, 4
        mov di, line
        call digits
        mov al, [month]
        call two
        mov al, [day]
        call two
        mov ah, 2ch
        int 21h
        mov [minute], cl
        mov [second], dh
        mov al, ch
        call two
        mov al, [minute]
        call two
        mov al, [second]
        call two
        mov dx, line
        mov ah, 09h
        int 21h
        mov ax, 4c00h
        int 21h

; two: al as two digits at di + 1 (past the separator); di past them.
two:    inc di
        xor ah, ah
        mov cx, 2
; digits: ax as cx decimal digits at di; di past them.
digits: add di, cx
        push di
        mov bx, 10
.next:  xor dx, dx
        div bx
        add dl, '0'
        dec di
        mov [di], dl
        loop .next
        pop di
        ret

day     db 0
month   db 0
minute  db 0
second  db 0
line    db '0000-00-00 00:00:00', 13, 10, '$'
