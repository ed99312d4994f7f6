// The start marker's watch.
#include "platform/dosbox/start_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace dosbox {

// Turns inotify events from one folder into a single lasting answer: watch() has to run before the
// file can appear, and seen() then drains whatever is queued, without blocking, and remembers a
// match.
StartWatch::~StartWatch() {
    if (fd_ >= 0) close(fd_);
}

bool StartWatch::watch(const std::string& folder, const std::string& name, std::string* error) {
    name_ = name;
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) wd_ = inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO);
    if (fd_ >= 0 && wd_ >= 0) return true;
    *error = std::strerror(errno);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return false;
}

bool StartWatch::seen() {
    if (seen_ || fd_ < 0) return seen_;
    alignas(struct inotify_event) char buf[4096];
    for (;;) {
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // With IN_NONBLOCK an empty queue gives -1 and EAGAIN, which ends the loop.
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const struct inotify_event* e = reinterpret_cast<const struct inotify_event*>(buf + at);
            if ((e->mask & IN_Q_OVERFLOW) || (e->len && name_ == e->name)) seen_ = true;
            // Records vary in length: e->len counts the name and its padding after the header, and
            // is 0 without a name.
            at += ssize_t(sizeof *e + e->len);
        }
    }
    if (seen_ && wd_ >= 0) {
        inotify_rm_watch(fd_, wd_);
        wd_ = -1;
    }
    return seen_;
}

}  // namespace dosbox
