// The texture conversion: the format table, the exact command lines handed to the system, and the images
// whose path cannot be passed safely.
#include "scene/TextureConversion.h"

#include "core/SystemCommand.h"
#include "support/GltfBuilder.h"
#include "support/GltfLoading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace fixture;

namespace {

// Every command line handed to the runner, in order; SetUp clears it so each test compares only
// the commands it caused.
std::vector<std::string> commands;

// Stands in for the system command runner: it keeps the line instead of running it, so tests can
// compare exact strings.
int record(const char* commandLine) {
    commands.emplace_back(commandLine);
    return 1; // a failed converter changes nothing
}

// The expected line for one image, with the path in quotes. Empty options still sit between two
// spaces, so command("BC7_UNORM", "", p) holds "BC7_UNORM  -ft".
std::string command(const std::string& format, const std::string& options, const std::string& path) {
    return "texconv.exe -y -w 1024 -h 1024 -f " + format + " " + options +
           " -ft dds -o data\\Tavern\\textures \"" + path + "\"";
}

class TextureConversion : public testing::Test {
protected:
    void SetUp() override {
        commands.clear();
        // The runner that was set before is kept and put back in TearDown; without that, later
        // tests would keep recording instead of running commands.
        previous = setSystemCommandRunner(record);
    }
    void TearDown() override { setSystemCommandRunner(previous); }

    // Converts a file whose images have these URIs (null: an image in a buffer view); returns what it
    // printed.
    std::string convert(const std::vector<const char*>& uris) {
        GltfBuilder b;
        Json images = Json::array();
        for (const char* uri : uris) {
            if (uri)
                images.push_back({{"uri", uri}});
            else
                images.push_back(
                    {{"bufferView", b.addView(std::vector<uint8_t>{1, 2, 3, 4})}, {"mimeType", "image/png"}});
        }
        b.root["images"] = images;
        // The buffer is embedded as a data URI, so loading needs no file on disk.
        Loaded loaded = loadFromMemory(b.json(BufferStorage::DataUri));
        EXPECT_EQ(loaded.failedStep, Step::None);
        // Skipped images are reported on standard output, so an empty capture means every image
        // file got its command.
        testing::internal::CaptureStdout();
        // The scene file's folder, scenes/tavern/, is put in front of each relative image path, as
        // the expected commands show.
        convertTextures("scenes/tavern/scene.gltf", loaded.data.get());
        return testing::internal::GetCapturedStdout();
    }

    SystemCommandRunner previous = nullptr;
};

} // namespace

TEST_F(TextureConversion, TheFirstMatchingRowChoosesTheFormat) {
    struct Case {
        const char* uri;
        const char* format;
        const char* options;
    } cases[] = {
        {"wood_baseColor.png", "BC7_UNORM_SRGB", "-srgb"},
        {"normal_baseColor.png", "BC7_UNORM_SRGB", "-srgb"}, // "baseColor" is tried before "normal"
        {"baseColor_normal.png", "BC7_UNORM_SRGB", "-srgb"},
        {"lamp_emissive.png", "BC7_UNORM_SRGB", "-srgb"},
        {"metallicRoughness_normal.png", "BC5_UNORM", "-l"}, // "normal" before "metallicRoughness"
        {"iron_metallicRoughness.png", "BC7_UNORM", "-l"},
        {"normals/plain.png", "BC5_UNORM", "-l"}, // folders count too
        {"BaseColor.png", "BC7_UNORM", ""},       // case-sensitive
        {"Normal", "BC7_UNORM", ""},
    };
    // The URI goes into each failure message, so a failing row is named.
    for (const Case& c : cases) {
        const ConversionFormat chosen = chooseConversionFormat(c.uri);
        EXPECT_STREQ(chosen.format, c.format) << c.uri;
        EXPECT_STREQ(chosen.options, c.options) << c.uri;
    }
}

TEST_F(TextureConversion, EachImageFileRunsOneExactCommand) {
    // The image in a buffer view and the data: URI give no command, so seven images give five
    // commands. Escapes are decoded first: %20 becomes a space, and %43 and %2F turn
    // "base%43olor%2Fnormal.png" into baseColor/normal.png, which takes the sRGB row.
    EXPECT_EQ(convert({"textures/wood%20planks_baseColor.png", nullptr, "iron_metallicRoughness.png",
                       "data:image/png;base64,iVBORw0KGgo=", "base%43olor%2Fnormal.png",
                       "data/wood_normal.png", "plain.png"}),
              "");
    EXPECT_EQ(commands,
              (std::vector<std::string>{
                  command("BC7_UNORM_SRGB", "-srgb", "scenes/tavern/textures/wood planks_baseColor.png"),
                  command("BC7_UNORM", "-l", "scenes/tavern/iron_metallicRoughness.png"),
                  command("BC7_UNORM_SRGB", "-srgb", "scenes/tavern/baseColor/normal.png"),
                  // A folder named "data" is no "data:" URI.
                  command("BC5_UNORM", "-l", "scenes/tavern/data/wood_normal.png"),
                  command("BC7_UNORM", "", "scenes/tavern/plain.png"),
              }));
    EXPECT_NE(commands.back().find("BC7_UNORM  -ft"), std::string::npos) << "two blanks without options";
}

TEST_F(TextureConversion, PathsTheCommandCannotCarryAreSkipped) {
    const std::string longName = std::string(1000, 'x') + ".png";
    // These are escaped forms: %22 decodes to a double quote, %25 to a percent sign, and %0A and
    // %7F to control characters.
    const std::vector<const char*> uris = {"a%22b.png", "50%25.png",      "a&b.png", "a|b.png",
                                           "a<b.png",   "a>b.png",        "a^b.png", "a%0Ab.png",
                                           "a%7Fb.png", longName.c_str(), "fine.png"};
    const std::string output = convert(uris);
    const char* reason = ": its path holds a character that the command line cannot carry\n";
    std::string expected;
    // The reports follow the order of the URIs, and fine.png is the only one that is converted.
    for (const char* name : {"a\"b.png", "50%.png", "a&b.png", "a|b.png", "a<b.png", "a>b.png", "a^b.png",
                             "a?b.png", "a?b.png"}) // control characters shown as "?"
        expected += std::string("Skipping the conversion of scenes/tavern/") + name + reason;
    expected += "Skipping the conversion of scenes/tavern/" + longName +
                ": the command line would be longer than 1023 characters\n";
    EXPECT_EQ(output, expected);
    EXPECT_EQ(commands, std::vector<std::string>{command("BC7_UNORM", "", "scenes/tavern/fine.png")});

    // The longest path that fits still runs: 1023 characters of command line.
    commands.clear();
    // The command with an empty file name is 93 characters, so room is 930 here.
    const size_t room = 1023 - command("BC7_UNORM", "", "scenes/tavern/").size();
    // Four characters are held back for ".png", so 926 y's plus the extension fill room exactly
    // and the whole line is 1023 characters.
    const std::string fitting = std::string(room - 4, 'y') + ".png";
    EXPECT_EQ(convert({fitting.c_str()}), "");
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].size(), 1023u);
    // One character more and it would be cut.
    commands.clear();
    const std::string oneTooLong = "z" + fitting;
    EXPECT_EQ(convert({oneTooLong.c_str()}), "Skipping the conversion of scenes/tavern/" + oneTooLong +
                                                 ": the command line would be longer than 1023 characters\n");
    // A skipped path never reaches the runner.
    EXPECT_TRUE(commands.empty());
}
