// "Press any key to continue" on a terminal, as a user meets it at a failure: one key ends the wait, without
// Enter and without being echoed, and the terminal reads lines with echo again afterwards.
#include "e2e/ProgramRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr auto DEADLINE = std::chrono::seconds(30);

class Descriptor {
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};

TEST(PauseTest, OneKeyWithoutEnterEndsTheWaitAndTheTerminalIsAsBefore) {
    // A pseudo-terminal: the program's input is its terminal end, the test types at the other.
    const Descriptor keyboard(::posix_openpt(O_RDWR | O_NOCTTY));
    ASSERT_GE(keyboard.fd, 0);
    ASSERT_EQ(::grantpt(keyboard.fd), 0);
    ASSERT_EQ(::unlockpt(keyboard.fd), 0);
    const std::string terminalPath = ::ptsname(keyboard.fd);
    // Held open by the test as well, so that the terminal's mode can be read after the program ends.
    const Descriptor terminal(::open(terminalPath.c_str(), O_RDWR | O_NOCTTY));
    ASSERT_GE(terminal.fd, 0);
    termios before = {};
    ASSERT_EQ(::tcgetattr(terminal.fd, &before), 0);
    ASSERT_TRUE(before.c_lflag & ICANON) << "a terminal reads lines to begin with";
    ASSERT_TRUE(before.c_lflag & ECHO);

    // The reporting path: the device refused on every adapter.
    WorkingDirectory directory;
    const StartedProgram started =
        startProgram({{"STANDIN_REFUSE_DEVICE", "all"}}, directory.path(), terminalPath);
    const auto giveUpAt = std::chrono::steady_clock::now() + DEADLINE;
    while (outputSoFar(started).find("Press any key to continue . . . ") == std::string::npos &&
           std::chrono::steady_clock::now() < giveUpAt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The wait has begun once the mode is switched; a key typed before that would be read as a line's start.
    termios waiting = before;
    while (::tcgetattr(terminal.fd, &waiting) == 0 && (waiting.c_lflag & ICANON) &&
           std::chrono::steady_clock::now() < giveUpAt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(waiting.c_lflag & ICANON) << "the wait reads lines";
    EXPECT_FALSE(waiting.c_lflag & ECHO) << "the wait echoes the key";
    // An arrow key: one key, three bytes.
    const char arrowUp[] = "\x1b[A";
    ASSERT_EQ(::write(keyboard.fd, arrowUp, 3), 3);

    const ProgramRun run = waitForProgram(started, DEADLINE);
    EXPECT_EQ(run.exitCode, 1) << run.output << run.errors;
    ASSERT_FALSE(run.lines.empty()) << run.output;
    EXPECT_EQ(run.lines.back(), "Press any key to continue . . . ") << run.output;
    expectCleanSummary(run, 0);

    termios after = {};
    ASSERT_EQ(::tcgetattr(terminal.fd, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag) << "the terminal's mode is restored";
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
    // Nothing came back to the keyboard's end: the key was not echoed.
    ::fcntl(keyboard.fd, F_SETFL, ::fcntl(keyboard.fd, F_GETFL) | O_NONBLOCK);
    char echoed = 0;
    EXPECT_LE(::read(keyboard.fd, &echoed, 1), 0) << "echoed '" << echoed << "'";
    // The whole key was taken: none of its bytes is left on the terminal for the next reader (a shell). A
    // terminal reading lines holds back an unfinished line, so it is read here byte by byte.
    termios bytes = after;
    bytes.c_lflag &= ~tcflag_t(ICANON);
    bytes.c_cc[VMIN] = 0;
    bytes.c_cc[VTIME] = 0;
    ASSERT_EQ(::tcsetattr(terminal.fd, TCSANOW, &bytes), 0);
    char left[8] = {};
    const ssize_t leftCount = ::read(terminal.fd, left, sizeof left);
    EXPECT_LE(leftCount, 0) << "left on the terminal: \"" << std::string(left, leftCount > 0 ? leftCount : 0)
                            << "\"";
}

} // namespace
