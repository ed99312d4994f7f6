// The signals room: the one handler of the ending signals, the clean-ups it
// runs, and the scoped block and take. Each case runs in a child of its own,
// since it changes the process's signal dispositions.
#include "platform/signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>

namespace {

int cleanup_pipe = -1;

void note_cleanup() {
    char b = 'c';
    ssize_t unused = write(cleanup_pipe, &b, 1);
    (void)unused;
}

struct Outcome {
    int status = 0;
    int cleanups = 0;  // how many times the clean-up ran
};

// Runs body in a child with note_cleanup registered; its status and the
// clean-ups seen.
Outcome in_child(const std::function<void()>& body) {
    int p[2];
    EXPECT_EQ(pipe2(p, O_CLOEXEC), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        cleanup_pipe = p[1];
        host::register_cleanup(host::CleanupStage::FILES, note_cleanup);
        body();
        _exit(0);
    }
    close(p[1]);
    Outcome o;
    char buf[16];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0) o.cleanups += int(n);
    close(p[0]);
    EXPECT_EQ(waitpid(pid, &o.status, 0), pid);
    return o;
}

bool ended_by(int status, int sig) { return WIFSIGNALED(status) && WTERMSIG(status) == sig; }

class EndingSignal : public testing::TestWithParam<int> {};

TEST_P(EndingSignal, RunsTheCleanUpsOnceThenEndsTheProcessAsTheSignal) {
    int sig = GetParam();
    Outcome o = in_child([sig] {
        host::catch_ending_signals();
        host::catch_ending_signals();  // again: changes nothing
        kill(getpid(), sig);
        _exit(3);
    });
    EXPECT_TRUE(ended_by(o.status, sig)) << o.status;
    EXPECT_EQ(o.cleanups, 1);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, testing::Values(SIGTERM, SIGHUP, SIGINT, SIGALRM, SIGUSR1, SIGPIPE));

TEST(SignalsRoom, ASignalIgnoredByTheCallerStaysIgnored) {
    Outcome o = in_child([] {
        signal(SIGTERM, SIG_IGN);
        host::catch_ending_signals();
        EXPECT_TRUE(host::ignored_by_caller(SIGTERM));
        EXPECT_EQ(host::death_signal_for_children(), SIGKILL);
        kill(getpid(), SIGTERM);
    });
    EXPECT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0) << o.status;
    EXPECT_EQ(o.cleanups, 0);
}

TEST(SignalsRoom, OurOwnWriteBeyondTheFileSizeLimitFailsAndNothingEnds) {
    char path[] = "/tmp/tabrix-signals-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    Outcome o = in_child([fd] {
        host::catch_ending_signals();
        struct rlimit r = {4, 4};
        setrlimit(RLIMIT_FSIZE, &r);
        ssize_t n = write(fd, "123456", 6);
        if (n != 4) _exit(4);
        n = write(fd, "56", 2);
        if (n != -1 || errno != EFBIG) _exit(5);
    });
    close(fd);
    unlink(path);
    EXPECT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0) << o.status;
    EXPECT_EQ(o.cleanups, 0);
}

// While a take lives the signal is held and taken, never acted on; its end
// gives the mask back as it was and ends nothing.
TEST(SignalsRoom, ATakeHoldsTheSignalsAndItsEndGivesTheMaskBackWithoutEnding) {
    Outcome o = in_child([] {
        host::catch_ending_signals();
        sigset_t before, after;
        sigprocmask(SIG_SETMASK, nullptr, &before);
        {
            host::SignalTake take;
            if (!sigismember(&take.taken(), SIGTERM) || !sigismember(&take.taken(), SIGCHLD)) _exit(6);
            if (sigismember(&take.taken(), SIGSEGV)) _exit(7);  // a fault stays deliverable
            kill(getpid(), SIGTERM);
            struct pollfd p = {take.fd(), POLLIN, 0};
            if (poll(&p, 1, 5000) != 1) _exit(8);
            if (take.wait(1000) != SIGTERM) _exit(9);
            if (take.wait(0) != 0) _exit(10);
        }
        sigprocmask(SIG_SETMASK, nullptr, &after);
        if (sigismember(&after, SIGTERM) != sigismember(&before, SIGTERM)) _exit(11);
    });
    EXPECT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0) << o.status;
    EXPECT_EQ(o.cleanups, 0);
}

// A signal taken ends the process only when its taker says so.
TEST(SignalsRoom, ATakenSignalEndsTheProcessThroughEndBySignal) {
    Outcome o = in_child([] {
        host::catch_ending_signals();
        host::SignalTake take;
        kill(getpid(), SIGUSR2);
        int sig = take.wait(5000);
        if (sig == SIGUSR2) host::end_by_signal(sig);
        _exit(12);
    });
    EXPECT_TRUE(ended_by(o.status, SIGUSR2)) << o.status;
    EXPECT_EQ(o.cleanups, 1);
}

// A take of named signals holds those only: another ending one still ends
// the process through the one handler.
TEST(SignalsRoom, ATakeOfNamedSignalsLeavesTheOthersToTheHandler) {
    Outcome o = in_child([] {
        host::catch_ending_signals();
        host::SignalTake take({SIGINT});
        kill(getpid(), SIGINT);
        if (take.wait(5000) != SIGINT) _exit(13);
        kill(getpid(), SIGTERM);
        _exit(14);
    });
    EXPECT_TRUE(ended_by(o.status, SIGTERM)) << o.status;
    EXPECT_EQ(o.cleanups, 1);
}

// A take inside another hands a child the mask from before them both: a
// child started under the inner one (DOSBox, which must take the SIGINT that
// cuts its start-up picture) has nothing blocked that the caller had not.
TEST(SignalsRoom, ANestedTakeHandsChildrenTheMaskFromBeforeEveryTake) {
    Outcome o = in_child([] {
        sigset_t before;
        sigprocmask(SIG_SETMASK, nullptr, &before);
        host::SignalTake outer({SIGINT});
        {
            host::SignalTake inner;
            if (sigismember(&inner.mask_before(), SIGINT) != sigismember(&before, SIGINT)) _exit(15);
            if (sigismember(&inner.mask_before(), SIGTERM) != sigismember(&before, SIGTERM)) _exit(16);
        }
        sigset_t now;
        sigprocmask(SIG_SETMASK, nullptr, &now);
        if (!sigismember(&now, SIGINT) || sigismember(&now, SIGTERM)) _exit(17);  // the outer one's mask again
        host::SignalTake again;
        if (sigismember(&again.mask_before(), SIGINT) != sigismember(&before, SIGINT)) _exit(18);
    });
    EXPECT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0) << o.status;
}

}  // namespace
