; Prints the flags each file call of DOS returns, as "NN I D Z C" (the
; function, then its interrupt, direction, zero and carry flags), in two
; rounds: the calls made with interrupts on, the direction flag clear and
; ZF set, then with interrupts off, the direction flag set and ZF clear.
; Between them the calls give and fail, as DOS does, in the same way with
; the date recorder resident or not. Run in a folder it may write.
; Exit code 1 when a call that should work does not.
        org 100h
        mov byte [mode], 0
        call round
        mov byte [mode], 1
        call round
        mov ax, 4c00h
        int 21h
fail:   mov ax, 4c01h
        int 21h

; probe NAME: the call, with the round's flags, its flags shown.
%macro probe 1
        call enter_mode
        int 21h
        pushf
        pop word [got]
        sti
        cld
        push ax
        mov si, %1
        call report
        pop ax
%endmacro

; must: on to `fail` when the call just probed failed.
%macro must 0
        test byte [got], 1
        jnz fail
%endmacro

round:
        mov ah, 30h
        probe n30
        mov ah, 3ch
        xor cx, cx
        mov dx, name_a
        probe n3c
        must
        mov [handle], ax
        mov bx, ax
        mov ax, 5701h
        mov cx, 0001h
        mov dx, 1c21h
        probe n57
        mov bx, [handle]
        mov ah, 45h
        probe n45
        must
        mov [copy], ax
        mov bx, [handle]
        mov cx, [copy]
        mov ah, 46h
        probe n46
        mov bx, [copy]
        mov ah, 3eh
        probe n3e
        mov bx, [handle]
        mov ah, 3eh
        probe n3e
        mov bx, [handle]        ; closed: refused
        mov ah, 3eh
        probe n3e
        mov ax, 3d00h
        mov dx, name_a
        probe n3d
        must
        mov bx, ax
        mov ah, 3eh
        int 21h
        mov ax, 3d00h           ; not there: refused
        mov dx, name_none
        probe n3d
        mov ah, 5bh             ; there: refused
        xor cx, cx
        mov dx, name_a
        probe n5b
        mov ax, 6c00h
        mov bx, 2
        xor cx, cx
        mov dx, 11h
        mov si, name_a
        probe n6c
        must
        mov bx, ax
        mov ah, 3eh
        int 21h
        mov ah, 56h
        mov dx, name_a
        mov di, name_b
        probe n56
        mov ah, 56h             ; gone: refused
        mov dx, name_a
        mov di, name_b
        probe n56
        mov ah, 41h
        mov dx, name_b
        probe n41
        mov ah, 41h             ; gone: refused
        mov dx, name_b
        probe n41
        ret

; The round's flags: IF on, DF clear and ZF set, or the other way.
enter_mode:
        cmp byte [mode], 0
        jne .off
        sti
        cld
        ret
.off:   cli
        std
        ret

; The name at si and the flags in [got] as one line.
report:
        mov di, line
        movsw
        inc di
        mov cl, 9               ; IF
        call bit
        mov cl, 10              ; DF
        call bit
        mov cl, 6               ; ZF
        call bit
        mov cl, 0               ; CF
        call bit
        mov dx, line
        mov ah, 09h
        int 21h
        ret
bit:    mov ax, [got]
        shr ax, cl
        and al, 1
        add al, '0'
        stosb
        inc di
        ret

mode      db 0
got       dw 0
handle    dw 0
copy      dw 0
n30       db '30'
n3c       db '3C'
n3d       db '3D'
n3e       db '3E'
n41       db '41'
n45       db '45'
n46       db '46'
n56       db '56'
n57       db '57'
n5b       db '5B'
n6c       db '6C'
name_a    db 'FLAGS.TXT', 0
name_b    db 'FLAGS2.TXT', 0
name_none db 'NONE.TXT', 0
line      db '00 0 0 0 0', 13, 10, '$'
