; FILL PROGRAM FILE TAIL: runs PROGRAM (say Z:\MOUNT.COM) with TAIL, then
; creates FILE and writes 32 KB to it at a time, 2047 times at most (about
; 64 MB), until a write fails or writes less. Prints the blocks whose write
; DOS took whole and the file's size in KB by then (a seek to its end), as
; "BLOCKS SIZE" and CR LF, and ends with exit code 0; 2 when FILE could not
; be created, 1 when PROGRAM could not be run.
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
        mov [handle], ax
        xor si, si              ; the blocks written whole
write:  cmp si, 2047
        je written
        mov ah, 40h
        mov bx, [handle]
        mov cx, 8000h
        xor dx, dx              ; whatever our segment holds
        int 21h
        jc written
        cmp ax, 8000h
        jne written
        inc si
        jmp write
written:
        mov ax, 4202h
        mov bx, [handle]
        xor cx, cx
        xor dx, dx
        int 21h
        jnc .sized
        xor ax, ax
        xor dx, dx
.sized: mov cl, 10              ; dx:ax / 1024
        shr ax, cl
        mov cl, 6
        shl dx, cl
        or ax, dx
        push ax
        mov ah, 3eh
        mov bx, [handle]
        int 21h
        mov ax, si
        call decimal
        mov dl, ' '
        mov ah, 02h
        int 21h
        pop ax
        call decimal
        mov dx, crlf
        mov ah, 09h
        int 21h
        mov ax, 4c00h
        int 21h
denied: mov ax, 4c02h
        int 21h
fail:   mov ax, 4c01h
        int 21h

; decimal: ax printed in decimal.
decimal:
        mov bx, 10
        xor cx, cx
.div:   xor dx, dx
        div bx
        push dx
        inc cx
        or ax, ax
        jnz .div
.put:   pop dx
        add dl, '0'
        mov ah, 02h
        int 21h
        loop .put
        ret

%include "words.inc"

program dw 0
file    dw 0
handle  dw 0
crlf    db 13, 10, '$'
params  dw 0, child_tail, 0, 5ch, 0, 6ch, 0
child_tail times 130 db 0
        times 512 db 0
stack_top:
