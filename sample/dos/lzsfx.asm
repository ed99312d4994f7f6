; The stub of a compressed packed file on the realistic sample disks: "NAME
; -o DIR" writes the members of the archive appended to this program into
; DIR, decompressing each and checking its CRC-32, then sets its date and
; time (INT 21h function 5701h).
;
; The archive, all numbers least significant byte first: members, each a
; 28-byte header and then its packed data; then a 16-byte trailer,
; "TQLZSARC" and the archive's offset in the file as 64 bits. The header:
;   0-11  the 8.3 name, padded with NULs
;  12-15  the size of the packed data
;  16-17  the DOS date word       18-19  the DOS time word
;  20-23  the size of the member  24-27  the CRC-32 of the member
; The packed data is LZSS: a flag byte, then for each of its bits from the
; lowest up one item; a 1 bit is a literal byte, a 0 bit a match word W:
; (W >> 12) + 3 bytes copied from (W & 0FFFh) + 1 bytes back. The data ends
; with the member's last byte; an item beyond it, a match reaching before
; the member's start, data left over or a wrong CRC is a damaged archive.
%define MEMBER_HEADER_SIZE 28
%include "dos.inc"

%define MEMBER_WRITER unpack_member
%define ARCHIVE_MAGIC 'TQLZSARC'
%include "packed_main.inc"

RING_SIZE   equ BUF_SIZE        ; the output ring: the window and the write block
RING_MASK   equ RING_SIZE - 1
IN_SIZE     equ 8192

; The next byte of the packed data into AL (SI the next one, BP the end of
; what was read).
%macro next_byte 0
    cmp si, bp
    jne %%have
    call refill
%%have:
    lodsb
%endmacro

; Writes the member whose header was just read into out_path, as
; write_member does: CF on failure, with SI the message and AL 1 when the
; archive itself is damaged; a file left unfinished is deleted.
unpack_member:
    cmp byte [crc_ready], 0
    jne .create
    call make_crc_table
.create:
    mov dx, out_path
    xor cx, cx
    mov ah, 3Ch
    int 21h
    jnc .created
    mov si, msg_cannot_create
    xor al, al
    stc
    ret
.created:
    mov [output], ax
    mov ax, [member + 12]
    mov [in_left], ax
    mov ax, [member + 14]
    mov [in_left + 2], ax
    mov ax, [member + 20]
    mov [left], ax
    mov ax, [member + 22]
    mov [left + 2], ax
    mov word [crc], 0FFFFh
    mov word [crc + 2], 0FFFFh
    mov byte [produced], 0
    mov [decode_sp], sp         ; the errors below return from here
    xor di, di                  ; the ring's next byte
    xor dx, dx                  ; the flags: DL the bits, DH 0 when used up
    mov si, in_buf
    mov bp, si

.item:
    mov ax, [left]
    or ax, [left + 2]
    jz .end
    or dh, dh
    jnz .flag
    next_byte
    mov dl, al
    mov dh, 0FFh
.flag:
    shr dx, 1
    jnc .match
    next_byte
    sub word [left], 1
    sbb word [left + 2], 0
    mov [buffer + di], al
    inc di
    and di, RING_MASK
    jnz .item
    call flush_ring
    jmp .item

.match:
    next_byte
    mov bl, al
    next_byte
    mov bh, al
    mov cl, 4
    shr al, cl
    mov cl, al
    xor ch, ch
    add cx, 3                   ; the length
    sub [left], cx
    sbb word [left + 2], 0
    jc .damaged
    and bx, 0FFFh
    inc bx                      ; the distance
    cmp word [produced], 0      ; a whole ring written: every distance reaches
    jne .reaches
    cmp bx, di
    ja .damaged
.reaches:
    neg bx
    add bx, di
    and bx, RING_MASK
.copy:
    mov al, [buffer + bx]
    mov [buffer + di], al
    inc bx
    and bx, RING_MASK
    inc di
    and di, RING_MASK
    jnz .copied
    call flush_ring
.copied:
    loop .copy
    jmp .item

.end:
    mov cx, di
    jcxz .flushed
    call flush
.flushed:
    cmp si, bp                  ; nothing may be left over
    jne .damaged
    mov ax, [in_left]
    or ax, [in_left + 2]
    jnz .damaged
    mov ax, [crc]
    not ax
    cmp ax, [member + 24]
    jne .damaged
    mov ax, [crc + 2]
    not ax
    cmp ax, [member + 26]
    jne .damaged
    jmp write_member.written    ; the date, and the close
.damaged:
    mov sp, [decode_sp]
    jmp write_member.damaged
.cannot_write:
    mov sp, [decode_sp]
    jmp write_member.cannot_write

; The next block of packed data into in_buf: SI its start, BP its end. A
; read error, a short read, or no packed data left is a damaged archive.
refill:
    push ax
    push bx
    push cx
    push dx
    mov cx, IN_SIZE
    cmp word [in_left + 2], 0
    jne .read
    cmp [in_left], cx
    jae .read
    mov cx, [in_left]
    jcxz .damaged
.read:
    mov bx, [archive]
    mov dx, in_buf
    call read_exactly
    jc .damaged
    sub [in_left], cx
    sbb word [in_left + 2], 0
    mov si, in_buf
    mov bp, si
    add bp, cx
    pop dx
    pop cx
    pop bx
    pop ax
    ret
.damaged:
    jmp unpack_member.damaged

; The whole ring to the member's file; DI is 0 again.
flush_ring:
    push cx
    mov cx, RING_SIZE
    call flush
    mov byte [produced], 1
    pop cx
    ret

; The first CX bytes of the ring to the member's file, added to the CRC. A
; failed or short write ends the member: a full disk is a failure.
flush:
    push ax
    push bx
    push cx
    push dx
    push si
    mov si, buffer
    mov ax, [crc]
    mov dx, [crc + 2]
    push cx
.byte:
    mov bl, [si]
    inc si
    xor bl, al
    xor bh, bh
    shl bx, 1
    shl bx, 1
    mov al, ah
    mov ah, dl
    mov dl, dh
    xor dh, dh
    xor ax, [crc_table + bx]
    xor dx, [crc_table + bx + 2]
    loop .byte
    mov [crc], ax
    mov [crc + 2], dx
    pop cx
    mov bx, [output]
    mov dx, buffer
    mov ah, 40h
    int 21h
    jc .failed
    cmp ax, cx
    jne .failed
    pop si
    pop dx
    pop cx
    pop bx
    pop ax
    ret
.failed:
    jmp unpack_member.cannot_write

; The CRC-32 table (polynomial EDB88320h), 256 double words.
make_crc_table:
    mov di, crc_table
    xor bx, bx
.entry:
    mov ax, bx
    xor dx, dx
    mov cx, 8
.bit:
    shr dx, 1
    rcr ax, 1
    jnc .next_bit
    xor dx, 0EDB8h
    xor ax, 08320h
.next_bit:
    loop .bit
    mov [di], ax
    mov [di + 2], dx
    add di, 4
    inc bl
    jnz .entry
    mov byte [crc_ready], 1
    ret

%macro program_bss 0
crc_ready       resb 1
produced        resb 1
decode_sp       resw 1
in_left         resd 1
crc             resd 1
crc_table       resd 256
in_buf          resb IN_SIZE
%endmacro

%include "end.inc"
