// The key wait's arithmetic: the caller's deadline against the wait for the
// rest of an escape sequence, either of them absent.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "platform/terminal/key_wait.h"

namespace {

using host::KeyWaitStep;
using host::NEVER;

// The three times are milliseconds on one clock; NEVER stands for a deadline or an escape wait
// that is absent.
struct WaitCase {
    const char* name;
    long long now;
    long long deadline;
    long long escape_at;
    KeyWaitStep::What what;
    // -1 waits without end, as poll understands it; steps that do not wait expect 0.
    int wait_ms;
};

// An escape wait that has run out comes before a passed deadline: at 1200 with deadline 1100, an
// escape time of 1150 decodes the pending bytes, but 1210 gives up. Otherwise the nearer time sets
// the wait, so 1005 against 1025 at 1000 waits 5. A wait too long for an int is cut to INT_MAX.
const std::vector<WaitCase> wait_table = {
    {"for ever, nothing pending", 1000, NEVER, NEVER, KeyWaitStep::WAIT, -1},
    {"for ever, an escape sequence begun", 1000, NEVER, 1025, KeyWaitStep::WAIT, 25},
    {"for ever, the escape wait ends now", 1025, NEVER, 1025, KeyWaitStep::DECODE_PENDING, 0},
    {"for ever, the escape wait is over", 1040, NEVER, 1025, KeyWaitStep::DECODE_PENDING, 0},
    {"a deadline, nothing pending", 1000, 1100, NEVER, KeyWaitStep::WAIT, 100},
    {"an escape wait shorter than the deadline", 1000, 1100, 1010, KeyWaitStep::WAIT, 10},
    {"a deadline sooner than the escape wait", 1000, 1005, 1025, KeyWaitStep::WAIT, 5},
    {"the deadline and the escape wait together", 1000, 1025, 1025, KeyWaitStep::WAIT, 25},
    {"just a look: the deadline is now", 1000, 1000, NEVER, KeyWaitStep::GIVE_UP, 0},
    {"the deadline has passed", 1200, 1100, NEVER, KeyWaitStep::GIVE_UP, 0},
    {"the deadline has passed, the escape wait not yet", 1200, 1100, 1210, KeyWaitStep::GIVE_UP, 0},
    {"both over: the pending bytes first", 1200, 1100, 1150, KeyWaitStep::DECODE_PENDING, 0},
    {"a deadline beyond what poll takes", 0, 1LL << 40, NEVER, KeyWaitStep::WAIT, INT_MAX},
    {"one millisecond left", 1099, 1100, NEVER, KeyWaitStep::WAIT, 1},
};

TEST(KeyWait, StepsTable) {
    for (const WaitCase& c : wait_table) {
        SCOPED_TRACE(c.name);
        // The current time is passed in, so the cases need no real clock or sleeping.
        KeyWaitStep step = host::next_wait_step(c.now, c.deadline, c.escape_at);
        EXPECT_EQ(step.what, c.what);
        EXPECT_EQ(step.wait_ms, c.wait_ms);
    }
}

}  // namespace
