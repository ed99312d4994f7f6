; DATEREC LOGFILE: stays resident and records, for the DOS programs run
; after it, each date they set on a file (INT 21h function 5701h), because
; DOSBox accepts that call and keeps no date, and what became of the file's
; name afterwards. LOGFILE (a full DOS path) is created empty; each event is
; appended to it as one line (CR LF at its end):
;   DDDD TTTT PATH      a date set: the DOS date and time words in four
;                       upper-case hex digits each
;   DEL PATH            the file deleted (41h)
;   REN PATH            the file renamed (56h), the next line its new name:
;   TO PATH
; PATH is the file's name as DOS makes it full (60h: "C:\TQ\TQ.EXE", the
; drive, the directory current then, upper case, no "." or ".."), taken
; when the file was opened or created (3Ch, 3Dh, 5Bh, 6Ch), deleted or
; renamed; DEL and REN are written only once a date was. A handle is known
; by the program that opened it (its PSP) until it is closed or that
; program ends, and by the programs it runs that inherited it (the same
; file entry in their handle tables); SLOTS handles can be known at once,
; more than DOSBox has files (127). A handle duplicated (45h, 46h) names its
; file too; a program that ends by INT 20h or 21h/00h or 4Ch forgets its
; handles. A name with a control character is not recorded. Every call goes
; on to DOS unchanged, with the caller's flags, and comes back as from DOS
; itself: the caller's interrupt, trap and direction flags, the CF, ZF, SF,
; PF and AF that DOS returned; our own calls go to DOS's handlers directly,
; never through INT 21h.
bits 16
cpu 8086
org 100h

SLOTS       equ 128             ; DOSBox's files (127), every one at once
PATH_SIZE   equ 88              ; "D:\" and DOSBox's 80 of path, the NUL
SLOT_SIZE   equ 4 + PATH_SIZE   ; the PSP, the handle, the path (empty: free)
NAME_BUF    equ 256             ; what 60h may write, bounded by DOSBox
LINE_SIZE   equ 4 + PATH_SIZE + 2 + 3 + PATH_SIZE + 2
LOG_SIZE    equ 128
GENERATIONS equ 8               ; parents looked at for an inherited handle

start:
    jmp install

old21       dd 0
old20       dd 0
dated       db 0                ; a date was written: DEL and REN matter
log_path    times LOG_SIZE db 0
name        times NAME_BUF db 0
new_name    times NAME_BUF db 0
line        times LINE_SIZE db 0
hex_digits  db '0123456789ABCDEF'
slots       times SLOTS * SLOT_SIZE db 0

; DOS itself, called as INT 21h would call it, for our own calls.
%macro dos 0
    pushf
    call far [cs:old21]
%endmacro

; DOS, for the caller's call, given the flags the caller's INT gave it (its
; interrupt and trap flags cleared), so that what DOS returns in them is
; what the caller would have had; %1: the bytes pushed since the INT.
%macro chain 1
    push ax                     ; room for the flags
    push bp
    mov bp, sp
    push ax
    mov ax, [bp + 4 + %1 + 4]
    and ax, 0FCFFh
    mov [bp + 2], ax
    pop ax
    pop bp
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
    cmp ah, 41h
    je deletes
    cmp ah, 56h
    je renames
    cmp ah, 4Ch
    je ends
    or ah, ah
    jz ends
    jmp far [cs:old21]

; Back to the caller as from DOS's own IRET: the flags the caller pushed
; (its interrupt, trap and direction flags: ours, cleared by the INT, would
; stop the clock), with the SF, ZF, AF, PF and CF that DOS returned.
back:
    push bp
    mov bp, sp
    push ax
    lahf
    and ah, 0D5h
    and byte [bp + 6], 2Ah
    or [bp + 6], ah
    pop ax
    pop bp
    iret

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
    chain 0
    jc .done
    pushf
    call copy_slot
    popf
.done:
    jmp back

; 46h: CX names the file of BX now (DOS closed what it named).
forces:
    chain 0
    jc .done
    pushf
    push ax
    mov ax, cx
    call copy_slot
    pop ax
    popf
.done:
    jmp back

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
    call own_slot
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

; The call, then, when it gave a handle, the handle's full path.
opens:
    push si
    cmp ah, 6Ch
    je .extended
    mov si, dx                  ; the name: DS:DX, or DS:SI for 6Ch
.extended:
    chain 2
    jc .done
    pushf
    call remember
    popf
.done:
    pop si
    jmp back

sets_date:
    chain 0
    jc .done
    pushf
    call record
    popf
.done:
    jmp back

closes:
    chain 0
    jc .done
    pushf
    push di
    call own_slot
    jc .none
    mov byte [cs:di], 0
.none:
    pop di
    popf
.done:
    jmp back

; 41h: the name is made full before DOS removes the file, logged after.
deletes:
    push si
    push di
    mov si, dx
    mov di, name
    call full_name
    pop di
    pop si
    chain 0
    jc .done
    pushf
    call log_delete
    popf
.done:
    jmp back

; 56h: DS:DX renamed to ES:DI; both names made full before.
renames:
    push si
    push di
    mov si, dx
    mov di, name
    call full_name
    pop di
    push di
    push ds
    push es                     ; the new name, ES:DI, read as DS:SI
    pop ds
    mov si, di
    mov di, new_name
    call full_name
    pop ds
    pop di
    pop si
    chain 0
    jc .done
    pushf
    call log_rename
    popf
.done:
    jmp back

; The name at DS:SI made full by DOS (60h) into CS:DI; an empty one there
; when DOS cannot, when it does not fit a slot or holds a control character
; (the log would be refused whole). Keeps every register.
full_name:
    save_registers
    mov bp, di
    push cs
    pop es
    mov byte [es:di], 0
    mov ah, 60h
    dos
    jc .bad
    push cs
    pop ds
    mov si, bp
    mov cx, PATH_SIZE
.check:
    lodsb
    or al, al
    jz .out
    cmp al, 20h
    jb .bad
    cmp al, 7Fh
    je .bad
    loop .check
.bad:
    mov byte [cs:bp], 0
.out:
    restore_registers
    ret

; DI: the path in the slot of handle BX of the running program, or of the
; program that ran it when the handle was inherited from it (the same file
; entry in both handle tables), and so on up; CF when none has one. A
; handle is a program's own: a child run by EXEC has handles of the same
; numbers, and an inherited one that it closed and opened again is its own.
find_slot:
    push ax
    push cx
    push si
    push es
    call current_psp
    push ax
    call file_entry
    mov cl, al                  ; the running program's file for BX
    pop ax
    cmp cl, 0FFh
    je .none
    mov si, GENERATIONS
.look:
    push ax
    call file_entry
    cmp al, cl
    pop ax
    jne .none                   ; not the same file: not inherited
    call own_slot_of
    jnc .out
    mov es, ax
    cmp ax, [es:16h]
    je .none                    ; the first program is its own parent
    mov ax, [es:16h]
    dec si
    jnz .look
.none:
    stc
.out:
    pop es
    pop si
    pop cx
    pop ax
    ret

; AL: the file entry of handle BX in the handle table of the PSP at AX,
; 0FFh when it has none.
file_entry:
    push es
    push di
    mov es, ax
    mov al, 0FFh
    cmp bx, [es:32h]
    jae .out
    les di, [es:34h]
    mov al, [es:di + bx]
.out:
    pop di
    pop es
    ret

; DI: the path in the slot of handle BX of the running program itself; CF
; when it has none.
own_slot:
    push ax
    call current_psp
    call own_slot_of
    pop ax
    ret

; The same for the program whose PSP is AX.
own_slot_of:
    push cx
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
    ret

; DI: the slot for handle BX of the running program: its own, or a free one
; given the PSP and the handle; CF when every slot is taken.
take_slot:
    call own_slot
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

; Handle AX was opened with the name at DS:SI: its slot gets the full name,
; or is freed when that cannot be had.
remember:
    save_registers
    mov bx, ax
    mov di, name
    call full_name
    push cs
    pop ds
    push cs
    pop es
    cmp byte [name], 0
    je .fail
    call take_slot
    jc .out                     ; every slot taken: not recorded
    mov si, name
    mov cx, PATH_SIZE
    rep movsb
    jmp .out
.fail:
    call own_slot               ; a slot of the handle's earlier file is stale
    jc .out
    mov byte [di], 0
.out:
    restore_registers
    ret

; Handle BX was given date DX and time CX: one line to the log when its
; path is known.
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
    call path_line
    mov byte [dated], 1
    call append_line
.out:
    restore_registers
    ret

; "DEL" and the name in `name`, when a date was written and the name known.
log_delete:
    save_registers
    push cs
    pop ds
    push cs
    pop es
    mov si, name
    call deleted_line
    jc .out
    call append_line
.out:
    restore_registers
    ret

; "REN" `name`, "TO" `new_name`; with one of them unknown, that the other
; one's file has lost its date: DEL of it.
log_rename:
    save_registers
    push cs
    pop ds
    push cs
    pop es
    cmp byte [dated], 0
    je .out
    mov di, line
    cmp byte [name], 0
    je .new_only
    cmp byte [new_name], 0
    je .old_only
    mov ax, 'RE'
    stosw
    mov ax, 'N '
    stosw
    mov si, name
    call path_line
    mov ax, 'TO'
    stosw
    mov al, ' '
    stosb
    mov si, new_name
    call path_line
    jmp .write
.new_only:
    mov si, new_name
    jmp .one
.old_only:
    mov si, name
.one:
    call deleted_line
    jc .out
.write:
    call append_line
.out:
    restore_registers
    ret

; "DEL " and the name at SI, from `line`; CF, nothing made, before any date
; was written or when the name is unknown.
deleted_line:
    cmp byte [dated], 0
    je .none
    cmp byte [si], 0
    je .none
    mov di, line
    mov ax, 'DE'
    stosw
    mov ax, 'L '
    stosw
    call path_line
    clc
    ret
.none:
    stc
    ret

; The path at SI (below PATH_SIZE, ended with 0) and CR LF, at DI.
path_line:
    lodsb
    or al, al
    jz .end
    stosb
    jmp path_line
.end:
    mov ax, 0A0Dh
    stosw
    ret

; `line` up to DI appended to the log. A log that cannot be written loses
; the line, never the program's call.
append_line:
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
