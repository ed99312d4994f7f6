; TQINSTAL.EXE of the DOS-program sample disks and of the images: the
; installer runs on the host, so this only says how to start it.
%include "dos.inc"

main:
    mov dx, msg_host
    call print
    mov al, 1
    jmp exit

msg_host db 'This sample set is installed with tqinstal on the host, for example:', 13, 10
         db '    DOS_DRIVE_A=disk1.img:disk2.img:disk3.img tqinstal C:\TQ', 13, 10, 0

%include "end.inc"
