; Creates PARENT.TXT not to be inherited, runs C:\SETDATES.COM as its
; child (which opens files under the same handle numbers), then sets a date
; on its own file. Exit
; code 1 when a call it needs fails.
%include "child.inc"
        org 100h
        room_for_child
        mov ax, 6c00h           ; not inherited: the child gets its number
        mov bx, 0082h
        xor cx, cx
        mov dx, 12h
        mov si, own_name
        int 21h
        jc fail
        mov [handle], ax
        run_child child, params
        mov bx, [handle]
        mov ax, 5701h
        mov dx, 1c70h
        mov cx, 0008h
        int 21h
        mov ah, 3eh
        int 21h
        mov ax, 4c00h
        int 21h
fail:   mov ax, 4c01h
        int 21h

own_name db 'parent.txt', 0
child   db 'C:\SETDATES.COM', 0
tail    db 0, 13
handle  dw 0
params  dw 0, tail, 0, 5ch, 0, 6ch, 0
        times 512 db 0
stack_top:
