// Unpacking a vertex attribute for a field of each vertex: the base as cgltf lays it out, then each sparse
// value read tightly packed from its own view and written at its vertex.
#include "scene/AttributeUnpack.h"

#include "support/GltfBuilder.h"
#include "support/GltfLoading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace fixture;

namespace {

// Appends value as a component of the given type (bytes in little-endian order).
void put(std::vector<uint8_t>& bytes, int componentType, uint32_t value) {
    const size_t size = componentType == GL_UNSIGNED_BYTE ? 1 : componentType == GL_UNSIGNED_SHORT ? 2 : 4;
    if (componentType == GL_FLOAT) {
        const float f = float(value);
        std::memcpy(&value, &f, 4);
    }
    for (size_t b = 0; b < size; ++b)
        bytes.push_back(uint8_t(value >> (8 * b)));
}

float asFloat(int componentType, bool normalized, uint32_t value) {
    return componentType == GL_UNSIGNED_SHORT && normalized ? float(value) / 65535.0f : float(value);
}

struct Case {
    const char* type;
    size_t components;
    int componentType;
    bool normalized;
    int indexType;
    size_t width; // floats a vertex takes
};

// Four elements in a view whose byteStride leaves 8 bytes of other data after each, two of them (2 and 0)
// substituted by values that end the buffer, tightly packed in a view just their size: a read of the
// values at the base's stride leaves their view and the buffer.
struct SparseFile {
    static constexpr uint32_t count = 4;
    static constexpr uint32_t substituted[2] = {2, 0};
    Case c;
    Loaded loaded;

    static uint32_t baseValue(size_t k, size_t n) { return uint32_t(10 * k + n + 1); }
    static uint32_t sparseValue(size_t i, size_t n) { return uint32_t(200 + 10 * i + n); }

    explicit SparseFile(const Case& c) : c(c) {
        GltfBuilder builder;
        std::vector<uint8_t> base, indices, values;
        size_t elementSize = 0;
        for (size_t k = 0; k < count; ++k) {
            const size_t start = base.size();
            for (size_t n = 0; n < c.components; ++n)
                put(base, c.componentType, baseValue(k, n));
            elementSize = base.size() - start;
            base.insert(base.end(), 8, 0x7F);
        }
        for (uint32_t index : substituted)
            put(indices, c.indexType, index);
        for (size_t i = 0; i < std::size(substituted); ++i)
            for (size_t n = 0; n < c.components; ++n)
                put(values, c.componentType, sparseValue(i, n));
        const int baseView = builder.addView(base.data(), base.size(), elementSize + 8);
        const int indexView = builder.addView(indices.data(), indices.size());
        const int valueView = builder.addView(values.data(), values.size());
        EXPECT_EQ(builder.bin.size() % 4, 0u) << "no padding after the values";
        Json accessor = {{"bufferView", baseView},
                         {"componentType", c.componentType},
                         {"count", count},
                         {"type", c.type},
                         {"sparse",
                          {{"count", std::size(substituted)},
                           {"indices", {{"bufferView", indexView}, {"componentType", c.indexType}}},
                           {"values", {{"bufferView", valueView}}}}}};
        if (c.normalized)
            accessor["normalized"] = true;
        builder.addAccessor(accessor);
        loaded = loadFromMemory(builder.glb());
        EXPECT_EQ(loaded.failedStep, Step::None) << loaded.result;
    }

    // What the floats of all the elements' vertices should read after an unpacking for the first
    // vertexCount: the base's whole elements one after another within those vertices' floats, then the
    // first floats of each value at its vertex, if it is one of them; -1 (untouched) elsewhere.
    std::vector<float> expected(size_t vertexCount) const {
        std::vector<float> floats(count * c.width, -1.0f);
        const size_t wholeElements = std::min<size_t>(vertexCount * c.width / c.components, count);
        for (size_t k = 0; k < wholeElements; ++k)
            for (size_t n = 0; n < c.components; ++n)
                floats[k * c.components + n] = asFloat(c.componentType, c.normalized, baseValue(k, n));
        for (size_t i = 0; i < std::size(substituted); ++i)
            for (size_t n = 0; n < std::min(c.width, c.components); ++n)
                if (substituted[i] < vertexCount)
                    floats[substituted[i] * c.width + n] =
                        asFloat(c.componentType, c.normalized, sparseValue(i, n));
        return floats;
    }
};

} // namespace

TEST(AttributeUnpack, SparseValuesAreReadTightlyPackedAndLandAtTheirVertex) {
    const Case cases[] = {
        {"VEC3", 3, GL_FLOAT, false, GL_UNSIGNED_BYTE, 3},
        {"VEC2", 2, GL_UNSIGNED_SHORT, true, GL_UNSIGNED_SHORT, 2},
        {"VEC4", 4, GL_FLOAT, false, GL_UNSIGNED_INT, 3}, // wider than the field: its first three floats
    };
    for (const Case& c : cases) {
        SparseFile file(c);
        if (file.loaded.failedStep != Step::None)
            continue;
        const cgltf_accessor& accessor = file.loaded.data->accessors[0];
        // Every vertex, then fewer vertices than elements: the value for vertex 2 is not written, nor
        // anything else past the floats of those vertices.
        for (size_t vertexCount : {size_t(4), size_t(2)}) {
            std::vector<float> out(SparseFile::count * c.width, -1.0f);
            EXPECT_EQ(unpackAttribute(accessor, out.data(), vertexCount, c.width),
                      vertexCount * c.width / c.components * c.components)
                << c.type << ", " << vertexCount << " vertices";
            EXPECT_EQ(out, file.expected(vertexCount)) << c.type << ", " << vertexCount << " vertices";
        }
    }
}
