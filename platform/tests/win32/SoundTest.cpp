// The stand-in's PlaySoundW: which files it accepts and the playing state it keeps.
#include <windows.h>
#include <mmsystem.h>

#include "standin/Sound.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Appends the low size bytes of value, least significant first. For example, 16 with size 2
// appends 0x10 then 0x00.
void appendWord(std::string& bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A mono 16-bit PCM wave of the given number of seconds at 8 kHz.
std::string waveFile(uint32_t seconds) {
    // 8000 samples a second at 2 bytes each gives 16000 bytes of data per second, so zero seconds
    // gives an empty data chunk.
    uint32_t dataSize = seconds * 16000;
    std::string bytes = "RIFF";
    // The RIFF size counts everything after its own field: "WAVE" (4), the fmt chunk's header and
    // body (8 + 16) and the data header (8), which makes 36, plus the samples.
    appendWord(bytes, 36 + dataSize, 4);
    bytes += "WAVEfmt ";
    appendWord(bytes, 16, 4);
    appendWord(bytes, 1, 2);     // PCM
    appendWord(bytes, 1, 2);     // channels
    appendWord(bytes, 8000, 4);  // samples per second
    appendWord(bytes, 16000, 4); // bytes per second
    appendWord(bytes, 2, 2);     // block alignment
    appendWord(bytes, 16, 2);    // bits per sample
    bytes += "data";
    appendWord(bytes, dataSize, 4);
    // The samples are silence; only the sizes and chunk layout matter to PlaySoundW.
    bytes.append(dataSize, '\0');
    return bytes;
}

// Each test works in a per-process folder under the temp directory and resets the sound state on
// both sides, so no state or calls carry over between tests.
class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin::resetSound();
        folder = std::filesystem::temp_directory_path() / ("standin-sound-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        std::filesystem::remove_all(folder);
        standin::resetSound();
    }
    // The stream is a temporary, so the file is written and closed before the wide path PlaySoundW
    // takes is returned.
    std::wstring write(const std::string& name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return (folder / name).wstring();
    }
    std::filesystem::path folder;
};

constexpr DWORD MUSIC_FLAGS = SND_FILENAME | SND_LOOP | SND_ASYNC;

TEST_F(SoundTest, LoopingMusicPlaysUntilStoppedAndRestartsFromTheBeginning) {
    std::wstring music = write("music.wav", waveFile(1));
    // Compares the combined flags with a fixed number, so the test fails if the header's flag
    // values add up differently.
    EXPECT_EQ(MUSIC_FLAGS, 0x20009u);
    ASSERT_TRUE(PlaySoundW(music.c_str(), nullptr, MUSIC_FLAGS));
    standin::SoundState state = standin::soundState();
    EXPECT_TRUE(state.playing);
    EXPECT_TRUE(state.looping);
    EXPECT_EQ(state.file, music);
    EXPECT_EQ(state.starts, 1u);

    // A null sound with no flags stops what is playing and still reports success.
    EXPECT_TRUE(PlaySoundW(nullptr, nullptr, 0));
    state = standin::soundState();
    EXPECT_FALSE(state.playing);
    // Stopping clears playing but keeps the file name.
    EXPECT_EQ(state.file, music) << "the last sound is still named";

    ASSERT_TRUE(PlaySoundW(music.c_str(), nullptr, MUSIC_FLAGS));
    EXPECT_TRUE(standin::soundState().playing);
    // starts counts every successful start during the test, so a replay after a stop gives 2
    // rather than starting over at 1.
    EXPECT_EQ(standin::soundState().starts, 2u);
}

TEST_F(SoundTest, EveryCallIsKeptWithItsArgumentsFailedOnesToo) {
    std::wstring music = write("music.wav", waveFile(1));
    HMODULE module = GetModuleHandleW(nullptr);
    // Return values are ignored: the record must hold each call whatever it returned.
    PlaySoundW(music.c_str(), nullptr, MUSIC_FLAGS);
    PlaySoundW(nullptr, module, 0);
    PlaySoundW(L"missing.wav", nullptr, SND_FILENAME | SND_ASYNC);
    // The call made with a null name is recorded with true first and an empty name.
    const std::vector<standin::SoundCall> expected = {
        {false, music, nullptr, MUSIC_FLAGS},
        {true, L"", module, 0},
        {false, L"missing.wav", nullptr, SND_FILENAME | SND_ASYNC}};
    EXPECT_EQ(standin::soundCalls(), expected);
    // resetSound clears the call record as well as the playing state.
    standin::resetSound();
    EXPECT_TRUE(standin::soundCalls().empty());
}

TEST_F(SoundTest, FilesThatAreNotWavesFailAndStopWhatPlays) {
    std::wstring music = write("music.wav", waveFile(1));
    // The first 36 bytes of a zero-second wave are the RIFF header and fmt chunk, with no data
    // chunk header after them.
    std::string noData = waveFile(0).substr(0, 36);
    // The data chunk of this file claims 16000 bytes, but only 100 bytes of the whole file are
    // kept, so the chunk runs past the end.
    std::string truncated = waveFile(1).substr(0, 100);
    std::string wrongForm = waveFile(1);
    // Offset 8 holds the form type after "RIFF" and the size, so the file stays RIFF but is no
    // longer WAVE.
    wrongForm.replace(8, 4, "AVI ");
    struct Case {
        const char* name;
        std::wstring path;
    };
    // A directory carrying a wave file's name.
    std::filesystem::create_directory(folder / "folder.wav");
    for (const Case& bad : {Case{"missing", (folder / "missing.wav").wstring()},
                            Case{"a folder", (folder / "folder.wav").wstring()},
                            Case{"text", write("text.wav", "not a sound at all")},
                            Case{"wrong form", write("form.wav", wrongForm)},
                            Case{"no data chunk", write("nodata.wav", noData)},
                            Case{"chunk past the end", write("short.wav", truncated)}}) {
        // Music is started again before each case, so each failing call is seen to stop a sound
        // that was playing.
        ASSERT_TRUE(PlaySoundW(music.c_str(), nullptr, MUSIC_FLAGS));
        EXPECT_FALSE(PlaySoundW(bad.path.c_str(), nullptr, MUSIC_FLAGS)) << bad.name;
        EXPECT_FALSE(standin::soundState().playing) << bad.name;
    }
}

TEST_F(SoundTest, LoopingNeedsAsynchronousPlayAndASynchronousSoundHasEndedOnReturn) {
    std::wstring music = write("music.wav", waveFile(1));
    // Looping without SND_ASYNC is refused.
    EXPECT_FALSE(PlaySoundW(music.c_str(), nullptr, SND_FILENAME | SND_LOOP));
    EXPECT_TRUE(PlaySoundW(music.c_str(), nullptr, SND_FILENAME | SND_SYNC));
    // A synchronous play returns only once its sound has ended, so nothing is playing or looping
    // afterwards.
    EXPECT_FALSE(standin::soundState().playing);
    EXPECT_FALSE(standin::soundState().looping);
}

// A pipe is not a sound file: PlaySoundW answers at once instead of waiting for a writer. Should it wait,
// the test opens the writing end after a while so that the call returns and the test can fail.
TEST_F(SoundTest, APipeIsNotASoundAndDoesNotBlock) {
    const std::filesystem::path pipe = folder / "pipe.wav";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::promise<BOOL> result;
    std::future<BOOL> answered = result.get_future();
    // The call runs on a detached thread holding the moved promise; joining it would hang the test
    // if PlaySoundW blocked.
    std::thread([result = std::move(result), name = pipe.wstring()]() mutable {
        result.set_value(PlaySoundW(name.c_str(), nullptr, MUSIC_FLAGS));
    }).detach();
    // If no answer comes within 10 seconds, opening the write end lets a blocked open of the pipe
    // finish, so answered.get() below can return.
    if (answered.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "PlaySoundW waits for the pipe's writer";
        ::close(::open(pipe.c_str(), O_WRONLY));
    }
    EXPECT_FALSE(answered.get());
    EXPECT_FALSE(standin::soundState().playing);
}

TEST_F(SoundTest, BackslashesSeparateFolders) {
    write("music.wav", waveFile(1));
    // The backslash is appended to a path that uses forward slashes, so the file is found only if
    // PlaySoundW treats the backslash as a separator.
    std::wstring windowsPath = folder.wstring() + L"\\music.wav";
    EXPECT_TRUE(PlaySoundW(windowsPath.c_str(), nullptr, MUSIC_FLAGS));
}

} // namespace
