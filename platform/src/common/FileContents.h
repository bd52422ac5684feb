// Reading a whole file for the stand-in's own inputs (sound, script and shader files): every failure is a
// result, never an exception, whatever the path names.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace standin {

// Reads the regular file at `path` whole into `contents`. Returns false when the name leads to anything else
// (nothing, a folder, a pipe, a device) or the file cannot be read to its end, leaving `contents` empty. A
// pipe is refused without waiting: opening one for reading waits for a writer, which may never come.
bool readFileContents(const std::filesystem::path& path, std::string& contents);

enum class StreamRead { read, unreadable, tooLong };

// Reads whatever `path` opens to (a file, a pipe, a device) up to its end into `contents`, but no more than
// `limit` bytes: a longer or endless one is tooLong. A named pipe is waited for as any reader waits for it.
// `contents` is left empty unless the result is read.
StreamRead readStreamContents(const std::filesystem::path& path, std::string& contents, size_t limit);

} // namespace standin
