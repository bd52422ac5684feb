/*
 * Pins down, case by case, how cgltf turns accessor bytes into floats and indices, which is what
 * the mesh pass's fillAttribute and readPrimitive, and unpackRoom, count on. Most tests build a
 * small file in memory with GltfBuilder, its buffers inlined as data URIs, load it through load
 * and compare what cgltf_accessor_unpack_floats or cgltf_accessor_unpack_indices return and write
 * with expected values. Output arrays are filled beforehand with a marker value, so a float or
 * index that a call leaves alone shows up in the comparison. The last test parses by hand to show
 * that unpacking checks bounds even where validation has not run.
 */
#include "support/GltfBuilder.h"
#include "support/GltfLoading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

using namespace fixture;

namespace {

// Asks first with a null output, which returns the accessor's full float count (elements times
// components), then unpacks into an array prefilled with -99 and expects the whole count back, so
// the returned vector holds exactly what cgltf reports and writes.
std::vector<float> unpack(const cgltf_accessor& accessor) {
    std::vector<float> floats(cgltf_accessor_unpack_floats(&accessor, nullptr, 0), -99.0f);
    EXPECT_EQ(cgltf_accessor_unpack_floats(&accessor, floats.data(), floats.size()), floats.size());
    return floats;
}

// Loads the builder's JSON with every buffer as a data URI, so nothing is read from disk; a step
// that fails is reported with cgltf's result as the failure message.
Loaded load(const GltfBuilder& builder) {
    Loaded loaded = loadFromMemory(builder.json(BufferStorage::DataUri));
    EXPECT_EQ(loaded.failedStep, Step::None) << loaded.result;
    return loaded;
}

// Raw bytes of the values in the host's byte order, so a test can hand any component type to
// addView; glTF stores little-endian data, so the expected values assume a little-endian host.
template <typename T> std::vector<uint8_t> bytesOf(const std::vector<T>& values) {
    std::vector<uint8_t> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

} // namespace

// Each case is one VEC4 element of four components. Normalised signed values map to -1..1, with
// the most negative value clamped (-128 and -127 both give -1); normalised unsigned values divide
// by the type's maximum (51 / 255 = 0.2). Unnormalised values convert as they stand; 16777216 is
// 2^24, still exact as a float.
TEST(GltfAccessors, EveryComponentTypeUnpacksPlainAndNormalised) {
    struct Case {
        int componentType;
        std::vector<uint8_t> bytes;
        bool normalized;
        std::vector<float> expected;
    } cases[] = {
        {GL_BYTE, bytesOf<int8_t>({-128, -127, 0, 127}), true, {-1, -1, 0, 1}},
        {GL_BYTE, bytesOf<int8_t>({-128, -1, 0, 127}), false, {-128, -1, 0, 127}},
        {GL_UNSIGNED_BYTE, bytesOf<uint8_t>({0, 51, 255, 1}), true, {0, 0.2f, 1, 1 / 255.0f}},
        {GL_UNSIGNED_BYTE, bytesOf<uint8_t>({0, 51, 255, 1}), false, {0, 51, 255, 1}},
        {GL_SHORT, bytesOf<int16_t>({-32768, -32767, 0, 32767}), true, {-1, -1, 0, 1}},
        {GL_SHORT, bytesOf<int16_t>({-32768, -2, 0, 32767}), false, {-32768, -2, 0, 32767}},
        {GL_UNSIGNED_SHORT, bytesOf<uint16_t>({0, 65535, 13107, 1}), true, {0, 1, 0.2f, 1 / 65535.0f}},
        {GL_UNSIGNED_SHORT, bytesOf<uint16_t>({0, 65535, 7, 1}), false, {0, 65535, 7, 1}},
        {GL_UNSIGNED_INT, bytesOf<uint32_t>({0, 1, 70000, 16777216}), false, {0, 1, 70000, 16777216}},
        {GL_FLOAT, bytesOf<float>({-1.5f, 0, 2.25f, 1e30f}), false, {-1.5f, 0, 2.25f, 1e30f}},
    };
    // The trace puts the component type and the normalised flag in every failure message, as all
    // cases share the same checks.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.componentType << (c.normalized ? " normalised" : ""));
        GltfBuilder builder;
        builder.addAccessor(builder.addView(c.bytes), c.componentType, 1, "VEC4", 0, c.normalized);
        Loaded loaded = load(builder);
        std::vector<float> floats = unpack(loaded.data->accessors[0]);
        ASSERT_EQ(floats.size(), 4u);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(floats[i], c.expected[i]) << i;
    }
}

// Both accessors share one view with byteStride 20; the texcoord accessor starts 12 bytes in, so
// its two elements are read at bytes 12 and 32.
TEST(GltfAccessors, ByteStrideAndOffsetSelectInterleavedValues) {
    // Two vertices of position (3 floats) then texcoord (2 floats): 20 bytes apart.
    std::vector<float> interleaved = {1, 2, 3, 0.5f, 0.25f, 4, 5, 6, 0.75f, 1};
    GltfBuilder builder;
    int view = builder.addView(interleaved, 20);
    builder.addAccessor(view, GL_FLOAT, 2, "VEC3");
    builder.addAccessor(view, GL_FLOAT, 2, "VEC2", 12);
    Loaded loaded = load(builder);
    // The accessor takes its stride from the view, not from its own element size of 12.
    EXPECT_EQ(loaded.data->accessors[0].stride, 20u);
    EXPECT_EQ(unpack(loaded.data->accessors[0]), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(unpack(loaded.data->accessors[1]), (std::vector<float>{0.5f, 0.25f, 0.75f, 1}));
}

TEST(GltfAccessors, MatrixColumnsOfSmallComponentsArePadded) {
    // MAT2 of bytes: each 2-byte column starts on a 4-byte boundary.
    GltfBuilder builder;
    builder.addAccessor(builder.addView(std::vector<uint8_t>{1, 2, 0, 0, 3, 4, 0, 0}), GL_UNSIGNED_BYTE, 1,
                        "MAT2");
    // MAT3 of shorts: 6-byte columns padded to 8.
    builder.addAccessor(builder.addView(std::vector<int16_t>{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}), GL_SHORT,
                        1, "MAT3");
    Loaded loaded = load(builder);
    // The padding bytes never reach the output: each matrix unpacks to just its column components,
    // 4 for MAT2 and 9 for MAT3.
    EXPECT_EQ(unpack(loaded.data->accessors[0]), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(unpack(loaded.data->accessors[1]), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// cgltf_calc_size gives an element's size in bytes including matrix column padding, so a MAT2 of
// bytes takes 8 bytes, not 4; an invalid component type has size 0 and so does its element.
TEST(GltfAccessors, ElementSizesIncludeTheColumnPaddingOfMatrices) {
    const struct {
        cgltf_type type;
        cgltf_component_type componentType;
        cgltf_size component, element;
    } cases[] = {
        {cgltf_type_vec3, cgltf_component_type_r_32f, 4, 12},
        {cgltf_type_scalar, cgltf_component_type_r_8u, 1, 1},
        {cgltf_type_vec2, cgltf_component_type_r_16, 2, 4},
        {cgltf_type_mat2, cgltf_component_type_r_8, 1, 8},    // 2-byte columns padded to 4
        {cgltf_type_mat3, cgltf_component_type_r_16u, 2, 24}, // 6-byte columns padded to 8
        {cgltf_type_mat4, cgltf_component_type_r_8u, 1, 16},
        {cgltf_type_mat4, cgltf_component_type_r_32u, 4, 64},
        {cgltf_type_vec4, cgltf_component_type_invalid, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cgltf_component_size(c.componentType), c.component) << c.componentType;
        EXPECT_EQ(cgltf_calc_size(c.type, c.componentType), c.element) << c.type << ", " << c.componentType;
    }
}

// Sparse index 3 takes 40 and index 1 takes 20, pairing indices and values in listed order. The
// second accessor has no bufferView, so its base is all zeros and its count of 5 alone sets the
// length.
TEST(GltfAccessors, SparseValuesReplaceBaseOrZeros) {
    GltfBuilder builder;
    int base = builder.addView(std::vector<float>{1, 2, 3, 4});
    int positions = builder.addView(std::vector<uint16_t>{3, 1});
    int values = builder.addView(std::vector<float>{40, 20});
    Json sparse = {{"count", 2},
                   {"indices", {{"bufferView", positions}, {"componentType", GL_UNSIGNED_SHORT}}},
                   {"values", {{"bufferView", values}}}};
    builder.addAccessor({{"bufferView", base},
                         {"componentType", GL_FLOAT},
                         {"count", 4},
                         {"type", "SCALAR"},
                         {"sparse", sparse}});
    builder.addAccessor({{"componentType", GL_FLOAT}, {"count", 5}, {"type", "SCALAR"}, {"sparse", sparse}});
    Loaded loaded = load(builder);
    EXPECT_TRUE(loaded.data->accessors[0].is_sparse);
    EXPECT_EQ(unpack(loaded.data->accessors[0]), (std::vector<float>{1, 20, 3, 40}));
    EXPECT_EQ(unpack(loaded.data->accessors[1]), (std::vector<float>{0, 20, 0, 40, 0}));
}

// The base is read at the view's stride of 12, but the sparse values are read packed, 8 bytes per
// VEC2, so 10, 20 replace element 0 and 50, 60 element 2; with a sparse count of 2 only the first
// two index bytes are read.
TEST(GltfAccessors, SparseValuesAreTightlyPackedWhateverTheBaseStride) {
    // The base elements are 12 bytes apart (a third float unused); the sparse values follow each other.
    GltfBuilder builder;
    int base = builder.addView(std::vector<float>{1, 2, -1, 3, 4, -1, 5, 6, -1}, 12);
    int positions = builder.addView(std::vector<uint8_t>{0, 2, 0, 0});
    int values = builder.addView(std::vector<float>{10, 20, 50, 60});
    builder.addAccessor({{"bufferView", base},
                         {"componentType", GL_FLOAT},
                         {"count", 3},
                         {"type", "VEC2"},
                         {"sparse",
                          {{"count", 2},
                           {"indices", {{"bufferView", positions}, {"componentType", GL_UNSIGNED_BYTE}}},
                           {"values", {{"bufferView", values}}}}}});
    Loaded loaded = load(builder);
    EXPECT_EQ(unpack(loaded.data->accessors[0]), (std::vector<float>{10, 20, 3, 4, 50, 60}));
}

TEST(GltfAccessors, SparseValuesLandAtTheirIndexHoweverFewFloatsAreAsked) {
    // The base fills only the whole elements asked for, but every sparse value is written at its index times
    // the accessor's component count, past the asked-for floats too, and even when no whole element was
    // asked for. Out of 40 floats, -1 marks what must stay unwritten.
    GltfBuilder builder;
    const int positions = builder.addView(std::vector<uint8_t>{2, 0});
    const int vec3Values = builder.addView(std::vector<float>{70, 71, 72, 10, 11, 12});
    std::vector<float> matrices(32);
    for (size_t i = 0; i < matrices.size(); ++i)
        matrices[i] = float(100 + i);
    const int mat4Values = builder.addView(matrices);
    auto sparse = [&](int values) {
        return Json{{"count", 2},
                    {"indices", {{"bufferView", positions}, {"componentType", GL_UNSIGNED_BYTE}}},
                    {"values", {{"bufferView", values}}}};
    };
    builder.addAccessor({{"bufferView", builder.addView(std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9})},
                         {"componentType", GL_FLOAT},
                         {"count", 3},
                         {"type", "VEC3"},
                         {"sparse", sparse(vec3Values)}});
    builder.addAccessor(
        {{"componentType", GL_FLOAT}, {"count", 3}, {"type", "MAT4"}, {"sparse", sparse(mat4Values)}});
    Loaded loaded = load(builder);
    const cgltf_accessor& vec3 = loaded.data->accessors[0];
    const cgltf_accessor& mat4 = loaded.data->accessors[1];
    EXPECT_EQ(cgltf_accessor_unpack_floats(&mat4, nullptr, 0), 48u); // count x 16

    // 48 floats of -1 (never written) but for the given runs.
    auto expected = [](std::vector<std::pair<size_t, std::vector<float>>> runs) {
        std::vector<float> floats(48, -1.0f);
        for (const auto& [first, values] : runs)
            std::copy(values.begin(), values.end(), floats.begin() + first);
        return floats;
    };
    const std::vector<float> first(matrices.begin(), matrices.begin() + 16);
    const std::vector<float> second(matrices.begin() + 16, matrices.end());

    // VEC3, 5 floats asked: one whole element of the base (1, 2, 3), which the second value replaces, and
    // the first value at element 2.
    std::vector<float> out(48, -1.0f);
    // 3 is returned because 5 floats hold one whole VEC3, yet the value for index 2 lands at
    // floats 6 to 8, past the 5 asked for; unpackRoom sets aside count times the accessor's own
    // components for this reason.
    EXPECT_EQ(cgltf_accessor_unpack_floats(&vec3, out.data(), 5), 3u);
    EXPECT_EQ(out, expected({{0, {10, 11, 12}}, {6, {70, 71, 72}}}));

    // MAT4, 20 floats asked: one whole element (zeros, replaced by the second value), and the first value
    // at element 2, floats 32 to 47.
    out.assign(48, -1.0f);
    // 20 floats hold one whole MAT4 of 16, so 16 is returned, while the first sparse value still
    // fills floats 32 to 47.
    EXPECT_EQ(cgltf_accessor_unpack_floats(&mat4, out.data(), 20), 16u);
    EXPECT_EQ(out, expected({{0, second}, {32, first}}));

    // MAT4, 8 floats asked: no whole element, so 0 floats reported, yet both values are written.
    out.assign(48, -1.0f);
    EXPECT_EQ(cgltf_accessor_unpack_floats(&mat4, out.data(), 8), 0u);
    EXPECT_EQ(out, expected({{0, second}, {32, first}}));
}

// Asked for 5 floats of a VEC3 accessor, the call stops at 3, the end of the last whole element,
// and leaves floats 3 to 9 as they were; asked for 10, it stops at the 6 the accessor holds.
TEST(GltfAccessors, UnpackingStopsAtWholeElementsAndTheAvailableCount) {
    GltfBuilder builder;
    builder.addData(std::vector<float>{1, 2, 3, 4, 5, 6}, "VEC3");
    Loaded loaded = load(builder);
    const cgltf_accessor& accessor = loaded.data->accessors[0];
    std::vector<float> out(10, -1.0f);
    EXPECT_EQ(cgltf_accessor_unpack_floats(&accessor, out.data(), 5), 3u);
    EXPECT_EQ(out, (std::vector<float>{1, 2, 3, -1, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(cgltf_accessor_unpack_floats(&accessor, out.data(), out.size()), 6u);
    EXPECT_EQ(out[5], 6.0f);
    EXPECT_EQ(out[6], -1.0f);
}

// Index widths of 1, 2 and 4 bytes each widen to the 4-byte output unchanged, including values
// beyond the narrower types.
TEST(GltfAccessors, IndicesOfEveryWidthWidenToTheOutputSize) {
    GltfBuilder builder;
    builder.addIndices(std::vector<uint8_t>{0, 200, 7});
    builder.addIndices(std::vector<uint16_t>{0, 60000, 7});
    builder.addIndices(std::vector<uint32_t>{0, 4000000000u, 7});
    builder.addAccessor(builder.addView(std::vector<uint16_t>{9, 0, 8, 0, 7}), GL_UNSIGNED_SHORT, 3,
                        "SCALAR");
    // Sets byteStride on the last view directly in the JSON, after addView; with 4 bytes between
    // 2-byte indices the zeros between them are skipped and 9, 8, 7 come out.
    builder.root["bufferViews"].back()["byteStride"] = 4;
    Loaded loaded = load(builder);
    const cgltf_accessor* accessors = loaded.data->accessors;
    const std::vector<uint32_t> expected[] = {{0, 200, 7}, {0, 60000, 7}, {0, 4000000000u, 7}, {9, 8, 7}};
    for (int a = 0; a < 4; ++a) {
        std::vector<uint32_t> wide(3, 0xDEADBEEF);
        EXPECT_EQ(cgltf_accessor_unpack_indices(&accessors[a], wide.data(), 4, 3), 3u) << a;
        EXPECT_EQ(wide, expected[a]) << a;
    }
    std::vector<uint16_t> narrow(3);
    // With an output size of 2 the same indices narrow to uint16; this accessor's values all fit.
    EXPECT_EQ(cgltf_accessor_unpack_indices(&accessors[0], narrow.data(), 2, 3), 3u);
    EXPECT_EQ(narrow, (std::vector<uint16_t>{0, 200, 7}));
    EXPECT_EQ(cgltf_accessor_unpack_indices(&accessors[1], nullptr, 4, 3), 3u); // no output: the count
}

// cgltf_accessor_unpack_indices returns 0 and writes nothing both for a sparse accessor and for
// one without a bufferView, which is why readPrimitive zero-fills every index past the count it
// reports.
TEST(GltfAccessors, SparseIndicesAndIndicesWithoutAViewUnpackNothing) {
    GltfBuilder builder;
    int positions = builder.addView(std::vector<uint8_t>{1});
    int values = builder.addView(std::vector<uint8_t>{2});
    builder.addAccessor({{"bufferView", builder.addView(std::vector<uint8_t>{0, 1, 0})},
                         {"componentType", GL_UNSIGNED_BYTE},
                         {"count", 3},
                         {"type", "SCALAR"},
                         {"sparse",
                          {{"count", 1},
                           {"indices", {{"bufferView", positions}, {"componentType", GL_UNSIGNED_BYTE}}},
                           {"values", {{"bufferView", values}}}}}});
    builder.addAccessor({{"componentType", GL_UNSIGNED_BYTE}, {"count", 3}, {"type", "SCALAR"}});
    Loaded loaded = load(builder);
    for (int a = 0; a < 2; ++a) {
        std::vector<uint32_t> out(3, 5);
        EXPECT_EQ(cgltf_accessor_unpack_indices(&loaded.data->accessors[a], out.data(), 4, 3), 0u) << a;
        EXPECT_EQ(out, (std::vector<uint32_t>{5, 5, 5})) << a;
    }
}

// Parses and loads the buffers by hand, so that unpacking runs on data that has not been through
// cgltf_validate. The VEC3 count of 2 needs 24 bytes where the view holds 12.
TEST(GltfAccessors, UnpackingRefusesDataOutsideItsViewEvenUnvalidated) {
    GltfBuilder builder;
    builder.addAccessor(builder.addView(std::vector<float>{1, 2, 3}), GL_FLOAT, 2,
                        "VEC3"); // needs 24 bytes of 12
    cgltf_options options = {};
    std::string text = builder.json(BufferStorage::DataUri);
    cgltf_data* parsed = nullptr;
    ASSERT_EQ(cgltf_parse(&options, text.data(), text.size(), &parsed), cgltf_result_success);
    GltfPointer data(parsed);
    ASSERT_EQ(cgltf_load_buffers(&options, parsed, "memory.gltf"), cgltf_result_success);
    std::vector<float> out(6, -1.0f);
    // Unpacking returns 0 rather than read past the view, before validation has a chance to refuse
    // the file.
    EXPECT_EQ(cgltf_accessor_unpack_floats(&parsed->accessors[0], out.data(), out.size()), 0u);
    // Validation reports the same shortfall as data_too_short.
    EXPECT_EQ(cgltf_validate(parsed), cgltf_result_data_too_short);
}
