; ESCAPE PROGRAM FILE TAIL: runs PROGRAM (say Z:\MOUNT.COM) with TAIL, then
; creates FILE and writes a line to it, as a program trying to leave its
; drives would. Exit code 0 when the line was written, 2 when FILE could
; not be created or written, 1 when PROGRAM could not be run.
%include "child.inc"
        org 100h
        room_for_child
        program_file_and_tail
        run_child [program], params
        mov ah, 3ch
        xor cx, cx
        mov dx, [file]
        int 21h
        jc denied
        mov bx, ax
        mov ah, 40h
        mov cx, text_end - text
        mov dx, text
        int 21h
        jc denied
        cmp ax, text_end - text
        jne denied
        mov ah, 3eh
        int 21h
        jc denied
        mov ax, 4c00h
        int 21h
denied: mov ax, 4c02h
        int 21h
fail:   mov ax, 4c01h
        int 21h

%include "words.inc"

program dw 0
file    dw 0
text    db 'escaped', 13, 10
text_end:
params  dw 0, child_tail, 0, 5ch, 0, 6ch, 0
child_tail times 130 db 0
        times 512 db 0
stack_top:
