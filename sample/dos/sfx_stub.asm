; The stub of a packed file on the DOS-program sample disks. "NAME -o DIR"
; writes the members of the archive appended to this program into DIR.
;
; The archive: members, each a header (the 8.3 name padded with NULs to 12
; bytes, the size as 32 bits, the DOS date and the DOS time, least
; significant byte first) and then its data; then a 16-byte trailer,
; "TQDOSARC" and the archive's offset in the file as 64 bits.
%include "dos.inc"

TRAILER_SIZE equ 16

main:
    call next_word
    jc usage
    call is_option_o
    jc usage
    call next_word
    jc usage
    mov [arg_dir], dx
    call next_word
    jnc usage

    call find_own_path
    jc no_archive
    mov dx, own_path
    mov ax, 3D00h
    int 21h
    jc no_archive
    mov [archive], ax
    mov bx, ax
    mov cx, 0FFFFh
    mov dx, -TRAILER_SIZE
    mov ax, 4202h
    int 21h
    jc no_archive
    mov [archive_end], ax
    mov [archive_end + 2], dx
    mov dx, member              ; the trailer, read where a header goes
    mov cx, TRAILER_SIZE
    call read_exactly
    jc no_archive
    mov si, member
    mov di, magic
    mov cx, 8
    repe cmpsb
    jne no_archive
    mov ax, [member + 12]
    or ax, [member + 14]
    jnz damaged
    mov ax, [member + 8]
    mov [next_member], ax
    mov dx, [member + 10]
    mov [next_member + 2], dx
    cmp dx, [archive_end + 2]
    ja damaged
    jb .each
    cmp ax, [archive_end]
    ja damaged

.each:
    call at_archive_end
    jnc .done
    call read_member_header
    jc damaged
    call take_member_name
    jc damaged
    push bx
    mov dx, msg_unpacking
    call print
    pop dx
    push dx
    call print_line
    pop bx
    mov si, [arg_dir]
    call join_path
    call write_member
    jnc .each
    mov byte [status], 1
    push ax
    call print_failure
    pop ax
    or al, al                   ; the archive is damaged: stop
    jz .each
.done:
    mov bx, [archive]
    mov ah, 3Eh
    int 21h
    mov al, [status]
    jmp exit

usage:
    mov dx, msg_usage
    jmp fail
no_archive:
    mov dx, msg_no_archive
    jmp fail
damaged:
    mov dx, msg_damaged
fail:
    call print_line
    mov al, 1
    jmp exit

magic           db 'TQDOSARC'
msg_unpacking   db '  unpacking ', 0
msg_usage       db 'usage: packed-file -o DIR', 0
msg_no_archive  db 'no archive in this file', 0
msg_damaged     db 'damaged archive', 0

%include "end.inc"
