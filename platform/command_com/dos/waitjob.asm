; WAITJOB PATH DRIVES: waits for the next job of a DOSBox session kept
; between programs. PATH names a FIFO on the host; reading it blocks DOSBox
; until the host writes one message of five bytes: 'J' and the BIOS tick
; count since midnight (a little-endian double word), or anything else to
; end. On 'J' the tick count goes to 0040:006Ch, as the clock stood still
; while DOSBox waited, DOSBox's cache of each drive whose letter is in
; DRIVES is emptied (Z:\RESCAN.COM on it: the host may have changed its
; files), and the exit code is 0; otherwise it is 1.
;
; It is an .EXE in all but name (DOS goes by the MZ signature) that asks
; for no more memory than it needs, so that LOADHIGH puts it in upper
; memory: loaded where the jobs' programs load, its bytes and theirs would
; overwrite each other's at every turn, and DOSBox's dynamic core, taking
; that for self-modifying code, would run those addresses instruction by
; instruction from then on. Inside, it is laid out as a .COM: CS, DS, ES
; and SS are its PSP's segment.
STACK_PARAGRAPHS equ 32
%include "high_exe.inc"

start:
    cld
    call cut_first_word         ; the path, in DX
    jc fail
    mov [drives], si
    mov [drives_left], cx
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
    push cs
    pop es
    call rescan_drives
    mov ax, 4C00h
    int 21h
fail:
    mov ax, 4C01h
    int 21h

; RESCAN.COM is a program too, loaded where the jobs' programs load unless
; that memory is taken: it is held meanwhile, so that RESCAN goes to upper
; memory beside us. Without room there, it runs where it always would.
rescan_drives:
    mov ah, 19h
    int 21h
    mov [home_drive], al
    mov word [held], 0
    mov ah, 48h
    mov bx, 0FFFFh
    int 21h                     ; fails: BX is the largest block
    cmp bx, 1000h
    jb .each                    ; under 64 KB: no program area to keep
    mov ah, 48h
    int 21h
    jc .each
    mov [held], ax
.each:
    mov si, [drives]
    mov cx, [drives_left]
.next:
    jcxz .done
    lodsb
    dec cx
    cmp al, 'A'
    jb .next
    cmp al, 'Z'
    ja .next
    push si
    push cx
    mov dl, al
    sub dl, 'A'
    mov ah, 0Eh
    int 21h
    call exec_rescan
    jnc .scanned
    call let_go
    call exec_rescan
.scanned:
    pop cx
    pop si
    jmp .next
.done:
    mov dl, [home_drive]
    mov ah, 0Eh
    int 21h
; let_go: the held memory freed.
let_go:
    cmp word [held], 0
    je .none
    mov es, [held]
    mov ah, 49h
    int 21h
    push cs
    pop es
    mov word [held], 0
.none:
    ret

; exec_rescan: EXEC (4B00h) of Z:\RESCAN.COM; CF when it could not run.
exec_rescan:
    mov [params + 4], cs
    mov [params + 8], cs
    mov [params + 12], cs
    mov [saved_sp], sp
    mov ax, 4B00h
    mov dx, rescan_name
    mov bx, params
    int 21h
    mov bx, cs                  ; EXEC may not keep them
    mov ds, bx
    mov es, bx
    cli
    mov ss, bx
    mov sp, [saved_sp]
    sti
    ret

%include "tail.inc"

message     times 5 db 0
drives      dw 0
drives_left dw 0
home_drive  db 0
held        dw 0
saved_sp    dw 0
rescan_name db 'Z:\RESCAN.COM', 0
empty_tail  db 0, 13
params      dw 0, empty_tail, 0, 5Ch, 0, 6Ch, 0

image_size equ $ - start
