// A line-mode program (tqinstal) waits for a key behind its prompt's text.
// Lines the machine writes meanwhile (the disks in the drive, Ctrl-F4's new
// disk) go below the prompt on the same terminal, and the cursor goes back
// behind the prompt, where the program left it.
#pragma once

namespace host {

// At a key wait on a terminal: from now on report_line's lines are notes
// below the prompt. Nothing changes unless standard output and standard
// error are the same terminal and TERM can move the cursor.
void open_prompt_notes();
// Whether the notes are open.
bool prompt_notes_open();
// After the key: report_line writes to standard error again, and the cursor
// goes to the end of the last note, so that the program's next line (which
// starts with a new line) comes below the notes, as if they had been written
// between.
void close_prompt_notes();

}  // namespace host
