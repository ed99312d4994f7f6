// A small file system that root cannot write past: a tmpfs of a few
// kilobytes (or inodes) mounted over a folder in a private mount namespace,
// for the tests of a full TMPDIR, here with a limit on inodes as well (whether
// it may be made: small_tmpfs_allowed in support.h). Nothing outside the
// program's run sees it.
#pragma once

#include <string>
#include <vector>

#include "tests/support/support.h"

namespace support {

// Runs argv with a tmpfs of `kilobytes` (and at most `inodes` files and
// folders, its root included; 0: no limit) mounted over the existing folder
// `folder` for the length of the run.
RunResult run_with_tmpfs_limits(const std::string& folder, int kilobytes, int inodes,
                                const std::vector<std::string>& argv, const RunOptions& options = RunOptions());

}  // namespace support
