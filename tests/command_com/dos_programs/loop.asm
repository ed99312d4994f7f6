; Never ends.
        org 100h
forever: jmp forever
