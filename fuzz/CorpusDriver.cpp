// Runs the fuzz target once over every file named on the command line or found in a named folder, for
// builds without libFuzzer. Exits non-zero when there was nothing to run, and when a path names nothing that
// can be read (a mistyped crash file must not look like one that no longer crashes): such a path is named on
// standard error, and nothing is run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size);

namespace {

int refuse(const std::filesystem::path& path, const char* reason) {
    std::fprintf(stderr, "cannot read \"%s\": %s\n", path.string().c_str(), reason);
    return 1;
}

// The file's bytes; false when it cannot be read to its end.
bool readInput(const std::filesystem::path& path, std::vector<uint8_t>& bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path = argv[i];
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::status(path, error);
        if (std::filesystem::is_directory(status)) {
            for (std::filesystem::directory_iterator entry(path, error), end; !error && entry != end;
                 entry.increment(error))
                if (entry->is_regular_file(error))
                    inputs.push_back(entry->path());
            if (error)
                return refuse(path, error.message().c_str());
        } else if (std::filesystem::is_regular_file(status)) {
            inputs.push_back(path);
        } else {
            // A pipe or a device would be read until something ends it; only files are inputs.
            return refuse(path, std::filesystem::exists(status) ? "not a file or folder"
                                                                : "no such file or folder");
        }
    }
    std::sort(inputs.begin(), inputs.end());
    std::vector<std::vector<uint8_t>> contents(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
        if (!readInput(inputs[i], contents[i]))
            return refuse(inputs[i], "the file cannot be read");
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::printf("%s\n", inputs[i].string().c_str());
        std::fflush(stdout);
        LLVMFuzzerTestOneInput(contents[i].data(), contents[i].size());
    }
    std::printf("ran %zu inputs\n", inputs.size());
    return inputs.empty() ? 1 : 0;
}
