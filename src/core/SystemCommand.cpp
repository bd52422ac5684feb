#include "core/SystemCommand.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#ifndef _WIN32
#include <termios.h>
#include <unistd.h>
#endif

namespace {

#ifndef _WIN32
// Waits for one key on the terminal at standard input, as "pause" does on Windows: the terminal is switched
// from reading lines to reading single keys without echo, and back afterwards whatever the read gave. Signal
// keys are keys too while it waits, so that Ctrl+C ends the wait through the restore rather than killing the
// process with the terminal left without echo.
void waitForKey() {
    termios saved = {};
    const bool switched = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (switched) {
        termios oneKey = saved;
        oneKey.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG);
        oneKey.c_cc[VMIN] = 1;
        oneKey.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &oneKey);
    }
    char key = 0;
    while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
    // A key can send several bytes (an arrow key sends an escape sequence): the rest of it is dropped with
    // the restore, so that it does not reach the next reader of the terminal, such as the shell.
    if (switched)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
}
#endif

int defaultRunner(const char* commandLine) {
#ifndef _WIN32
    if (std::strcmp(commandLine, "pause") == 0) {
        if (isatty(STDIN_FILENO)) {
            std::fputs("Press any key to continue . . . ", stdout);
            std::fflush(stdout);
            waitForKey();
            // The key is not echoed; the line ends as the Enter of a line-reading wait would have ended it.
            std::fputs("\n", stdout);
            std::fflush(stdout);
        }
        return 0;
    }
#endif
    std::fflush(stdout);
    return std::system(commandLine);
}

SystemCommandRunner runner = defaultRunner;

} // namespace

int runSystemCommand(const char* commandLine) {
    return runner(commandLine);
}

SystemCommandRunner setSystemCommandRunner(SystemCommandRunner replacement) {
    SystemCommandRunner previous = runner;
    runner = replacement ? replacement : defaultRunner;
    return previous;
}
