// One DOS machine for a test or a fuzz run: drive letters mapped to host
// folders (or images and joined disks, as the variables take them), the
// current drive and directory, the command processor, then the DOS state
// read afresh. It needs no GoogleTest, so the fuzz targets use it too.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace support {

// DOS_* and COMSPEC: what the DOS layer reads from the environment.
bool is_dos_variable(const std::string& name);
// Unsets every one of them.
void clear_dos_environment();

// On construction it remembers the DOS settings (DOS_*, COMSPEC), PATH and
// the working folder, and clears the DOS settings, so that nothing inherited
// maps a drive. On destruction every DOS setting, each variable changed
// through it and the working folder are as they were, and the DOS state is
// read afresh from them.
class DriveFixture {
public:
    DriveFixture();
    ~DriveFixture();
    DriveFixture(const DriveFixture&) = delete;
    DriveFixture& operator=(const DriveFixture&) = delete;

    // DOS_DRIVE_<letter>: a host folder, an image, disks joined with '+' or
    // listed with ':'.
    DriveFixture& drive(char letter, const std::string& disks);
    // DOS_CWD, such as "C:\\TQ"; unset("DOS_CWD") leaves the choice to the
    // working folder.
    DriveFixture& cwd(const std::string& dos_path);
    DriveFixture& comspec(const std::string& program);
    // Any variable (PATH, TMPDIR, a DOS one), put back afterwards.
    DriveFixture& set(const std::string& name, const std::string& value);
    DriveFixture& unset(const std::string& name);
    // The value a variable had before it was first changed here; empty when
    // it was unset.
    std::string original(const std::string& name) const;

    // The DOS services read the settings as they now are (host::reset_dos).
    void start();

private:
    void remember(const std::string& name);

    std::map<std::string, std::optional<std::string>> saved_;  // value before the first change
    std::string cwd_;                                          // host working folder at construction
};

}  // namespace support
