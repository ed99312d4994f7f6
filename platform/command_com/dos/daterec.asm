; DATEREC LOGFILE: stays resident and records, for the DOS programs run
; after it, each date they set on a file (INT 21h function 5701h), because
; DOSBox accepts that call and keeps no date. LOGFILE (a full DOS path) is
; created empty; each date set is appended to it as one line:
;   DDDD TTTT PATH<CR><LF>
; the DOS date and time words in four upper-case hex digits each, and the
; file's path as the program named it when it opened or created it (3Ch,
; 3Dh, 5Bh, 6Ch), made full with the drive and the directory that were
; current then, each '/' written '\': "C:\TQ\TQ.EXE". A handle is known
; by the program that opened it (its PSP) until it is closed or that
; program ends; SLOTS files can be known at once. A date set on a handle
; not known, or on a file whose name is longer than NAME_SIZE, is not
; recorded. A handle duplicated (45h, 46h) names its file too; a program
; that ends by INT 20h or 21h/00h or 4Ch forgets its handles. Every call
; goes on to DOS unchanged; our own calls go to DOS's handlers directly,
; never through INT 21h.
bits 16
cpu 8086
org 100h

SLOTS       equ 32              ; files open at once, in all programs
PATH_SIZE   equ 200             ; "D:\", 64 of directory, "\", 128 of name
SLOT_SIZE   equ 4 + PATH_SIZE   ; the PSP, the handle, the path (empty: free)
NAME_SIZE   equ 128
LOG_SIZE    equ 128

start:
    jmp install

old21       dd 0
old20       dd 0
log_path    times LOG_SIZE db 0
name        times NAME_SIZE + 1 db 0
cur_dir     times 64 db 0
line        times 10 + PATH_SIZE + 2 db 0
hex_digits  db '0123456789ABCDEF'
slots       times SLOTS * SLOT_SIZE db 0

; DOS itself, called as INT 21h would call it.
%macro dos 0
    pushf
    call far [cs:old21]
%endmacro

; The caller's registers, kept while we work; the strings go forward
; whatever direction the caller left (its flags are put back around us).
%macro save_registers 0
    cld
    push bp
    push ax
    push bx
    push cx
    push dx
    push si
    push di
    push ds
    push es
%endmacro
%macro restore_registers 0
    pop es
    pop ds
    pop di
    pop si
    pop dx
    pop cx
    pop bx
    pop ax
    pop bp
%endmacro

handler:
    cmp ah, 3Ch
    je opens
    cmp ah, 3Dh
    je opens
    cmp ah, 5Bh
    je opens
    cmp ah, 6Ch
    je opens
    cmp ax, 5701h
    je sets_date
    cmp ah, 3Eh
    je closes
    cmp ah, 45h
    je dups
    cmp ah, 46h
    je forces
    cmp ah, 4Ch
    je ends
    or ah, ah
    jz ends
    jmp far [cs:old21]

; DOS closes an ending program's files without 3Eh: its slots are freed.
ends:
    call forget_program
    jmp far [cs:old21]

; INT 20h ends a program too (a .COM that returns ends there).
ends20:
    call forget_program
    jmp far [cs:old20]

; 45h: the new handle (AX) names the file of BX.
dups:
    dos
    jc .done
    pushf
    call copy_slot
    popf
.done:
    retf 2

; 46h: CX names the file of BX now (DOS closed what it named).
forces:
    dos
    jc .done
    pushf
    push ax
    mov ax, cx
    call copy_slot
    pop ax
    popf
.done:
    retf 2

; Handle AX gets the path of handle BX of the running program: AX's old
; slot is stale, and BX's path is copied into one for AX when it has one.
copy_slot:
    save_registers
    cmp ax, bx
    je .out
    push cs
    pop ds
    push cs
    pop es
    call find_slot
    mov si, di
    pushf                       ; CF: BX has no path
    mov bx, ax
    call find_slot
    jc .no_old
    mov byte [di], 0
.no_old:
    popf
    jc .out
    call take_slot
    jc .out                     ; every slot taken: not recorded
    mov cx, PATH_SIZE
    rep movsb
.out:
    restore_registers
    ret

; The call, then, when it gave a handle, the handle's full path. The flags
; DOS returned go back to the caller (retf 2 drops the caller's own).
opens:
    push si
    cmp ah, 6Ch
    je .extended
    mov si, dx                  ; the name: DS:DX, or DS:SI for 6Ch
.extended:
    dos
    jc .done
    pushf
    call remember
    popf
.done:
    pop si
    retf 2

sets_date:
    dos
    jc .done
    pushf
    call record
    popf
.done:
    retf 2

closes:
    dos
    jc .done
    pushf
    push di
    call find_slot
    jc .none
    mov byte [cs:di], 0
.none:
    pop di
    popf
.done:
    retf 2

; DI: the path in the slot of handle BX of the running program; CF when
; it has none. A handle is a program's own: a child run by EXEC has
; handles of the same numbers.
find_slot:
    push ax
    push cx
    call current_psp
    mov di, slots + 4
    mov cx, SLOTS
.next:
    cmp byte [cs:di], 0
    je .skip
    cmp [cs:di - 4], ax
    jne .skip
    cmp [cs:di - 2], bx
    je .found
.skip:
    add di, SLOT_SIZE
    loop .next
    stc
    jmp .out
.found:
    clc
.out:
    pop cx
    pop ax
    ret

; DI: the slot for handle BX of the running program: its own, or a free one
; given the PSP and the handle; CF when every slot is taken.
take_slot:
    call find_slot
    jnc .ret
    push ax
    push cx
    mov di, slots + 4
    mov cx, SLOTS
.free:
    cmp byte [cs:di], 0
    je .take
    add di, SLOT_SIZE
    loop .free
    stc
    jmp .out
.take:
    call current_psp
    mov [cs:di - 4], ax
    mov [cs:di - 2], bx
    clc
.out:
    pop cx
    pop ax
.ret:
    ret

; Frees the slots of the running program.
forget_program:
    push ax
    push cx
    push di
    call current_psp
    mov di, slots + 4
    mov cx, SLOTS
.next:
    cmp [cs:di - 4], ax
    jne .skip
    mov byte [cs:di], 0
.skip:
    add di, SLOT_SIZE
    loop .next
    pop di
    pop cx
    pop ax
    ret

; AX: the PSP of the program that is running.
current_psp:
    push bx
    mov ah, 62h
    dos
    mov ax, bx
    pop bx
    ret

; Handle AX was opened with the name at DS:SI: its entry gets the full path,
; or is emptied when that cannot be made.
remember:
    save_registers
    mov bx, ax
    push cs
    pop es
    mov di, name                ; the name as given, bounded
    mov cx, NAME_SIZE + 1
.copy:
    lodsb
    stosb
    or al, al
    jz .copied
    loop .copy
    jmp .fail                   ; too long
.copied:
    push cs
    pop ds
    mov si, name
    cmp byte [si], 0
    je .fail
    cmp byte [si + 1], ':'
    jne .current_drive
    mov al, [si]
    and al, 0DFh                ; upper case
    sub al, 'A'
    cmp al, 26
    jae .fail
    add si, 2
    jmp .drive
.current_drive:
    mov ah, 19h
    dos
.drive:
    mov dl, al                  ; 0 for A:
    call take_slot
    jc .out                     ; every slot taken: not recorded
    mov bp, di                  ; the path's start, for a failure
    mov al, dl
    add al, 'A'
    stosb
    mov al, ':'
    stosb
    mov al, [si]
    cmp al, '\'
    je .rest
    cmp al, '/'
    je .rest
    mov al, '\'
    stosb
    push si
    mov si, cur_dir
    inc dl                      ; 1 for A:
    mov ah, 47h
    dos
    jc .no_dir
    mov cx, 64
.dir:
    lodsb
    or al, al
    jz .dir_end
    stosb
    loop .dir
.dir_end:
    pop si
    cmp byte [di - 1], '\'
    je .rest
    mov al, '\'
    stosb
.rest:
    lodsb                       ; at most NAME_SIZE, and the NUL
    cmp al, '/'                 ; one separator, as DOS reads both
    jne .store
    mov al, '\'
.store:
    stosb
    or al, al
    jnz .rest
    jmp .out
.no_dir:
    pop si
    mov di, bp
    mov byte [di], 0
    jmp .out
.fail:
    call find_slot              ; a slot of the handle's earlier file is stale
    jc .out
    mov byte [cs:di], 0
.out:
    restore_registers
    ret

; Handle BX was given date DX and time CX: one line to the log when its
; path is known. A log that cannot be written loses the line, never the
; program's call.
record:
    save_registers
    push cs
    pop ds
    push cs
    pop es
    call find_slot
    jc .out
    mov si, di
    mov di, line
    mov ax, dx
    call hex_word
    mov al, ' '
    stosb
    mov ax, cx
    call hex_word
    mov al, ' '
    stosb
.path:
    lodsb
    or al, al
    jz .path_end
    stosb
    jmp .path
.path_end:
    mov ax, 0A0Dh
    stosw
    mov cx, di
    sub cx, line
    push cx
    mov dx, log_path
    mov ax, 3D01h
    dos
    pop cx
    jc .out
    mov bx, ax
    push cx
    xor cx, cx
    xor dx, dx
    mov ax, 4202h
    dos
    pop cx
    jc .close
    mov dx, line
    mov ah, 40h
    dos
.close:
    mov ah, 3Eh
    dos
.out:
    restore_registers
    ret

; AX as four hex digits at ES:DI.
hex_word:
    push bx
    push cx
    mov cx, 4
.digit:
    push cx
    mov cl, 4
    rol ax, cl
    pop cx
    mov bx, ax
    and bx, 0Fh
    push ax
    mov al, [hex_digits + bx]
    stosb
    pop ax
    loop .digit
    pop cx
    pop bx
    ret

resident_end:

; Not resident: the log path from the command tail, the empty log, the
; vector, and the end that stays.
install:
    cld
    call first_word
    jc usage
    mov di, log_path
.copy:
    jcxz .copied
    lodsb
    dec cx
    cmp al, ' '
    je .copied
    cmp al, 9
    je .copied
    cmp al, 13
    je .copied
    cmp di, log_path + LOG_SIZE - 1
    jae usage
    stosb
    jmp .copy
.copied:
    mov byte [di], 0
    cmp di, log_path
    je usage
    mov dx, log_path
    xor cx, cx
    mov ah, 3Ch
    int 21h
    jc cannot_create
    mov bx, ax
    mov ah, 3Eh
    int 21h
    mov ax, 3521h
    int 21h
    mov [old21], bx
    mov [old21 + 2], es
    mov dx, handler
    mov ax, 2521h
    int 21h
    mov ax, 3520h
    int 21h
    mov [old20], bx
    mov [old20 + 2], es
    mov dx, ends20
    mov ax, 2520h
    int 21h
    mov dx, (resident_end - $$ + 100h + 15) / 16
    mov ax, 3100h
    int 21h

usage:
    mov dx, msg_usage
    jmp fail
cannot_create:
    mov dx, msg_cannot_create
fail:
    mov ah, 9
    int 21h
    mov ax, 4C01h
    int 21h

%include "tail.inc"

msg_usage           db 'usage: DATEREC LOGFILE', 13, 10, '$'
msg_cannot_create   db 'DATEREC: cannot create the log', 13, 10, '$'
