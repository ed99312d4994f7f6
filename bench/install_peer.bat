@ECHO OFF
REM The install of the Tabrix set in one DOSBox session: the packed files
REM that tqinstal /R /T runs, with its arguments, and the plain files it
REM copies. A: B: D: hold the three diskettes' files, C: is the destination.
ECHO started> E:\STARTED.TXT
MD C:\TQ
A:\TQEXE.EXE -o C:\TQ\ > NUL
A:\TQSET.EXE -o C:\TQ\ > NUL
A:\TQPCF.EXE -o C:\TQ\ > NUL
COPY A:\TQ.CNF C:\TQ > NUL
COPY B:\TQSETUP.HFC C:\TQ > NUL
B:\TQOVL.EXE -o C:\TQ\ > NUL
COPY D:\TQ.HFC C:\TQ > NUL
D:\TQRT.EXE -o C:\TQ\ > NUL
COPY D:\TQUNIN.DBF C:\TQ > NUL
D:\TQCTR.EXE -o C:\TQ\ > NUL
D:\TQTUT.EXE -o C:\TQ\ > NUL
EXIT
