// Reading the stand-in's input files whole: a regular file is read, and nothing else is waited for (a pipe
// nobody writes into) or read without end (a device).
#include "common/FileContents.h"

#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr auto PATIENCE = std::chrono::seconds(10);

// Runs `read` and returns whether it came back by itself within the patience. One that waits in the open of
// the pipe at `fifo` (for a writer) is let go by opening and closing the pipe's writing end, so that a
// regression fails the test instead of stalling it.
bool endsByItself(const std::function<void()>& read, const std::filesystem::path& fifo) {
    std::future<void> done = std::async(std::launch::async, read);
    if (done.wait_for(PATIENCE) == std::future_status::ready)
        return true;
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0)
        ::close(writer);
    done.wait();
    return false;
}

class FileContentsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0); }

    TempDirectory folder;
    const std::filesystem::path fifo = folder.path() / "pipe";
};

TEST_F(FileContentsTest, ReadsARegularFileWholeAndRefusesEverythingElseWithoutWaiting) {
    struct Case {
        const char* what;
        std::filesystem::path path;
        bool read;
        std::string contents;
    };
    const Case cases[] = {
        {"a file", folder.write("script.txt", "1 key F1\n"), true, "1 key F1\n"},
        {"an empty file", folder.write("empty.txt", ""), true, ""},
        {"a file of more than one read", folder.write("long.txt", std::string(200'000, 'x')), true,
         std::string(200'000, 'x')},
        {"nothing", folder.path() / "absent.txt", false, ""},
        {"a folder", folder.path(), false, ""},
        {"a pipe nobody writes into", fifo, false, ""},
        {"a device", "/dev/null", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string contents = "left over";
        bool read = false;
        EXPECT_TRUE(endsByItself([&] { read = standin::readFileContents(c.path, contents); }, fifo))
            << "waited for a writer";
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(contents, c.contents);
    }
}

TEST_F(FileContentsTest, AStreamIsReadToItsEndUpToTheLimit) {
    constexpr size_t LIMIT = 8;
    struct Case {
        const char* what;
        std::filesystem::path path;
        standin::StreamRead result;
        std::string contents;
    };
    const Case cases[] = {
        {"a file of the limit", folder.write("limit.txt", "12345678"), standin::StreamRead::read, "12345678"},
        {"a file one byte longer", folder.write("over.txt", "123456789"), standin::StreamRead::tooLong, ""},
        {"an endless device", "/dev/zero", standin::StreamRead::tooLong, ""},
        {"nothing", folder.path() / "absent.txt", standin::StreamRead::unreadable, ""},
        {"a folder", folder.path(), standin::StreamRead::unreadable, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string contents = "left over";
        EXPECT_EQ(standin::readStreamContents(c.path, contents, LIMIT), c.result);
        EXPECT_EQ(contents, c.contents);
    }
}

// A pipe that a writer fills, as a shell's process substitution does, is read to the writer's end.
TEST_F(FileContentsTest, AStreamFromAPipeIsReadOnceItsWriterCloses) {
    // The writer waits for the reader without blocking (a write-only open fails until a reader has the pipe
    // open), so that a reader that never opens it fails the test instead of stalling it.
    std::thread writer([this] {
        int fd = -1;
        const auto giveUpAt = std::chrono::steady_clock::now() + PATIENCE;
        while ((fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 &&
               std::chrono::steady_clock::now() < giveUpAt)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GE(fd, 0) << "the reader did not open the pipe";
        EXPECT_EQ(::write(fd, "1 key F1\n", 9), 9);
        ::close(fd);
    });
    std::string contents;
    EXPECT_EQ(standin::readStreamContents(fifo, contents, 64), standin::StreamRead::read);
    writer.join();
    EXPECT_EQ(contents, "1 key F1\n");
}

} // namespace
