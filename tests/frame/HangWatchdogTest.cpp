// The test harness's hang watchdog (support/HangWatchdog.cpp): a test that waits for an event nothing sets is
// ended by its name once the bound has passed, rather than at the test runner's time limit.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// In the child: waits for an event that is never set, as a frame does for a fence value nothing signals.
[[noreturn]] void waitForever() {
    HANDLE never = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    WaitForSingleObjectEx(never, INFINITE, FALSE);
    std::_Exit(3); // the wait returned
}

} // namespace

TEST(HangWatchdog, EndsATestThatWaitsForeverByItsName) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child process reads the bound when it starts; this process keeps the one it read.
    const char* previous = std::getenv("LANTERN_HANG_SECONDS");
    const std::string kept = previous ? previous : "";
    setenv("LANTERN_HANG_SECONDS", "1", 1);
    EXPECT_EXIT(waitForever(), testing::ExitedWithCode(EXIT_FAILURE),
                "HUNG.*HangWatchdog\\.EndsATestThatWaitsForeverByItsName has not finished after 1 s");
    if (previous)
        setenv("LANTERN_HANG_SECONDS", kept.c_str(), 1);
    else
        unsetenv("LANTERN_HANG_SECONDS");
}
