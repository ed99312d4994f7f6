/*
 * Runs a program with a size-limited tmpfs mounted over a folder, by putting unshare and a small
 * shell script in front of its command line and handing the result to run().
 */
#include "tests/support/small_tmpfs.h"

namespace support {

namespace {

std::vector<std::string> wrapped(const std::string& folder, int kilobytes, int inodes,
                                 const std::vector<std::string>& argv) {
    std::string options = "size=" + std::to_string(kilobytes) + "k";
    if (inodes > 0) options += ",nr_inodes=" + std::to_string(inodes);
    // The script mounts with options such as "size=16k,nr_inodes=10", drops its own two arguments
    // and becomes the program through exec, so the run's status is the program's. A refused mount
    // gives 99.
    std::vector<std::string> out = {find_in_path("unshare"),
                                    "-m",
                                    "--propagation",
                                    "private",
                                    "/bin/sh",
                                    "-c",
                                    "mount -t tmpfs -o \"$1\" tmpfs \"$2\" || exit 99; shift 2; exec \"$@\"",
                                    "sh",
                                    options,
                                    folder};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

}  // namespace

RunResult run_with_tmpfs_limits(const std::string& folder, int kilobytes, int inodes,
                                const std::vector<std::string>& argv, const RunOptions& options) {
    return run(wrapped(folder, kilobytes, inodes, argv), options);
}

}  // namespace support
