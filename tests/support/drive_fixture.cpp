/*
 * Isolates a test from the DOS settings of its surroundings by saving and restoring environment
 * variables and the working folder. Every change goes through set or unset, which record the old
 * value first, and the destructor replays that record. The DOS layer is reset at start and again
 * after the restore.
 */
#include "tests/support/drive_fixture.h"

#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/host.h"
#include "tests/support/support.h"

extern char** environ;

namespace support {

namespace {

std::vector<std::string> dos_settings_now() {
    std::vector<std::string> names;
    // An entry reads NAME=value: "DOS_CWD=C:\TQ" yields "DOS_CWD".
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        if (is_dos_variable(name)) names.push_back(name);
    }
    return names;
}

}  // namespace

// rfind with position 0 can match only at the start, so this is a prefix test.
bool is_dos_variable(const std::string& name) { return name.rfind("DOS_", 0) == 0 || name == "COMSPEC"; }

void clear_dos_environment() {
    // Collected first: unsetenv changes environ under the loop.
    for (const std::string& name : dos_settings_now()) unsetenv(name.c_str());
}

DriveFixture::DriveFixture() {
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) {
        std::perror("drive fixture: getcwd");
        std::abort();
    }
    cwd_ = buf;
    // Must come before the clearing, which would otherwise lose the inherited values.
    for (const std::string& name : dos_settings_now()) remember(name);
    remember("PATH");
    clear_dos_environment();
    // The tests' host programs on folder disks, as the run helpers have them.
    set(host_programs_variable, "1");
}

DriveFixture::~DriveFixture() {
    // Also drops DOS settings made directly with setenv, which saved_ knows nothing of.
    clear_dos_environment();
    for (const auto& [name, value] : saved_) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
    // Every later test would run in the wrong folder.
    if (chdir(cwd_.c_str()) != 0) {
        std::perror(("drive fixture: cannot return to " + cwd_).c_str());
        std::abort();
    }
    // Last, so that the reset finds the restored variables and folder.
    host::reset_dos();
}

void DriveFixture::remember(const std::string& name) {
    // The first value wins: a second set of the same variable must not replace the original with
    // the fixture's own value.
    if (saved_.count(name)) return;
    const char* v = std::getenv(name.c_str());
    // nullopt marks a variable that was unset, as distinct from one set to an empty string; the
    // destructor unsets the former.
    saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
}

DriveFixture& DriveFixture::drive(char letter, const std::string& disks) {
    return set(std::string("DOS_DRIVE_") + letter, disks);
}

DriveFixture& DriveFixture::cwd(const std::string& dos_path) { return set("DOS_CWD", dos_path); }

DriveFixture& DriveFixture::comspec(const std::string& program) { return set("COMSPEC", program); }

DriveFixture& DriveFixture::set(const std::string& name, const std::string& value) {
    remember(name);
    setenv(name.c_str(), value.c_str(), 1);
    return *this;
}

DriveFixture& DriveFixture::unset(const std::string& name) {
    remember(name);
    unsetenv(name.c_str());
    return *this;
}

std::string DriveFixture::original(const std::string& name) const {
    auto it = saved_.find(name);
    if (it != saved_.end()) return it->second.value_or("");
    // A name not in saved_ was never changed through the fixture, so its current value is the
    // answer.
    const char* v = std::getenv(name.c_str());
    return v ? v : "";
}

void DriveFixture::start() { host::reset_dos(); }

}  // namespace support
