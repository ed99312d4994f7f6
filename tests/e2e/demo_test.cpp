// scripts/demo in a terminal, as a newcomer runs it: its status is the worst
// of its two programs', as the unattended run's is.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/pty_terminal.h"
#include "tests/support/support.h"

#if TABRIX_HAVE_VTERM

TEST(Demo, InATerminalItEndsWithTheWorstStatusOfItsPrograms) {
    support::TempDir tmp;
    support::TerminalProgram p;
    p.argv = {support::source_dir() + "/scripts/demo", tmp / "demo"};
    std::string bin = support::bin_dir();
    p.env = {{"TABRIX_BUILD", bin.substr(0, bin.find_last_of('/'))}};
    support::PtyTerminal t(p);
    ASSERT_TRUE(t.wait_for_text("Press Enter to start tqinstal...", 120000)) << t.screen().text();
    ASSERT_TRUE(t.wait_idle());
    t.send("\r");
    ASSERT_TRUE(t.wait_for_text("To proceed, press any key...")) << t.screen().text();
    ASSERT_TRUE(t.wait_idle());
    t.send("\x03");  // Ctrl-C: tqinstal ends with 130
    ASSERT_TRUE(t.wait_for_text("Press Enter to start fontinst...")) << t.screen().text();
    EXPECT_TRUE(t.contains("== tqinstal ended with exit status 130")) << t.screen().text();
    ASSERT_TRUE(t.wait_idle());
    t.send("\r");
    ASSERT_TRUE(t.wait_for_text("Tabrix")) << t.screen().text();
    ASSERT_TRUE(t.wait_idle());
    t.send("\x03");  // and fontinst too
    ASSERT_TRUE(t.wait_exit(60000)) << t.screen().text();
    EXPECT_TRUE(t.contains("== fontinst ended with exit status 130")) << t.screen().text();
    EXPECT_EQ(t.exit_status(), 130);
}

#endif
