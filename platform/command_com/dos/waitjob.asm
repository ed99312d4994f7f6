; WAITJOB PATH: waits for the next job of a DOSBox session kept between
; programs. PATH names a FIFO on the host; reading it blocks DOSBox until
; the host writes one message of five bytes: 'J' and the BIOS tick count
; since midnight (a little-endian double word), or anything else to end.
; On 'J' the tick count goes to 0040:006Ch, as the clock stood still while
; DOSBox waited, and the exit code is 0; otherwise it is 1.
bits 16
cpu 8086
org 100h

start:
    cld
    call first_word             ; the path
    jc fail
    mov dx, si
.name:
    jcxz .ends
    lodsb
    dec cx
    cmp al, ' '
    je .cut
    cmp al, 9
    je .cut
    cmp al, 13
    je .cut
    jmp .name
.ends:
    inc si                      ; no separator after the last character
.cut:
    mov byte [si - 1], 0
    mov ax, 3D00h
    int 21h
    jc fail
    mov bx, ax
    mov ah, 3Fh
    mov cx, 5
    mov dx, message
    int 21h
    pushf
    push ax
    mov ah, 3Eh
    int 21h
    pop ax
    popf
    jc fail
    cmp ax, 5
    jne fail
    cmp byte [message], 'J'
    jne fail
    xor ax, ax
    mov es, ax
    mov ax, [message + 1]
    mov dx, [message + 3]
    cli
    mov [es:46Ch], ax
    mov [es:46Eh], dx
    mov byte [es:470h], 0       ; no midnight passed meanwhile
    sti
    mov ax, 4C00h
    int 21h
fail:
    mov ax, 4C01h
    int 21h

%include "tail.inc"

message     times 5 db 0
