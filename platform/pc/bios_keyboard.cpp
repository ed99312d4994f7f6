// INT 16h: the keyboard buffer, filled from the backend's decoded key stream.
#include <deque>

#include "platform/host.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc.h"

namespace {

// Looking at an empty keyboard twice in a row means the program idles: the
// second look waits briefly for input instead of spinning.
constexpr int IDLE_WAIT_MS = 50;

std::deque<uint16_t> buffer;
void (*disk_change)() = nullptr;
void (*media_check)() = nullptr;

void check_media() {
    if (media_check) media_check();
}

// Takes one key from the backend into the buffer; the disk-change key is
// served here and never reaches the program.
bool fetch(int wait_ms) {
    uint16_t key;
    if (!host::backend().next_key(wait_ms, &key)) return false;
    if (key == KB_CTRL_F4) {
        if (disk_change) disk_change();
        return false;
    }
    // A diskette changed during the wait is noticed before the key is acted on.
    check_media();
    buffer.push_back(key);
    return true;
}

}  // namespace

namespace host {
void clear_keyboard_buffer() { buffer.clear(); }

void set_media_hooks(void (*change_disks)(), void (*check)()) {
    disk_change = change_disks;
    media_check = check;
}
}  // namespace host

int bios_key_ready(uint16_t* key) {
    host::ensure_started();
    if (buffer.empty()) {
        host::backend().present();
        int wait = host::machine.empty_looks > 0 ? IDLE_WAIT_MS : 0;
        if (host::machine.empty_looks == 0) check_media();  // the program starts to wait
        if (!fetch(wait)) {
            ++host::machine.empty_looks;
            return 0;
        }
    }
    host::machine.empty_looks = 0;
    *key = buffer.front();
    return 1;
}

uint16_t bios_read_key() {
    host::ensure_started();
    host::machine.empty_looks = 0;
    if (buffer.empty()) check_media();
    while (buffer.empty()) {
        host::backend().present();
        fetch(-1);
    }
    uint16_t key = buffer.front();
    buffer.pop_front();
    return key;
}

uint8_t bios_shift_flags() {
    host::ensure_started();
    return host::backend().shift_flags();
}
