// Reading a whole file for the stand-in's own inputs (sound, script and shader files): every failure is a
// result, never an exception, whatever the path names.
#pragma once

#include <filesystem>
#include <string>

namespace standin {

// Reads the file at `path` whole into `contents`. Returns false when it cannot be opened or read to its end
// (a missing file, a folder, a read error), leaving `contents` empty.
bool readFileContents(const std::filesystem::path& path, std::string& contents);

} // namespace standin
