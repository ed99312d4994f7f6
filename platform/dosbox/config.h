// What DOSBox itself is given: its configuration (a quick start, the
// tuning), and the start marker its batch file writes.
#pragma once

#include <string>

namespace dosbox {

// The file the batch file writes on DOSBox's own drive just before it runs
// the program: a DOSBox that ended before it was made never ran the program.
constexpr char START_MARKER[] = "STARTED.TXT";

// DOSBox's core, cycles and memory. The fastest measured on a real unpacker
// (the realistic kit's TQEXE.EXE; scripts/bench shows the others): the
// dynamic core (auto keeps the normal one for real-mode code), a fixed
// million cycles a millisecond (max ramps up slowly) and 2 MB (16 costs
// more to set up, and no packed file uses it).
struct DosBoxTuning {
    const char* core;
    const char* cycles;
    int memsize;  // MB
};
constexpr DosBoxTuning TUNING = {"dynamic", "fixed 1000000", 2};
// The configuration DOSBox is given, up to its [autoexec]: a quick start
// (no sound, MIDI, joystick or serial ports) with this tuning.
std::string dosbox_config(const DosBoxTuning& tuning = TUNING);

}  // namespace dosbox
