// Whether a DOSBox start ran the batch file: its start marker, watched with
// inotify.
#pragma once

#include <string>

namespace dosbox {

// The batch file's start marker, watched from before DOSBox starts: once the
// file has been created it counts as seen, whatever happens to it later
// (the program itself could remove it).
class StartWatch {
public:
    StartWatch() = default;
    StartWatch(const StartWatch&) = delete;
    StartWatch& operator=(const StartWatch&) = delete;
    ~StartWatch();
    // Watches for name created in folder; false with *error (the C
    // library's text) when it cannot.
    bool watch(const std::string& folder, const std::string& name, std::string* error);
    // True once the marker has been created (or the watch lost events, so
    // that a start cannot be ruled out). Once true, the watch is removed
    // at once: the kernel frees it in the background, where closing a live
    // watch waits for that (up to 25 ms).
    bool seen();
    // The descriptor to poll for the marker's events; -1 when not watching.
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    int wd_ = -1;
    bool seen_ = false;
    std::string name_;
};

}  // namespace dosbox
