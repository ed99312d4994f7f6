/*
 * Picks the next step from the three times alone, reading no clock and keeping no state.
 */
#include "platform/terminal/key_wait.h"

#include <algorithm>

namespace host {

KeyWaitStep next_wait_step(long long now, long long deadline, long long escape_at) {
    if (now >= escape_at) return {KeyWaitStep::DECODE_PENDING, 0};
    if (now >= deadline) return {KeyWaitStep::GIVE_UP, 0};
    long long until = std::min(deadline, escape_at);
    if (until == NEVER) return {KeyWaitStep::WAIT, -1};
    long long ms = until - now;
    // A longer wait is cut to INT_MAX, so it can end before either time comes.
    return {KeyWaitStep::WAIT, ms > INT_MAX ? INT_MAX : static_cast<int>(ms)};
}

}  // namespace host
