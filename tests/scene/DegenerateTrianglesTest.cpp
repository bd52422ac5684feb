// Triangles with two corners on one vertex draw nothing: the mesh pass drops them before it orders and cuts
// the rest, and gives exactly what the file without them gives.
#include "scene/MeshPass.h"

#include "support/GltfBuilder.h"
#include "support/GltfLoading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

using namespace fixture;

namespace {

struct Grid {
    std::vector<float> positions;
    std::vector<uint32_t> indices;
};

// A flat grid of cells x cells quads in the xy plane, two triangles per quad, in a wave so that the
// vertex-cache order and the meshlets depend on the order of the triangles.
Grid makeGrid(uint32_t cells) {
    Grid grid;
    for (uint32_t y = 0; y <= cells; ++y)
        for (uint32_t x = 0; x <= cells; ++x)
            grid.positions.insert(grid.positions.end(), {float(x), float(y), float((x * 7 + y * 3) % 5)});
    for (uint32_t y = 0; y < cells; ++y)
        for (uint32_t x = 0; x < cells; ++x) {
            const uint32_t a = y * (cells + 1) + x, b = a + 1, c = a + cells + 1, d = c + 1;
            grid.indices.insert(grid.indices.end(), {a, b, d, a, d, c});
        }
    return grid;
}

// Meshes of the given primitives (positions and indices each), and the two trailing meshes the pass leaves
// out.
GltfBuilder fileOf(const std::vector<std::vector<Grid>>& meshes) {
    GltfBuilder builder;
    for (const std::vector<Grid>& primitives : meshes) {
        Json list = Json::array();
        for (const Grid& p : primitives)
            list.push_back(primitive({{"POSITION", builder.addData(p.positions, "VEC3")}},
                                     builder.addIndices(p.indices)));
        builder.addMesh(list);
    }
    const Grid trailing = makeGrid(1);
    for (int i = 0; i < 2; ++i)
        builder.addMesh(Json::array({primitive({{"POSITION", builder.addData(trailing.positions, "VEC3")}},
                                               builder.addIndices(trailing.indices))}));
    return builder;
}

struct PassRun {
    MeshPassResult result;
    std::string output;
    int buffersRead = 0;
};

PassRun run(const GltfBuilder& builder) {
    PassRun run;
    Loaded loaded = loadFromMemory(builder.glb());
    EXPECT_EQ(loaded.failedStep, Step::None) << loaded.result;
    if (loaded.failedStep != Step::None)
        return run;
    testing::internal::CaptureStdout();
    run.result = runMeshPass(loaded.data.get(), [&] { ++run.buffersRead; });
    run.output = testing::internal::GetCapturedStdout();
    return run;
}

template <typename T, typename A, typename B>
bool sameBytes(const std::vector<T, A>& a, const std::vector<T, B>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// The scene's lists and the meshlets of the first meshCount meshes equal, byte for byte.
void expectSameResult(const MeshPassResult& result, const MeshPassResult& expected, size_t meshCount = 1) {
    EXPECT_TRUE(sameBytes(result.vertices, expected.vertices));
    EXPECT_EQ(result.meshletVertices, expected.meshletVertices);
    EXPECT_TRUE(sameBytes(result.meshletTriangles, expected.meshletTriangles));
    ASSERT_GE(result.meshMeshlets.size(), meshCount);
    ASSERT_GE(expected.meshMeshlets.size(), meshCount);
    for (size_t m = 0; m < meshCount; ++m)
        EXPECT_TRUE(sameBytes(result.meshMeshlets[m], expected.meshMeshlets[m])) << "mesh " << m;
}

// The grid with the triangle inserted before every third of its own triangles.
Grid withTriangleEveryThird(Grid grid, const std::array<uint32_t, 3>& triangle) {
    std::vector<uint32_t> indices;
    for (size_t t = 0; t < grid.indices.size() / 3; ++t) {
        if (t % 3 == 0)
            indices.insert(indices.end(), triangle.begin(), triangle.end());
        indices.insert(indices.end(), grid.indices.begin() + 3 * t, grid.indices.begin() + 3 * t + 3);
    }
    grid.indices = indices;
    return grid;
}

} // namespace

TEST(DegenerateTriangles, AreDroppedAndTheRestGiveWhatTheFileWithoutThemGives) {
    // a and b are vertices 3 and 5 of the grid; vertex 100 is a copy of a in every byte that only the dropped
    // triangle uses, so it goes with it. The rest must keep their order: vertex-cache order and meshlets
    // follow it.
    const Grid grid = makeGrid(9);
    Grid withCopy = grid;
    withCopy.positions.insert(withCopy.positions.end(), grid.positions.begin() + 9,
                              grid.positions.begin() + 12);
    const uint32_t a = 3, b = 5, copyOfA = uint32_t(withCopy.positions.size() / 3 - 1);
    ASSERT_EQ(copyOfA, 100u);
    const PassRun expected = run(fileOf({{grid}}));
    ASSERT_GT(expected.result.meshMeshlets[0].size(), 1u);

    const struct Case {
        const char* name;
        std::array<uint32_t, 3> triangle;
    } cases[] = {
        {"(a, a, b)", {a, a, b}},
        {"(a, b, b)", {a, b, b}},
        {"(a, b, a)", {a, b, a}},
        {"(a, a, a)", {a, a, a}},
        {"(0, 0, 0)", {0, 0, 0}},
        {"a and a copy of it", {a, copyOfA, b}},
        {"a copy of a and a", {b, copyOfA, a}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PassRun r = run(fileOf({{withTriangleEveryThird(withCopy, c.triangle)}}));
        expectSameResult(r.result, expected.result);
        EXPECT_EQ(r.output, "");
    }
}

TEST(DegenerateTriangles, APrimitiveOfNothingButThemAddsNothing) {
    // Each all-degenerate primitive stands first in mesh 0, before a grid that must come out as if alone,
    // and alone in mesh 1, which keeps no meshlets; it is the last primitive read, and the buffers are still
    // handed back once. No line is printed: the primitive is valid, it only draws nothing.
    const Grid grid = makeGrid(6);
    Grid allZeroIndices = grid, allZeroPositions = grid, fan = grid;
    std::fill(allZeroIndices.indices.begin(), allZeroIndices.indices.end(), 0u);
    std::fill(allZeroPositions.positions.begin(), allZeroPositions.positions.end(), 0.0f);
    fan.indices.clear();
    for (uint32_t k = 1; k < 40; ++k)
        fan.indices.insert(fan.indices.end(), {0, k, k});
    const PassRun expected = run(fileOf({{grid}}));

    const struct Case {
        const char* name;
        const Grid& degenerate;
    } cases[] = {
        {"indices all zero", allZeroIndices},
        {"positions all zero", allZeroPositions},
        {"every triangle with a repeated corner", fan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PassRun r = run(fileOf({{c.degenerate, grid}, {c.degenerate}}));
        expectSameResult(r.result, expected.result);
        EXPECT_TRUE(r.result.meshMeshlets[1].empty());
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.buffersRead, 1);
    }
}

TEST(DegenerateTriangles, TwoHundredThousandZeroIndexTrianglesLeaveTheGoodOnes) {
    // A primitive whose index data are nearly all zero: 200,000 triangles on vertex 0, then a few good ones.
    // Built as they are, the triangles around vertex 0 take meshlet building minutes.
    const Grid good = makeGrid(2);
    Grid zeroed = good;
    zeroed.indices.assign(3 * 200000, 0u);
    zeroed.indices.insert(zeroed.indices.end(), good.indices.begin(), good.indices.end());

    const PassRun r = run(fileOf({{zeroed}}));
    const PassRun expected = run(fileOf({{good}}));
    ASSERT_EQ(r.result.meshMeshlets[0].size(), 1u);
    EXPECT_EQ(r.result.meshMeshlets[0][0].triangleCount, good.indices.size() / 3);
    expectSameResult(r.result, expected.result);
}
