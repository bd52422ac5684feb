#include "common/FileContents.h"

#include <cerrno>
#include <exception>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace standin {

namespace {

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

// Reads `fd` to its end, but no more than `limit` bytes. A folder opens on Linux and fails at the first read.
StreamRead readToEnd(int fd, std::string& contents, size_t limit) {
    try {
        char buffer[1 << 16];
        for (;;) {
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                return StreamRead::unreadable;
            if (count == 0)
                return StreamRead::read;
            if (static_cast<size_t>(count) > limit - contents.size())
                return StreamRead::tooLong;
            contents.append(buffer, static_cast<size_t>(count));
        }
    } catch (const std::exception&) {
        // Out of memory for the contents.
        return StreamRead::unreadable;
    }
}

} // namespace

bool readFileContents(const std::filesystem::path& path, std::string& contents) {
    contents.clear();
    // Without O_NONBLOCK the open of a pipe waits for a writer; with it the open returns at once, and what
    // the name leads to is checked on the descriptor itself, so nothing can be swapped in between.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status = {};
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    if (readToEnd(file.fd, contents, std::numeric_limits<size_t>::max()) == StreamRead::read)
        return true;
    contents.clear();
    return false;
}

StreamRead readStreamContents(const std::filesystem::path& path, std::string& contents, size_t limit) {
    contents.clear();
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0)
        return StreamRead::unreadable;
    const StreamRead result = readToEnd(file.fd, contents, limit);
    if (result != StreamRead::read)
        contents.clear();
    return result;
}

} // namespace standin
