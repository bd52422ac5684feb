// Ends a test process that has stopped making progress. A test, or the set-up or tear-down around it, that
// runs longer than a bound is named on standard error and the process exits with a failure at once, instead
// of hanging until the test runner's own time limit and being reported without a name. Meant for tests that
// drive the program on the stand-in GPU, where a wait for a fence value that no one signals never returns.
//
// The bound is generous (60 s, or LANTERN_HANG_SECONDS when set), far above what any test takes, so that it
// fires only on a hang; it is no speed check.
//
// A death test's child process gets no test events: its watchdog runs from the start of the process, named
// after the test the child runs, and what it prints reaches the parent, which reports it with the test's
// failure.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

namespace {

class HangWatchdog : public testing::EmptyTestEventListener {
public:
    // Reports to standard error as it is now: a death test captures the stream while its child runs, and a
    // report of the parent's must not be lost with the capture.
    explicit HangWatchdog(std::chrono::seconds bound) : bound(bound), output(dup(STDERR_FILENO)) {}
    ~HangWatchdog() override { stop(); }
    HangWatchdog(const HangWatchdog&) = delete;
    HangWatchdog& operator=(const HangWatchdog&) = delete;

    void OnTestSuiteStart(const testing::TestSuite& suite) override {
        arm(std::string("the set-up of ") + suite.name());
    }
    void OnTestStart(const testing::TestInfo& test) override { arm(nameOf(test)); }
    // What runs next is the suite's tear-down or the next test's set-up.
    void OnTestEnd(const testing::TestInfo& test) override { arm("what follows " + nameOf(test)); }
    void OnTestSuiteEnd(const testing::TestSuite&) override { disarm(); }
    void OnTestProgramEnd(const testing::UnitTest&) override { stop(); }

    void arm(std::string what) {
        std::lock_guard lock(mutex);
        running = std::move(what);
        // Real time: the stand-in can make the steady clock follow an emulated display instead.
        deadline = std::chrono::system_clock::now() + bound;
        armed = true;
        if (!thread.joinable())
            thread = std::thread([this] { watch(); });
        changed.notify_all();
    }

private:
    static std::string nameOf(const testing::TestInfo& test) {
        return std::string(test.test_suite_name()) + "." + test.name();
    }

    void disarm() {
        std::lock_guard lock(mutex);
        armed = false;
        changed.notify_all();
    }

    void stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            changed.notify_all();
        }
        if (thread.joinable())
            thread.join();
    }

    void watch() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            if (!armed) {
                changed.wait(lock);
                continue;
            }
            changed.wait_until(lock, deadline);
            if (!stopping && armed && std::chrono::system_clock::now() >= deadline)
                end();
        }
    }

    [[noreturn]] void end() {
        std::fflush(stdout);
        char line[1024];
        const int length = std::snprintf(line, sizeof line,
                                         "\n[  HUNG    ] %s has not finished after %lld s; ended by the hang "
                                         "watchdog (a wait that is never satisfied, such as a fence value "
                                         "nothing signals?)\n",
                                         running.c_str(), static_cast<long long>(bound.count()));
        if (length > 0 && write(output, line, std::min(size_t(length), sizeof line - 1)) < 0)
            std::fputs(line, stderr);
        std::_Exit(EXIT_FAILURE);
    }

    const std::chrono::seconds bound;
    const int output;
    std::mutex mutex;
    std::condition_variable changed;
    std::string running;
    std::chrono::system_clock::time_point deadline;
    bool armed = false;
    bool stopping = false;
    std::thread thread; // started by the first test, so that listing the tests starts none
};

long boundSeconds() {
    long seconds = 60;
    if (const char* text = std::getenv("LANTERN_HANG_SECONDS")) {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && value > 0)
            seconds = value;
        else
            std::fprintf(stderr,
                         "LANTERN_HANG_SECONDS=\"%s\" is not a positive number of seconds; using %ld\n", text,
                         seconds);
    }
    return seconds;
}

// The test a death test's child process runs (its test filter), or empty in any other process. Read from the
// command line, since the child is told so only by its arguments.
std::string deathTestOfChild() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string commandLine((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    bool child = false;
    std::string filter = "a death test";
    for (size_t start = 0; start < commandLine.size();) {
        const size_t end = std::min(commandLine.find('\0', start), commandLine.size());
        const std::string argument = commandLine.substr(start, end - start);
        if (argument.rfind("--gtest_internal_run_death_test", 0) == 0)
            child = true;
        else if (argument.rfind("--gtest_filter=", 0) == 0)
            filter = argument.substr(15);
        start = end + 1;
    }
    return child ? filter : "";
}

// Added to the listeners while the tests are registered, before any runs; gtest owns it from then on.
[[maybe_unused]] const bool installed = [] {
    HangWatchdog* watchdog = new HangWatchdog(std::chrono::seconds(boundSeconds()));
    testing::UnitTest::GetInstance()->listeners().Append(watchdog);
    const std::string test = deathTestOfChild();
    if (!test.empty())
        watchdog->arm("the child process of " + test);
    return true;
}();

} // namespace
