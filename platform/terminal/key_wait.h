// The arithmetic of a key wait: the caller's deadline, the wait for the rest
// of an escape sequence, or neither (as long as it takes). Times are
// milliseconds on one clock.
#pragma once

#include <climits>

namespace host {

// A deadline or an escape wait that never comes.
constexpr long long NEVER = LLONG_MAX;

struct KeyWaitStep {
    enum What {
        DECODE_PENDING,  // the escape wait is over: decode the bytes as they stand
        GIVE_UP,         // the caller's deadline has passed
        WAIT,            // wait for input up to wait_ms (-1: as long as it takes)
    } what;
    int wait_ms;
};

// With no key ready at `now`: what the wait does next. An overdue escape
// sequence comes first, so that a lone Esc is a key before the caller gives up.
KeyWaitStep next_wait_step(long long now, long long deadline, long long escape_at);

}  // namespace host
