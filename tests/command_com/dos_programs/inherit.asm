; Creates INHERIT.TXT (handle 5, inherited by a child) and runs
; C:\BIN\DATEFIVE.COM, which gives handle 5 a date; then closes it. Exit
; code 1 when a call fails, else the child's.
%include "child.inc"
        org 100h
        room_for_child
        mov ah, 3ch
        xor cx, cx
        mov dx, own_name
        int 21h
        jc fail
        cmp ax, 5
        jne fail
        run_child child, params
        mov ah, 4dh
        int 21h
        push ax
        mov bx, 5
        mov ah, 3eh
        int 21h
        pop ax
        mov ah, 4ch
        int 21h
fail:   mov ax, 4c01h
        int 21h

own_name db 'INHERIT.TXT', 0
child    db 'C:\BIN\DATEFIVE.COM', 0
tail     db 0, 13
params   dw 0, tail, 0, 5ch, 0, 6ch, 0
         times 512 db 0
stack_top:
