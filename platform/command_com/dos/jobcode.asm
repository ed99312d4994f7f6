; JOBCODE PATH: writes the exit code of the program that ended last (INT 21h
; AH=4Dh) to the file PATH in decimal with CR LF, as ECHO n>PATH would, in
; one write; its own exit code is 0, or 1 when the file cannot be written
; (a file written in part is removed). Run right after a job's program, it
; reads the code that a tree of IF ERRORLEVEL lines would (DOSBox keeps one
; code for both), with no batch line read for it: DOSBox reads a batch file
; again for each line it runs and for each GOTO.
;
; Like WAITJOB.COM it is an .EXE in all but name that asks for no more
; memory than it needs, so that LOADHIGH puts it in upper memory, away from
; where the jobs' programs load. Inside, it is laid out as a .COM: CS, DS,
; ES and SS are its PSP's segment.
STACK_PARAGRAPHS equ 16
%include "high_exe.inc"

start:
    cld
    mov ah, 4Dh                 ; first, before any call of ours could end a child
    int 21h
    mov [code], al
    call cut_first_word         ; the path, in DX
    jc fail
    mov bp, dx                  ; the path, kept
    ; The code in decimal, no leading zeros, then CR LF.
    mov di, text
    mov al, [code]
    xor ah, ah
    mov bl, 100
    div bl                      ; AL hundreds, AH the rest
    mov bh, ah
    test al, al
    jz .tens
    add al, '0'
    stosb
.tens:
    mov al, bh
    xor ah, ah
    mov bl, 10
    div bl                      ; AL tens, AH units
    cmp di, text
    jne .put_tens               ; a hundreds digit: the tens always follow
    test al, al
    jz .units
.put_tens:
    add al, '0'
    stosb
.units:
    mov al, ah
    add al, '0'
    stosb
    mov ax, 0A0Dh
    stosw
    mov dx, bp
    mov ah, 3Ch
    xor cx, cx
    int 21h
    jc fail
    mov bx, ax
    mov cx, di
    sub cx, text
    mov dx, text
    mov ah, 40h
    int 21h
    jc .short
    cmp ax, cx
    jne .short
    mov ah, 3Eh
    int 21h
    jc .gone
    mov ax, 4C00h
    int 21h
.short:                         ; part of a number is another number: none
    mov ah, 3Eh
    int 21h
.gone:
    mov dx, bp
    mov ah, 41h
    int 21h
fail:
    mov ax, 4C01h
    int 21h

%include "tail.inc"

code        db 0
text        times 5 db 0

image_size equ $ - start
