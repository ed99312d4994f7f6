; The stub of a packed file on the DOS-program sample disks. "NAME -o DIR"
; writes the members of the archive appended to this program into DIR.
;
; The archive: members, each a header (the 8.3 name padded with NULs to 12
; bytes, the size as 32 bits, the DOS date and the DOS time, least
; significant byte first) and then its data; then a 16-byte trailer,
; "TQDOSARC" and the archive's offset in the file as 64 bits.
%include "dos.inc"

%define MEMBER_WRITER write_member
%define ARCHIVE_MAGIC 'TQDOSARC'
%include "packed_main.inc"

%include "end.inc"
