#include "common/FileContents.h"

#include <exception>
#include <fstream>

namespace standin {

bool readFileContents(const std::filesystem::path& path, std::string& contents) {
    contents.clear();
    try {
        std::ifstream file(path, std::ios::binary);
        if (!file)
            return false;
        // A folder opens on Linux and fails at the first read; istream::read turns that into badbit.
        char buffer[1 << 16];
        while (file.read(buffer, sizeof buffer) || file.gcount() > 0)
            contents.append(buffer, static_cast<size_t>(file.gcount()));
        if (!file.bad())
            return true;
    } catch (const std::exception&) {
        // Out of memory for the contents, or a stream that reports by exception.
    }
    contents.clear();
    return false;
}

} // namespace standin
