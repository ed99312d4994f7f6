; The font unpacker of the DOS-program sample font disk: "TQFIFPK -o DIR
; NAME" writes the font file NAME from TQFONTS.ARC, beside this program,
; into DIR. Exit code 0 when it is written; 1, with nothing written, when
; NAME is not in the archive or cannot be written; 2 for bad arguments.
;
; TQFONTS.ARC holds members as the packed files do (a 20-byte header, then
; the data), up to its end, with no trailer.
%include "dos.inc"

main:
    call next_word
    jc usage
    call is_option_o
    jc usage
    call next_word
    jc usage
    mov [arg_dir], dx
    call next_word
    jc usage
    mov [arg_name], dx
    call next_word
    jnc usage

    ; The archive's path: this program's, with the file name replaced.
    call find_own_path
    jc no_archive
    mov si, own_path
    mov di, si
.scan:
    lodsb
    or al, al
    jz .scanned
    cmp al, '\'
    je .separator
    cmp al, '/'
    je .separator
    cmp al, ':'
    jne .scan
.separator:
    mov di, si
    jmp .scan
.scanned:
    mov si, archive_name
.append:
    lodsb
    stosb
    or al, al
    jnz .append
    mov dx, own_path
    mov ax, 3D00h
    int 21h
    jc no_archive
    mov [archive], ax
    mov bx, ax
    xor cx, cx
    xor dx, dx
    mov ax, 4202h
    int 21h
    jc no_archive
    mov [archive_end], ax
    mov [archive_end + 2], dx

.each:
    call at_archive_end
    jnc not_found
    call read_member_header
    jc damaged
    call take_member_name
    jc damaged
    mov si, bx
    mov di, [arg_name]
    call same_name
    jne .each
    mov si, [arg_dir]
    mov bx, [arg_name]
    call join_path
    call write_member
    jc .failed
    mov dx, [arg_name]
    call print
    mov dx, msg_unpacked
    call print_line
    xor al, al
    jmp exit
.failed:
    call print_failure
    mov al, 1
    jmp exit

; ZF when the names at SI and DI are equal without regard to letter case.
same_name:
    lodsb
    call upper
    mov ah, al
    mov al, [di]
    inc di
    call upper
    cmp ah, al
    jne .differ
    or al, al
    jnz same_name
.differ:
    ret

upper:
    cmp al, 'a'
    jb .done
    cmp al, 'z'
    ja .done
    sub al, 'a' - 'A'
.done:
    ret

not_found:
    mov dx, [arg_name]
    call print
    mov dx, msg_not_in
    call print
    mov dx, archive_name
    jmp fail
usage:
    mov dx, msg_usage
    call print_line
    mov al, 2
    jmp exit
no_archive:
    mov dx, archive_name
    call print
    mov dx, msg_not_found
    jmp fail
damaged:
    mov dx, archive_name
    call print
    mov dx, msg_damaged
fail:
    call print_line
    mov al, 1
    jmp exit

archive_name    db 'TQFONTS.ARC', 0
msg_unpacked    db ' unpacked', 0
msg_not_in      db ' is not in ', 0
msg_not_found   db ' not found', 0
msg_damaged     db ' is damaged', 0
msg_usage       db 'usage: TQFIFPK -o DIR NAME', 0

%include "end.inc"
