// Standard error while the screen is ours: a line written there by the DOS
// services ("DOS_DRIVE_Q is not set...") or by a child ("Cannot execute...")
// would land in the middle of the picture and stay there. It goes to a
// private file instead, which the child shares, and is printed once the
// terminal is given back.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/process.h"
#include "platform/terminal/session.h"

namespace host {
namespace term {

namespace {

int kept_fd = -1;      // the private file (unlinked); kept open for the whole run
int original_fd = -1;  // standard error as it was given to us
off_t printed = 0;     // what of the file has been printed already
bool keeping = false;

int open_private_file() {
    std::string folder = temp_folder();
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string name = folder + "/tabrix-stderr-XXXXXX";
    fd = mkostemp(&name[0], O_APPEND | O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
    return fd;
}

}  // namespace

void keep_host_messages() {
    if (keeping) return;
    if (kept_fd < 0) {
        // Only text that would land on a terminal is held back; a file or a
        // pipe gets it as it comes.
        if (!isatty(STDERR_FILENO)) return;
        original_fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (original_fd < 0) return;
        kept_fd = open_private_file();
        if (kept_fd < 0) {
            close(original_fd);
            original_fd = -1;
            return;
        }
    }
    if (dup2(kept_fd, STDERR_FILENO) < 0) return;
    keeping = true;
}

void give_back_host_messages() {
    if (!keeping) return;
    keeping = false;
    int saved = errno;
    dup2(original_fd, STDERR_FILENO);
    char buf[4096];
    for (;;) {
        ssize_t n = pread(kept_fd, buf, sizeof buf, printed);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        printed += n;
        write_all(STDERR_FILENO, buf, static_cast<size_t>(n));
    }
    errno = saved;
}

}  // namespace term
}  // namespace host
