// The program's process: the stand-in's controls from the environment (platform/README.md), applied before
// the program starts, and the session's summary at exit.
#include "common/FileContents.h"
#include "session/FrameTrace.h"
#include "standin/Gpu.h"
#include "standin/Session.h"
#include "standin/WindowSystem.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// The longest script file read: far more than any session's script, and little memory.
constexpr size_t SCRIPT_FILE_LIMIT = size_t(4) << 20;

[[noreturn]] void refuse(const std::string& message) {
    std::fprintf(stderr, "standin: %s\n", message.c_str());
    std::exit(2);
}

// A decimal number and nothing else: no sign, no spaces, no more than the type holds.
template <typename Number> bool parseNumber(std::string_view text, Number& value) {
    auto [last, result] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result == std::errc() && last == text.data() + text.size();
}

// A control's value; an empty value counts as unset, as for every control.
const char* control(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value ? value : nullptr;
}

void printSummary() {
    standin::endFrameTrace();
    std::fprintf(stderr, "%s\n", standin::sessionSummary().c_str());
}

// A control that takes one of a few words; the first is its default.
size_t choice(const char* variable, const std::vector<std::string>& words) {
    const char* value = control(variable);
    if (!value)
        return 0;
    for (size_t i = 0; i < words.size(); ++i)
        if (words[i] == value)
            return i;
    std::string listed;
    for (size_t i = 0; i < words.size(); ++i)
        listed += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    refuse(std::string(variable) + " must be " + listed + ", not \"" + value + "\"");
}

// The items between commas, an empty one for each comma too many (",a", "a,,b", "a,").
std::vector<std::string> commaSeparated(const std::string& text) {
    std::vector<std::string> items;
    for (size_t start = 0;;) {
        const size_t comma = text.find(',', start);
        items.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos)
            return items;
        start = comma + 1;
    }
}

bool isIdentifier(std::string_view name) {
    return !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0])) &&
           std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// "buffer.field": a constant buffer's name and one of its fields' names, shader identifiers both.
bool isWatchName(const std::string& name) {
    const size_t dot = name.find('.');
    return dot != std::string::npos && isIdentifier(std::string_view(name).substr(0, dot)) &&
           isIdentifier(std::string_view(name).substr(dot + 1));
}

void applyDeviceAndClockControls() {
    switch (choice("STANDIN_REFUSE_DEVICE", {"none", "hardware", "all"})) {
    case 2:
        // Refused as a device without the feature level is.
        standin::failCall("D3D12CreateDevice", true, DXGI_ERROR_UNSUPPORTED);
        [[fallthrough]];
    case 1:
        standin::setHardwareAdapterRefusesDevice(true);
        break;
    default:
        break;
    }
    if (choice("STANDIN_CLOCK", {"real", "vblank"}) == 1)
        standin::setEmulatedClock(true);
}

void startTraceFromEnvironment() {
    const char* path = control("STANDIN_TRACE");
    const char* watch = control("STANDIN_WATCH");
    std::vector<std::string> watches = watch ? commaSeparated(watch) : std::vector<std::string>{};
    for (const std::string& name : watches)
        if (!isWatchName(name))
            refuse("STANDIN_WATCH must name shader constants as buffer.field, separated by commas, not \"" +
                   std::string(watch) + "\"");
    if (!path) {
        if (!watches.empty())
            refuse("STANDIN_WATCH needs STANDIN_TRACE, the file the frame trace goes to");
        return;
    }
    if (!standin::startFrameTrace(path, watches))
        refuse(std::string("cannot write the frame trace \"") + path + "\"");
}

} // namespace

namespace standin {

void startProcessSession() {
    SessionControls controls;
    if (const char* frames = control("STANDIN_FRAMES"); frames && !parseNumber(frames, controls.frameLimit))
        refuse(std::string("STANDIN_FRAMES must be a number of frames, not \"") + frames + "\"");
    if (const char* script = control("STANDIN_SCRIPT")) {
        std::string text = script;
        if (text[0] == '@') {
            // Any file a shell can name is read (a pipe from a process substitution too), but an endless one,
            // such as a device, must not grow until memory runs out.
            const std::string path = text.substr(1);
            switch (standin::readStreamContents(path, text, SCRIPT_FILE_LIMIT)) {
            case standin::StreamRead::read:
                break;
            case standin::StreamRead::unreadable:
                refuse("cannot read the script file \"" + path + "\"");
            case standin::StreamRead::tooLong:
                refuse("the script file \"" + path + "\" is longer than 4 MiB");
            }
        }
        std::string error;
        if (!parseScript(text, controls.script, error))
            refuse("STANDIN_SCRIPT: " + error);
    }
    if (const char* screen = control("STANDIN_SCREEN")) {
        const std::string_view text = screen;
        const size_t x = text.find('x');
        int width = 0;
        int height = 0;
        if (x == std::string_view::npos || !parseNumber(text.substr(0, x), width) ||
            !parseNumber(text.substr(x + 1), height) || width < 1 || height < 1 || width > 32767 ||
            height > 32767)
            refuse(std::string("STANDIN_SCREEN must be WIDTHxHEIGHT, not \"") + screen + "\"");
        setScreenSize(width, height);
    }
    setWindowCreationFails(choice("STANDIN_FAIL_WINDOW", {"0", "1"}) == 1);
    // Present reads the pacing switch itself; here its value is checked.
    choice("STANDIN_VSYNC", {"1", "0"});
    applyDeviceAndClockControls();
    startTraceFromEnvironment();
    startSession(controls);
    std::atexit(printSummary);
}

} // namespace standin
