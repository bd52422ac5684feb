// The DDS header fields the loader reads, the pitch of every level as files store it, and files the loader
// must refuse without reading past their end.
#include "scene/DdsFile.h"

#include "support/DdsBuilder.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace fixture;

namespace {

// Parses a file the test expects to load, starting from a zeroed layout; a non-null problem is
// reported as a failure, but the layout is still returned so that the caller's own checks fail
// instead of the test stopping here.
DdsLayout parsed(const std::vector<uint8_t>& file) {
    DdsLayout layout = {};
    const char* problem = parseDds(file.data(), file.size(), &layout);
    EXPECT_EQ(problem, nullptr) << problem;
    return layout;
}

} // namespace

// Row pitch covers one row of texels or one row of blocks, and slice pitch covers the whole level.
// For BC1 at 7 x 5, (7+3)/4 = 2 blocks across at 8 bytes gives 16, and 2 block rows give 32. For
// BC4 at 2 x 9, one block across gives 8, and 3 block rows give 24. For BC7 at 5 x 5, 2 blocks at
// 16 bytes give 32, then 64.
TEST(DdsFile, LevelPitchesFollowTheFormat) {
    struct Case {
        DXGI_FORMAT format;
        uint32_t width, height;
        uint64_t rowPitch, slicePitch;
    } cases[] = {
        // Block-compressed: rows of 4 x 4 blocks, never less than one block.
        {DXGI_FORMAT_BC1_UNORM, 1, 1, 8, 8},
        {DXGI_FORMAT_BC1_UNORM_SRGB, 7, 5, 16, 32},
        {DXGI_FORMAT_BC4_UNORM, 2, 9, 8, 24},
        {DXGI_FORMAT_BC5_UNORM, 16, 16, 64, 256},
        {DXGI_FORMAT_BC3_UNORM, 4, 4, 16, 16},
        {DXGI_FORMAT_BC7_UNORM, 5, 5, 32, 64},
        {DXGI_FORMAT_BC6H_UF16, 8, 1, 32, 32},
        // Plain formats: tightly packed rows, whatever the width.
        {DXGI_FORMAT_R8G8B8A8_UNORM, 4, 2, 16, 32},
        {DXGI_FORMAT_R8G8B8A8_UNORM, 3, 2, 12, 24},
        {DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, 4, 4},
        {DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, 3, 1, 12, 12},
        {DXGI_FORMAT_R32G32B32A32_FLOAT, 3, 1, 48, 48},
        {DXGI_FORMAT_R32G32B32_FLOAT, 1, 2, 12, 24},
        {DXGI_FORMAT_R16G16B16A16_FLOAT, 5, 1, 40, 40},
        {DXGI_FORMAT_R16_UNORM, 3, 3, 6, 18},
        {DXGI_FORMAT_B5G6R5_UNORM, 1, 1, 2, 2},
        {DXGI_FORMAT_R8_UNORM, 5, 1, 5, 5},
    };
    // Each readable format must both succeed and write the two pitches; R16_UNORM at 3 x 3 shows
    // plain rows, with 2 bytes times 3 giving 6 and three rows giving 18.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << ", " << c.width << " x " << c.height);
        uint64_t rowPitch = 0, slicePitch = 0;
        ASSERT_TRUE(ddsLevelPitch(c.format, c.width, c.height, &rowPitch, &slicePitch));
        EXPECT_EQ(rowPitch, c.rowPitch);
        EXPECT_EQ(slicePitch, c.slicePitch);
    }
    // Bit-packed, pair-packed, video and unknown formats, and the two-plane depth-stencil formats.
    for (DXGI_FORMAT unread :
         {DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_R1_UNORM, DXGI_FORMAT_R8G8_B8G8_UNORM, DXGI_FORMAT_AYUV,
          DXGI_FORMAT(200), DXGI_FORMAT_R32G8X24_TYPELESS, DXGI_FORMAT_X32_TYPELESS_G8X24_UINT,
          DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_X24_TYPELESS_G8_UINT}) {
        // Only the return value is checked for these formats, since the pitches are left
        // unspecified when the format is refused.
        uint64_t rowPitch = 0, slicePitch = 0;
        EXPECT_FALSE(ddsLevelPitch(unread, 4, 4, &rowPitch, &slicePitch)) << "format " << unread;
    }
}

// Eight subresources must lie back to back from the end of the headers to the end of the file,
// with no gap or overlap between them.
TEST(DdsFile, SubresourcesFollowOneAnotherSliceBySlice) {
    DdsDescription d;
    d.width = 8;
    d.height = 4;
    d.mipCount = 4;
    // The test names this as BC7 and checks the parsed format against DXGI_FORMAT_BC7_UNORM, so
    // 16-byte blocks apply below.
    d.format = 98; // BC7
    d.arraySize = 2;
    const std::vector<uint8_t> file = ddsFile(d);
    const DdsLayout layout = parsed(file);
    EXPECT_EQ(layout.width, 8u);
    EXPECT_EQ(layout.height, 4u);
    EXPECT_EQ(layout.mipCount, 4u);
    EXPECT_EQ(layout.arraySize, 2u);
    EXPECT_EQ(layout.format, DXGI_FORMAT_BC7_UNORM);
    EXPECT_EQ(layout.dimension, D3D12_RESOURCE_DIMENSION_TEXTURE2D);
    ASSERT_EQ(layout.subresources.size(), 8u);
    // The data starts at 148, after the 128-byte header and the 20-byte DX10 extension, as the
    // next test also checks.
    uint64_t cursor = 148;
    for (uint32_t slice = 0; slice < 2; ++slice)
        for (uint32_t level = 0; level < 4; ++level) {
            SCOPED_TRACE(testing::Message() << "slice " << slice << " level " << level);
            // The order is slice-major: all four levels of slice 0 come first, then all four
            // levels of slice 1.
            const DdsSubresource& entry = layout.subresources[slice * 4 + level];
            EXPECT_EQ(entry.offset, cursor);
            // Each level halves the size and clamps the height at 1. Width 8 goes to 4, 2 and 1,
            // and height 4 goes to 2, 1 and 1.
            EXPECT_EQ(entry.slicePitch, ddsLevelBytes(98, 8 >> level, std::max(1u, 4u >> level)));
            // Blocks across never fall below one. Level 0 has 8/4 = 2 blocks, giving 32, while
            // levels 2 and 3 have 0 blocks, clamped to 1, giving 16.
            EXPECT_EQ(entry.rowPitch, 16u * std::max(1u, (8u >> level) / 4));
            cursor += entry.slicePitch;
        }
    // The summed level sizes must reach exactly the file's length, so neither spare nor missing
    // bytes go unnoticed.
    EXPECT_EQ(cursor, file.size());
}

// Format 28 is checked against DXGI_FORMAT_R8G8B8A8_UNORM, so it is read from the DX10 extension
// rather than from the legacy pixel format.
TEST(DdsFile, TheDx10ExtensionNeedsBothItsFlagAndItsFourCc) {
    DdsDescription dx10;
    dx10.format = 28;
    DdsLayout layout = parsed(ddsFile(dx10));
    EXPECT_EQ(layout.format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(layout.dataOffset, 148u);
    EXPECT_EQ(layout.subresources[0].offset, 148u);

    // Without the extension the file is BC5 with its data at 128, whatever its legacy FourCC names.
    DdsDescription legacy;
    // The expected BC5 comes from the builder's legacy header when no DX10 extension is written.
    legacy.dx10 = false;
    std::vector<uint8_t> file = ddsFile(legacy);
    putU32(file, 84, 0x31545844); // "DXT1"
    layout = parsed(file);
    EXPECT_EQ(layout.format, DXGI_FORMAT_BC5_UNORM);
    EXPECT_EQ(layout.dataOffset, 128u);
    EXPECT_EQ(layout.arraySize, 1u);
    EXPECT_EQ(layout.dimension, D3D12_RESOURCE_DIMENSION_TEXTURE2D);
    ASSERT_EQ(layout.subresources.size(), 1u);
    EXPECT_EQ(layout.subresources[0].offset, 128u);
    // The whole image is one 16-byte BC5 block.
    EXPECT_EQ(layout.subresources[0].slicePitch, 16u);

    // "DX10" without the FourCC flag: the 20 bytes after the header are texel data of a BC5 file.
    file = ddsFile(dx10);
    // Overwriting the flags word at offset 80 drops the FourCC flag while the "DX10" FourCC stays,
    // so the parser must fall back to the legacy reading and the 128 offset.
    putU32(file, 80, 0x40);
    layout = parsed(file);
    EXPECT_EQ(layout.format, DXGI_FORMAT_BC5_UNORM);
    EXPECT_EQ(layout.dataOffset, 128u);
}

// Zero counts stored in the header must still produce one level and one slice, so that the texture
// gets one subresource rather than none.
TEST(DdsFile, StoredCountsOfZeroMeanOne) {
    DdsDescription d;
    d.mipCount = 0;
    d.arraySize = 0;
    const DdsLayout layout = parsed(ddsFile(d));
    EXPECT_EQ(layout.mipCount, 1u);
    EXPECT_EQ(layout.arraySize, 1u);
    ASSERT_EQ(layout.subresources.size(), 1u);
    EXPECT_EQ(layout.subresources[0].slicePitch, 64u);
}

// Every case must return a message, and the test checks each message for its reason rather than
// its full wording.
TEST(DdsFile, FilesThatCannotBeLoadedAreRefusedWithinTheirBytes) {
    DdsDescription plain;
    DdsDescription chain;
    chain.width = chain.height = 8;
    chain.mipCount = 4;
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        const char* reason;
    };
    // The description is taken by value, so plain and chain stay unedited for the cases that
    // follow.
    auto edited = [](DdsDescription d, void (*edit)(DdsDescription&)) {
        edit(d);
        return d;
    };
    // The header comes from one description and the texels from another, so the header can claim a
    // size, slice count or level count that the bytes behind it do not hold.
    auto withHeader = [&](const DdsDescription& header, const DdsDescription& data) {
        std::vector<uint8_t> file = ddsHeader(header);
        for (const auto& texels : ddsSubresources(data))
            file.insert(file.end(), texels.begin(), texels.end());
        return file;
    };
    // The full chain minus its last byte, so only the final level overruns, by a single byte.
    std::vector<uint8_t> shortData = ddsFile(chain);
    shortData.pop_back();
    std::vector<uint8_t> cutHeader = ddsFile(plain);
    // One byte short of the 128-byte header.
    cutHeader.resize(127);
    std::vector<uint8_t> shortDx10 = ddsFile(plain);
    // One byte short of the 148 bytes that the header and DX10 extension need together.
    shortDx10.resize(147);
    const Case cases[] = {
        {"empty", {}, "shorter than a DDS header"},
        {"a cut header", cutHeader, "shorter than a DDS header"},
        {"a cut DX10 extension", shortDx10, "shorter than its DX10 header"},
        {"the last byte missing", shortData, "reach past the end of the file"},
        {"a header larger than its data",
         withHeader(edited(plain, [](DdsDescription& d) { d.width = 1024; }), plain),
         "reach past the end of the file"},
        {"more slices than its data",
         withHeader(edited(plain, [](DdsDescription& d) { d.arraySize = 1000; }), plain),
         "reach past the end of the file"},
        {"more levels than its size allows",
         withHeader(edited(chain, [](DdsDescription& d) { d.mipCount = 5; }), chain),
         "more mip levels than its size allows"},
        {"no format", ddsFile(edited(plain, [](DdsDescription& d) { d.format = 0; })), "format is not one"},
        {"a format number past the list", ddsFile(edited(plain, [](DdsDescription& d) { d.format = 200; })),
         "format is not one"},
        {"a bit-packed format", ddsFile(edited(plain, [](DdsDescription& d) { d.format = 66; })),
         "format is not one"},
        {"a depth-stencil format with two planes",
         ddsFile(edited(plain, [](DdsDescription& d) { d.format = 45; })), "a depth format"},
        {"a 3D texture", ddsFile(edited(plain, [](DdsDescription& d) { d.dimension = 4; })),
         "not a 2D texture"},
        {"a 1D texture", ddsFile(edited(plain, [](DdsDescription& d) { d.dimension = 2; })),
         "not a 2D texture"},
        // Numbers no resource dimension has: read as numbers, never as the enumeration.
        {"dimension 8", ddsFile(edited(plain, [](DdsDescription& d) { d.dimension = 8; })),
         "not a 2D texture"},
        {"dimension 0xffffffff", ddsFile(edited(plain, [](DdsDescription& d) { d.dimension = 0xffffffff; })),
         "not a 2D texture"},
        {"a cube map", ddsFile(edited(plain, [](DdsDescription& d) { d.miscFlags = 0x4; })), "a cube map"},
        {"a cube map array",
         ddsFile(edited(plain, [](DdsDescription& d) { d.miscFlags = 0x4 | 0x1, d.arraySize = 12; })),
         "a cube map"},
        // A file without the DX10 extension says so in its header's second caps word.
        {"a cube map without the DX10 extension",
         ddsFile(edited(plain, [](DdsDescription& d) { d.dx10 = false, d.caps2 = 0x200 | 0xFC00; })),
         "a cube map"},
        {"a volume without the DX10 extension",
         ddsFile(edited(plain, [](DdsDescription& d) { d.dx10 = false, d.caps2 = 0x200000; })),
         "not a 2D texture"},
        {"no width", withHeader(edited(plain, [](DdsDescription& d) { d.width = 0; }), plain), "its size"},
        {"a width beyond textures",
         withHeader(edited(plain, [](DdsDescription& d) { d.width = 16385; }), plain), "its size"},
        {"an array beyond textures",
         withHeader(edited(plain, [](DdsDescription& d) { d.arraySize = 2049; }), plain), "its size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An exact copy on the heap, so that the sanitizers see any read past the end.
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[std::max<size_t>(c.file.size(), 1)]);
        std::copy(c.file.begin(), c.file.end(), bytes.get());
        DdsLayout layout = {};
        const char* problem = parseDds(bytes.get(), c.file.size(), &layout);
        ASSERT_NE(problem, nullptr);
        EXPECT_NE(std::string(problem).find(c.reason), std::string::npos) << problem;
    }
}

// All format numbers from 1 to 255 are tried with a 1 x 1 image, so the parser's list of accepted
// formats must agree exactly with the formats ddsLevelPitch can size.
TEST(DdsFile, TypelessAndDepthFormatsAreRefusedAndEveryOtherReadableFormatLoads) {
    // Every format whose name says TYPELESS, and the depth formats: no shader-resource view reads them.
    const std::set<uint32_t> typeless = {1,  5,  9,  15, 19, 21, 22, 23, 27, 33, 39, 44, 46,
                                         47, 48, 53, 60, 70, 73, 76, 79, 82, 90, 92, 94, 97};
    const std::set<uint32_t> depth = {20, 40, 45, 55};
    for (uint32_t n = 1; n < 256; ++n) {
        SCOPED_TRACE(testing::Message() << "format " << n);
        DdsDescription d;
        d.format = n;
        d.width = d.height = 1;
        std::vector<uint8_t> file = ddsHeader(d);
        // Sixteen zero bytes cover the largest single texel or block among the formats that are
        // accepted.
        file.resize(file.size() + 16); // one texel or one block of any format
        DdsLayout layout = {};
        const char* problem = parseDds(file.data(), file.size(), &layout);
        uint64_t rowPitch = 0, slicePitch = 0;
        // The typeless and depth messages are checked before the pitch function, because those
        // formats are refused with their own wording even though a pitch might exist for them.
        if (typeless.count(n)) {
            ASSERT_NE(problem, nullptr);
            EXPECT_STREQ(problem, "its format is typeless, and a texture view needs a typed format");
        } else if (depth.count(n)) {
            ASSERT_NE(problem, nullptr);
            EXPECT_STREQ(problem, "its format is a depth format, which no texture view reads");
        } else if (ddsLevelPitch(DXGI_FORMAT(n), 1, 1, &rowPitch, &slicePitch)) {
            EXPECT_EQ(problem, nullptr) << problem;
            EXPECT_EQ(layout.format, DXGI_FORMAT(n));
        } else {
            ASSERT_NE(problem, nullptr);
            EXPECT_STREQ(problem, "its format is not one the loader reads");
        }
    }
}
