// The geometry pass's choice of normal and bitangent direction, run on the CPU from the very text the pixel
// and mesh shaders compile.
#include "Shaders/SurfaceNormal.hlsli"

#include <gtest/gtest.h>

#include <utility>

namespace {

using surface::float3;

void expectUnit(float3 actual, float3 expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-6);
    EXPECT_NEAR(actual.y, expected.y, 1e-6);
    EXPECT_NEAR(actual.z, expected.z, 1e-6);
}

// A triangle on the floor whose front faces up, whichever way the screen's axes run across it. Seen from
// above, its front is seen: the rasteriser finds it front-facing, or back-facing where its node mirrors
// (the mirror turns the winding over). Seen from below, the other way round. Every case points up.
TEST(SurfaceNormal, AFaceNormalPointsOutOfTheFrontFaceFromEitherSideWithOrWithoutAMirror) {
    struct Case {
        const char* name;
        float3 toViewer;
        bool isFrontFace;
        float handedness;
    };
    const Case cases[] = {
        {"seen from above", {0, 3, 1}, true, 1.0f},
        {"seen from above through a mirror", {0, 3, 1}, false, -1.0f},
        {"seen from below", {1, -2, 0}, false, 1.0f},
        {"seen from below through a mirror", {1, -2, 0}, true, -1.0f},
    };
    const float3 across(0.5f, 0, 0.1f), down(-0.1f, 0, 0.4f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [first, second] : {std::pair(across, down), std::pair(down, across)}) {
            const float3 normal = surface::faceNormal(first, second, c.toViewer, c.isFrontFace, c.handedness);
            expectUnit(surface::normalizeOr(normal, {}), {0, 1, 0});
        }
    }
}

TEST(SurfaceNormal, APixelTakesItsVertexNormalThenItsFaceNormalThenStraightUp) {
    struct Case {
        const char* name;
        float3 interpolated, face, expected;
    };
    const Case cases[] = {
        {"vertex normals present", {0, 0, 3}, {4, 0, 0}, {0, 0, 1}},
        {"no vertex normals", {0, 0, 0}, {0, -5, 0}, {0, -1, 0}},
        {"no vertex normals, a triangle without area", {0, 0, 0}, {0, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectUnit(surface::pixelNormal(c.interpolated, c.face), c.expected);
    }
}

// Between corners of opposite handedness the interpolated w runs through every value from -1 to 1.
TEST(SurfaceNormal, TheBitangentDirectionIsTheSignOfTheTangentW) {
    const std::pair<float, float> cases[] = {
        {1.0f, 1.0f}, {0.25f, 1.0f}, {0.0f, 1.0f}, {-0.25f, -1.0f}, {-1.0f, -1.0f}};
    for (const auto& [w, sign] : cases) {
        SCOPED_TRACE(w);
        EXPECT_EQ(surface::bitangentSign(w), sign);
    }
}

} // namespace
