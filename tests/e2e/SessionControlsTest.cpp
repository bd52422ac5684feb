// The stand-in's session controls (platform/README.md) as the built program's process reads them: a malformed
// value stops it with exit code 2 and one line on standard error before the program starts; well-formed and
// empty values let it run.
#include "e2e/ProgramRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

std::string mustBe(const std::string& variable, const std::string& rule, const std::string& value) {
    return variable + " must be " + rule + ", not \"" + value + "\"";
}

std::string badFrames(const std::string& value) {
    return mustBe("STANDIN_FRAMES", "a number of frames", value);
}

std::string badScreen(const std::string& value) {
    return mustBe("STANDIN_SCREEN", "WIDTHxHEIGHT", value);
}

// The watch message does not follow mustBe's "must be RULE" form, so it is built whole here.
std::string badWatch(const std::string& value) {
    return "STANDIN_WATCH must name shader constants as buffer.field, separated by commas, not \"" + value +
           "\"";
}

// The longest script file the stand-in reads.
constexpr size_t SCRIPT_FILE_LIMIT = 4 << 20;

TEST(SessionControlsTest, AMalformedValueStopsTheStandInBeforeTheProgramStarts) {
    struct Case {
        std::map<std::string, std::string> controls;
        std::string message;
    };
    TempDirectory files;
    // The file is "1 key F1\n#" (10 bytes), then SCRIPT_FILE_LIMIT - 10 x's, then "\n": one byte
    // over the limit. Its first entry is valid, so only the length can be rejected.
    const std::string overLimit =
        files.write("over.txt", "1 key F1\n#" + std::string(SCRIPT_FILE_LIMIT - 10, 'x') + "\n").string();
    // The working directory has the folders "src" and "data".
    const Case cases[] = {
        {{{"STANDIN_FRAMES", "ten"}}, badFrames("ten")},
        {{{"STANDIN_FRAMES", "-1"}}, badFrames("-1")},
        {{{"STANDIN_FRAMES", "+5"}}, badFrames("+5")},
        {{{"STANDIN_FRAMES", " 5"}}, badFrames(" 5")},
        {{{"STANDIN_FRAMES", "5 "}}, badFrames("5 ")},
        {{{"STANDIN_FRAMES", "1e3"}}, badFrames("1e3")},
        {{{"STANDIN_FRAMES", "18446744073709551616"}}, badFrames("18446744073709551616")},
        {{{"STANDIN_SCRIPT", "3 jump"}}, "STANDIN_SCRIPT: entry 1 (\"3 jump\"): unknown action \"jump\""},
        {{{"STANDIN_SCRIPT", "@missing.txt"}}, "cannot read the script file \"missing.txt\""},
        {{{"STANDIN_SCRIPT", "@src"}}, "cannot read the script file \"src\""},
        {{{"STANDIN_SCRIPT", "@"}}, "cannot read the script file \"\""},
        {{{"STANDIN_SCRIPT", "@" + overLimit}}, "the script file \"" + overLimit + "\" is longer than 4 MiB"},
        {{{"STANDIN_SCREEN", "1920"}}, badScreen("1920")},
        {{{"STANDIN_SCREEN", "1920x"}}, badScreen("1920x")},
        {{{"STANDIN_SCREEN", "x1080"}}, badScreen("x1080")},
        {{{"STANDIN_SCREEN", "1920X1080"}}, badScreen("1920X1080")},
        {{{"STANDIN_SCREEN", "0x1080"}}, badScreen("0x1080")},
        {{{"STANDIN_SCREEN", "1920x0"}}, badScreen("1920x0")},
        {{{"STANDIN_SCREEN", "-1920x1080"}}, badScreen("-1920x1080")},
        {{{"STANDIN_SCREEN", "+1920x1080"}}, badScreen("+1920x1080")},
        {{{"STANDIN_SCREEN", " 1920x1080"}}, badScreen(" 1920x1080")},
        {{{"STANDIN_SCREEN", "1920x 1080"}}, badScreen("1920x 1080")},
        {{{"STANDIN_SCREEN", "1920x1080 "}}, badScreen("1920x1080 ")},
        {{{"STANDIN_SCREEN", "1920x1080x1"}}, badScreen("1920x1080x1")},
        {{{"STANDIN_SCREEN", "32768x1080"}}, badScreen("32768x1080")},
        {{{"STANDIN_SCREEN", "4294967297x1"}}, badScreen("4294967297x1")},
        {{{"STANDIN_FAIL_WINDOW", "yes"}}, mustBe("STANDIN_FAIL_WINDOW", "0 or 1", "yes")},
        {{{"STANDIN_FAIL_WINDOW", "2"}}, mustBe("STANDIN_FAIL_WINDOW", "0 or 1", "2")},
        {{{"STANDIN_VSYNC", "yes"}}, mustBe("STANDIN_VSYNC", "1 or 0", "yes")},
        {{{"STANDIN_VSYNC", "off"}}, mustBe("STANDIN_VSYNC", "1 or 0", "off")},
        {{{"STANDIN_REFUSE_DEVICE", "warp"}},
         mustBe("STANDIN_REFUSE_DEVICE", "none, hardware or all", "warp")},
        {{{"STANDIN_REFUSE_DEVICE", "Hardware"}},
         mustBe("STANDIN_REFUSE_DEVICE", "none, hardware or all", "Hardware")},
        {{{"STANDIN_CLOCK", "fast"}}, mustBe("STANDIN_CLOCK", "real or vblank", "fast")},
        {{{"STANDIN_TRACE", "no/such/folder/trace.txt"}},
         "cannot write the frame trace \"no/such/folder/trace.txt\""},
        {{{"STANDIN_TRACE", "src"}}, "cannot write the frame trace \"src\""},
        {{{"STANDIN_WATCH", "debugFlags.showMeshlets"}},
         "STANDIN_WATCH needs STANDIN_TRACE, the file the frame trace goes to"},
        {{{"STANDIN_TRACE", "trace.txt"}, {"STANDIN_WATCH", "debugFlags.showMeshlets,viewPos"}},
         badWatch("debugFlags.showMeshlets,viewPos")},
        {{{"STANDIN_TRACE", "trace.txt"}, {"STANDIN_WATCH", "frame.viewPos,"}}, badWatch("frame.viewPos,")},
        {{{"STANDIN_TRACE", "trace.txt"}, {"STANDIN_WATCH", "frame."}}, badWatch("frame.")},
        {{{"STANDIN_TRACE", "trace.txt"}, {"STANDIN_WATCH", ".viewPos"}}, badWatch(".viewPos")},
        {{{"STANDIN_TRACE", "trace.txt"}, {"STANDIN_WATCH", "frame.view Pos"}}, badWatch("frame.view Pos")},
        {{{"STANDIN_TRACE", "trace.txt"}, {"STANDIN_WATCH", "frame.viewPos.x"}}, badWatch("frame.viewPos.x")},
    };
    // Each case gets a fresh working directory, so "@src" and the "src" trace path name the linked
    // src folder, a directory that can be neither read as a script nor written as a trace.
    for (const Case& c : cases) {
        // Attaches the expected message to any failure below, so a failing case can be told apart
        // in the loop.
        SCOPED_TRACE(c.message);
        WorkingDirectory directory;
        ProgramRun run = runProgram(c.controls, directory.path());
        // Exit code 2 with empty standard output shows the program never started: no start lines
        // were printed, and standard error holds exactly the one message line.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, "standin: " + c.message + "\n");
    }
}

// Every control at once with a well-formed value other than its default (a script file of the longest length
// read), then every control empty (which is as if unset) but the frame limit: both run their frames.
TEST(SessionControlsTest, WellFormedAndEmptyValuesLetTheProgramRun) {
    WorkingDirectory directory;
    // The script's lines come first and the padding sits in a comment line, so only the file's
    // length, not its content, is at its limit.
    const std::string script = "1 key F1 # the panel\n2 resize 640 480\n#";
    std::ofstream(directory.path() / "script.txt")
        << script << std::string(SCRIPT_FILE_LIMIT - script.size() - 1, 'x') << "\n";
    // STANDIN_VSYNC "1" overrides the "0" that startProgram sets by default.
    ProgramRun run = runProgram({{"STANDIN_FRAMES", "4"},
                                 {"STANDIN_SCRIPT", "@script.txt"},
                                 {"STANDIN_SCREEN", "800x600"},
                                 {"STANDIN_FAIL_WINDOW", "0"},
                                 {"STANDIN_VSYNC", "1"},
                                 {"STANDIN_REFUSE_DEVICE", "hardware"},
                                 {"STANDIN_CLOCK", "vblank"},
                                 {"STANDIN_TRACE", "trace.txt"},
                                 {"STANDIN_WATCH", "frame.viewPos,debugFlags.showMeshlets"}},
                                directory.path());
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    expectCleanSummary(run, 4);
    // The emulated clock's frame time, not the real one's.
    EXPECT_NE(run.errors.find("mean frame time 16.667 ms"), std::string::npos) << run.errors;
    // The trace path was relative, so the file lands in the program's working directory.
    const std::vector<TracedFrame> frames = readTrace(directory.path() / "trace.txt");
    ASSERT_EQ(frames.size(), 4u);
    // The first traced line shows the screen size from STANDIN_SCREEN; the script's "2 resize 640
    // 480" first shows in the third line.
    EXPECT_EQ(frames[0].fields.at("client"), "800x600");
    EXPECT_EQ(frames[2].fields.at("client"), "640x480") << "the script file's resize";
    // Each watched name appears as a field name of its own in the trace.
    EXPECT_TRUE(frames[3].fields.count("frame.viewPos"));
    EXPECT_TRUE(frames[3].fields.count("debugFlags.showMeshlets"));

    // A second directory, so nothing the first run left affects the run with empty values.
    WorkingDirectory empty;
    // With every other control empty, the frame limit is the only thing that ends this run, since
    // no script closes the window.
    run = runProgram({{"STANDIN_FRAMES", "3"},
                      {"STANDIN_SCRIPT", ""},
                      {"STANDIN_SCREEN", ""},
                      {"STANDIN_FAIL_WINDOW", ""},
                      {"STANDIN_VSYNC", ""},
                      {"STANDIN_REFUSE_DEVICE", ""},
                      {"STANDIN_CLOCK", ""},
                      {"STANDIN_TRACE", ""},
                      {"STANDIN_WATCH", ""}},
                     empty.path());
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    // Three frames presented and run, and no validation findings, as with the controls unset.
    expectCleanSummary(run, 3);
}

} // namespace
