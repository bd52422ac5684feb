// The main loop and the entry's control flow, with stand-in stages in place of the GPU work.
#include "renderer/MainLoop.h"
#include "renderer/Program.h"

#include "renderer/Logging.h"

#include "standin/WindowSystem.h"
#include "support/ProgramEnd.h"
#include "support/TestWindow.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Ticks per second given to qpcFrequency; at this rate one microsecond is 10 ticks.
constexpr int64_t COUNTER_FREQUENCY = 10'000'000;

// Globals are shared by the window procedure and the step functions, which are plain function
// pointers and cannot capture. SetUp resets every one of them for each test.
HWND loopWindow = nullptr;
std::vector<UINT> dispatched;
std::vector<uint64_t> frameStarts;
int frames = 0;
int closeAtFrame = 0;
int initializeCalls = 0;
int shutdownCalls = 0;

// Records only the four message kinds the tests check. WM_DESTROY posts WM_QUIT, so a WM_CLOSE
// passed on to DefWindowProcW destroys the window and ends the loop.
LRESULT CALLBACK loopWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER || message == WM_CHAR || message == WM_KEYDOWN || message == WM_CLOSE)
        dispatched.push_back(message);
    if (message == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Posts WM_CLOSE when frames reaches closeAtFrame. A closeAtFrame of 0 is never reached, because
// frames is already 1 at the first call.
void countFrame() {
    ++frames;
    frameStarts.push_back(frameStartMicros);
    if (frames == closeAtFrame)
        PostMessageW(loopWindow, WM_CLOSE, 0, 0);
}

void throwingFrame() {
    throw std::runtime_error("frame failed");
}

// Sets running and qpcFrequency, the two values the loop reads, so a loop entered after this call
// runs normally.
bool succeedingInitialize() {
    ++initializeCalls;
    running = true;
    qpcFrequency = COUNTER_FREQUENCY;
    return true;
}
bool throwingInitialize() {
    ++initializeCalls;
    throw std::runtime_error("Error during window creation");
}
bool failingInitialize() {
    ++initializeCalls;
    return false;
}
void countShutdown() {
    ++shutdownCalls;
}

class MainLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin::resetWindowSystem();
        loopWindow = createTestWindow(L"Loop", loopWindowProcedure);
        ASSERT_NE(loopWindow, nullptr);
        dispatched.clear();
        frameStarts.clear();
        frames = 0;
        closeAtFrame = 0;
        initializeCalls = 0;
        shutdownCalls = 0;
        running = true;
        qpcFrequency = COUNTER_FREQUENCY;
        // coreLogger outlives each test, so logging is set up only once and reused by later tests.
        if (!coreLogger)
            initLogging();
    }
    void TearDown() override { standin::resetWindowSystem(); }
};

TEST_F(MainLoopTest, RendersAFramePerPassAndOneMoreInThePassThatFetchesTheQuitMessage) {
    // Frame 3 posts WM_CLOSE. Pass 4 dispatches it, the window is destroyed and WM_QUIT is posted
    // and fetched in that same pass, which still renders, so frames ends at 4.
    closeAtFrame = 3;
    runMainLoop(countFrame);
    EXPECT_EQ(frames, 4);
    EXPECT_FALSE(running);
    EXPECT_FALSE(IsWindow(loopWindow));
    EXPECT_EQ(dispatched, std::vector<UINT>{WM_CLOSE});
}

TEST_F(MainLoopTest, MessagesBehindTheQuitMessageStayQueued) {
    PostMessageW(loopWindow, WM_USER, 0, 0);
    // The quit message sits between two WM_USER messages. Only the first is dispatched; the
    // second, with wParam 1, is left in the queue.
    PostMessageW(nullptr, WM_QUIT, 0, 0);
    PostMessageW(loopWindow, WM_USER, 1, 0);
    runMainLoop(countFrame);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(dispatched, std::vector<UINT>{WM_USER});
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
    EXPECT_EQ(msg.wParam, 1u);
}

TEST_F(MainLoopTest, KeyMessagesAreTranslatedBeforeDispatch) {
    PostMessageW(loopWindow, WM_KEYDOWN, 'W', 1 | (0x11 << 16));
    PostMessageW(nullptr, WM_QUIT, 0, 0);
    runMainLoop(countFrame);
    // The WM_CHAR that TranslateMessage produces for the key is dispatched too, showing that
    // translation happens before dispatch.
    EXPECT_EQ(dispatched, (std::vector<UINT>{WM_KEYDOWN, WM_CHAR}));
}

TEST_F(MainLoopTest, EachPassStartsWithTheCounterTimeInMicroseconds) {
    LARGE_INTEGER before;
    LARGE_INTEGER after;
    closeAtFrame = 3;
    QueryPerformanceCounter(&before);
    runMainLoop(countFrame);
    QueryPerformanceCounter(&after);
    ASSERT_EQ(frameStarts.size(), 4u);
    // With qpcFrequency at 10,000,000, a reading of N ticks is N / 10 microseconds. The readings
    // taken just before and just after the loop therefore bound the first and last frame starts.
    EXPECT_GE(frameStarts.front(), static_cast<uint64_t>(before.QuadPart / 10));
    EXPECT_LE(frameStarts.back(), static_cast<uint64_t>(after.QuadPart / 10));
    for (size_t i = 1; i < frameStarts.size(); ++i)
        EXPECT_LE(frameStarts[i - 1], frameStarts[i]);
}

TEST(CountsToMicrosecondsTest, EqualsTheExactQuotientWithoutWrapping) {
    struct Case {
        uint64_t counts;
        uint64_t frequency;
    };
    // Case{10, 3} gives 10 × 1,000,000 / 3, truncated to 3,333,333. For UINT64_MAX counts, any
    // 64-bit product with 1,000,000 overflows, yet the quotient at 10 MHz still fits.
    for (Case test : {Case{0, 10'000'000}, Case{9'999'999, 10'000'000}, Case{10'000'000, 10'000'000},
                      Case{10, 3}, Case{123'456'789'012, 3'579'545}, Case{1ull << 62, 10'000'000},
                      Case{UINT64_MAX, 10'000'000}, Case{UINT64_MAX, 1'000'000'000}}) {
        auto exact =
            static_cast<uint64_t>(static_cast<unsigned __int128>(test.counts) * 1'000'000 / test.frequency);
        EXPECT_EQ(countsToMicroseconds(test.counts, test.frequency), exact)
            << test.counts << " / " << test.frequency;
    }
    // Beyond about 21 days of a 10 MHz counter the plain product wraps; the split form does not.
    uint64_t days22 = 22ull * 24 * 3600 * 10'000'000;
    // 22 days at 10 MHz is 19,008,000,000,000 counts. Times 1,000,000 that is 1.9008e19, past 2^64
    // (about 1.8447e19), so the plain expression wraps while countsToMicroseconds stays exact.
    EXPECT_NE(days22 * 1'000'000 / 10'000'000, countsToMicroseconds(days22, 10'000'000));
}

TEST_F(MainLoopTest, ProgramInitialisesLoopsAndShutsDown) {
    closeAtFrame = 2;
    // running starts false, so any frames at all show that succeedingInitialize ran before the
    // loop. Closing at frame 2 gives 3 frames, as in the first test.
    running = false;
    EXPECT_EQ(runProgram({succeedingInitialize, countFrame, countShutdown}), 0);
    EXPECT_EQ(initializeCalls, 1);
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(shutdownCalls, 1);
}

TEST_F(MainLoopTest, AnExceptionIsPrintedSkipsTheShutdownAndEndsWithExitCodeOne) {
    struct Case {
        bool (*initialize)();
        void (*frame)();
        const char* output;
        int frames;
    };
    // throwingFrame throws before anything is counted, so frames stays 0 in both cases, and
    // neither case reaches the shutdown step.
    for (Case test :
         {Case{throwingInitialize, countFrame,
               "Exception, something went wrong: Error during window creation\n", 0},
          Case{succeedingInitialize, throwingFrame, "Exception, something went wrong: frame failed\n", 0}}) {
        frames = 0;
        shutdownCalls = 0;
        testing::internal::CaptureStdout();
        EXPECT_EQ(runProgram({test.initialize, test.frame, countShutdown}), 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), test.output);
        EXPECT_EQ(frames, test.frames);
        EXPECT_EQ(shutdownCalls, 0);
    }
}

TEST_F(MainLoopTest, AFailedInitialisationEndsWithExitCodeOneBeforeTheLoop) {
    // A failed initialisation ends the program. With ProgramEndGuard in place, that end is caught
    // below as ProgramEnded, carrying its exit code.
    ProgramEndGuard guard;
    int exitCode = -1;
    testing::internal::CaptureStdout();
    try {
        runProgram({failingInitialize, countFrame, countShutdown});
    } catch (const ProgramEnded& ended) {
        exitCode = ended.exitCode;
    }
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(shutdownCalls, 0);
    EXPECT_NE(output.find("CORE: Initialization failed"), std::string::npos) << output;
}

} // namespace
