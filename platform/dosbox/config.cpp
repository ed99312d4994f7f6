// The configuration DOSBox is given: a quick start with the chosen tuning.
#include "platform/dosbox/config.h"

#include <string>

namespace dosbox {

namespace {

// A quick start: no sound devices, MIDI, joystick or serial ports.
const char quick_head[] =
    "[sdl]\n"
    "fullscreen=false\n"
    "output=surface\n"
    "autolock=false\n"
    "waitonerror=false\n"
    "priority=normal,normal\n"
    "[dosbox]\n"
    "machine=svga_s3\n";
const char quick_tail[] =
    "[render]\n"
    "frameskip=0\n"
    "scaler=none\n"
    "[mixer]\n"
    "nosound=true\n"
    "[midi]\n"
    "mpu401=none\n"
    "mididevice=none\n"
    "[sblaster]\n"
    "sbtype=none\n"
    "oplmode=none\n"
    "[gus]\n"
    "gus=false\n"
    "[speaker]\n"
    "pcspeaker=false\n"
    "tandy=off\n"
    "disney=false\n"
    "[joystick]\n"
    "joysticktype=none\n"
    "[serial]\n"
    "serial1=disabled\n"
    "serial2=disabled\n"
    "serial3=disabled\n"
    "serial4=disabled\n"
    "[dos]\n"
    "keyboardlayout=none\n"
    "[ipx]\n"
    "ipx=false\n";

}  // namespace

std::string dosbox_config(const DosBoxTuning& t) {
    return std::string(quick_head) + "memsize=" + std::to_string(t.memsize) + "\n" + quick_tail +
           "[cpu]\ncore=" + t.core + "\ncycles=" + t.cycles + "\n";
}

}  // namespace dosbox
