; TAMPER OPS: does to a kept session's own files what a careless or hostile
; program could, op by op: "FROM TO" copies the file FROM over TO (created
; or truncated; a FIFO is written to), "/D NAME" deletes the file NAME and
; makes a directory of that name. Exit code 0; 1 when an op fails.
        org 100h
        call first_word
next:   mov bx, dx
        cmp byte [bx], 0
        je done
        cmp word [bx], '/D'
        je makedir
        mov [source], dx
        call word_at
        mov [target], dx
        push si
        call copy
        pop si
        jc fail
        call word_at
        jmp next
makedir:
        call word_at
        push si
        mov ah, 41h
        int 21h                 ; whether it was there or not
        mov ah, 39h
        int 21h
        pop si
        jc fail
        call word_at
        jmp next
done:   mov ax, 4c00h
        int 21h
fail:   mov ax, 4c01h
        int 21h

; copy: [source] over [target]; CF on a failure.
copy:   mov ax, 3d00h
        mov dx, [source]
        int 21h
        jc .out
        mov [src], ax
        mov ah, 3ch
        xor cx, cx
        mov dx, [target]
        int 21h
        jc .out
        mov [dst], ax
.more:  mov ah, 3fh
        mov bx, [src]
        mov cx, 512
        mov dx, buffer
        int 21h
        jc .out
        or ax, ax
        jz .close
        mov cx, ax
        mov ah, 40h
        mov bx, [dst]
        mov dx, buffer
        int 21h
        jc .out
        jmp .more
.close: mov ah, 3eh
        mov bx, [dst]
        int 21h
        mov ah, 3eh
        mov bx, [src]
        int 21h
        clc
.out:   ret

%include "words.inc"

source  dw 0
target  dw 0
src     dw 0
dst     dw 0
buffer  times 512 db 0
