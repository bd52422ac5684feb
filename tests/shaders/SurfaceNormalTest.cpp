// The geometry pass's choice of normal and bitangent direction, run on the CPU from the very text the pixel
// and mesh shaders compile, against the facing the rasteriser finds under the program's own view.
#include "Shaders/SurfaceNormal.hlsli"

#include "camera/LookAt.h"
#include "camera/Vector.h"
#include "core/Math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace {

using surface::float3;

void expectUnit(float3 actual, float3 expected, double tolerance = 1e-6) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// What the rasteriser and the pixel stage see of one mesh-space triangle, worked out on the CPU with the
// program's own matrices: the node's transform, lookAt and perspective.

constexpr float WIDTH = 1920.0f, HEIGHT = 1080.0f;

Vec4 transform(Vec4 v, const Mat4& m) {
    const float* e = m.m;
    return {v.x * e[0] + v.y * e[4] + v.z * e[8] + v.w * e[12],
            v.x * e[1] + v.y * e[5] + v.z * e[9] + v.w * e[13],
            v.x * e[2] + v.y * e[6] + v.z * e[10] + v.w * e[14],
            v.x * e[3] + v.y * e[7] + v.z * e[11] + v.w * e[15]};
}

Vec3 transformPoint(Vec3 p, const Mat4& m) {
    const Vec4 h = transform({p.x, p.y, p.z, 1.0f}, m);
    return {h.x / h.w, h.y / h.w, h.z / h.w};
}

Mat4 node(Vec3 x, Vec3 y, Vec3 z, Vec3 translation) {
    return Mat4{{x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, translation.x, translation.y,
                 translation.z, 1}};
}

Mat4 scaling(float x, float y, float z) {
    return node({x, 0, 0}, {0, y, 0}, {0, 0, z}, {0, 0, 0});
}

// Turns about the x and then the y axis (by right-handed angles, in radians), then moves.
Mat4 rotation(float aboutX, float aboutY, Vec3 translation) {
    const float cx = std::cos(aboutX), sx = std::sin(aboutX), cy = std::cos(aboutY), sy = std::sin(aboutY);
    const Mat4 turnX = node({1, 0, 0}, {0, cx, sx}, {0, -sx, cx}, {0, 0, 0});
    const Mat4 turnY = node({cy, 0, -sy}, {0, 1, 0}, {sy, 0, cy}, translation);
    return multiply(turnY, turnX);
}

// The world-space normal the mesh shader gives a vertex normal: the cofactors of the node's 3 x 3 part (its
// inverse transpose times the determinant), signed by the determinant so that it keeps pointing outward
// through a mirror. Also the handedness the mesh shader passes on: -1 where the node mirrors.
struct WorldNormal {
    Vec3 normal;
    float handedness;
};

WorldNormal meshShaderNormal(const Mat4& node, Vec3 normal) {
    const Vec3 x{node.m[0], node.m[1], node.m[2]}, y{node.m[4], node.m[5], node.m[6]},
        z{node.m[8], node.m[9], node.m[10]};
    const Vec3 cofactorX = cross(y, z), cofactorY = cross(z, x), cofactorZ = cross(x, y);
    const float handedness = dot(x, cofactorX) < 0.0f ? -1.0f : 1.0f;
    return {(cofactorX * normal.x + cofactorY * normal.y + cofactorZ * normal.z) * handedness, handedness};
}

// Direct3D decides facing by the winding the viewer sees on the screen. The viewport maps NDC's upward y to
// rows counted from the top, and the screen shows row 0 at the top, so that winding is the one in NDC x and
// y as they are, y up (in render-target pixels, y down, the signed area's sign would be the other one). With
// FrontCounterClockwise = TRUE (every pipeline of the program) a positive signed area, counter-clockwise,
// is front-facing.
bool rasteriserFrontFace(Vec2 a, Vec2 b, Vec2 c) {
    const float signedArea = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    return signedArea > 0.0f;
}

Vec2 toNdc(Vec3 world, const Mat4& viewProjection) {
    const Vec4 clip = transform({world.x, world.y, world.z, 1.0f}, viewProjection);
    return {clip.x / clip.w, clip.y / clip.w};
}

// The world point on the plane through `onPlane` across `planeNormal` that lands on an NDC position: the
// ray through it, from two depths unprojected with the inverse view-projection, meets the plane there. This
// is where perspective-correct interpolation puts the pixel's world position.
Vec3 unprojectOntoPlane(Vec2 ndc, const Mat4& inverseViewProjection, Vec3 onPlane, Vec3 planeNormal) {
    // Reversed depth: 1 at the near plane, 0.5 at twice its distance.
    const Vec3 nearPoint = transformPoint({ndc.x, ndc.y, 1.0f}, inverseViewProjection);
    const Vec3 fartherPoint = transformPoint({ndc.x, ndc.y, 0.5f}, inverseViewProjection);
    const Vec3 along = fartherPoint - nearPoint;
    const float t = dot(planeNormal, onPlane - nearPoint) / dot(planeNormal, along);
    return nearPoint + along * t;
}

float3 toSurface(Vec3 v) {
    return {v.x, v.y, v.z};
}

// A mesh-space triangle, counter-clockwise around its outward normal as glTF front faces are, placed by a
// node and seen from in front of it and from behind it. The rasteriser's front-face flag comes from its
// corners on the screen, the pixel's world-space steps from unprojecting the pixels one to the right and
// one below its centre; the flat normal must then agree with the normal that vertex normals get.
TEST(SurfaceNormal, AFlatNormalIsTheOutwardNormalForPlainRotatedAndMirroredNodesSeenFromEitherSide) {
    const Vec3 corners[3] = {{0.2f, -0.1f, 0.3f}, {1.1f, 0.2f, 0.1f}, {0.4f, 0.9f, -0.2f}};
    const Vec3 meshNormal = normalize(cross(corners[1] - corners[0], corners[2] - corners[0]));
    struct Case {
        const char* name;
        Mat4 node;
    };
    const Mat4 turned = rotation(0.6f, -2.1f, {-4.0f, 3.0f, 7.5f});
    const Case cases[] = {
        {"plain", node({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {3.0f, 2.0f, -5.0f})},
        {"rotated", turned},
        {"mirrored in x, stretched unevenly", multiply(turned, scaling(-1.0f, 1.5f, 0.75f))},
        {"mirrored in all three axes", multiply(turned, scaling(-0.5f, -2.0f, -1.25f))},
    };
    const Mat4 projection = perspective(1.0f, WIDTH, HEIGHT, 0.1f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vec3 world[3];
        for (int i = 0; i < 3; ++i)
            world[i] = transformPoint(corners[i], c.node);
        const Vec3 center = (world[0] + world[1] + world[2]) * (1.0f / 3.0f);
        // The plane the pixels are found on comes from the placed corners alone, not from the reference.
        const Vec3 plane = cross(world[1] - world[0], world[2] - world[0]);
        const WorldNormal outward = meshShaderNormal(c.node, meshNormal);
        const Vec3 expected = normalize(outward.normal);

        bool frontFaceBySide[2];
        for (const float side : {1.0f, -1.0f}) {
            SCOPED_TRACE(side > 0.0f ? "seen from the front" : "seen from behind");
            // Obliquely, from five units off the plane on the one side or the other.
            const Vec3 eye = center + expected * (5.0f * side) + Vec3{1.2f, 0.8f, -0.6f};
            const Mat4 viewProjection = multiply(projection, lookAt(eye, center, {0.0f, 1.0f, 0.0f}));
            const Mat4 inverseViewProjection = inverse(viewProjection);

            const bool isFrontFace =
                rasteriserFrontFace(toNdc(world[0], viewProjection), toNdc(world[1], viewProjection),
                                    toNdc(world[2], viewProjection));
            frontFaceBySide[side > 0.0f ? 0 : 1] = isFrontFace;

            const Vec2 pixel = toNdc(center, viewProjection);
            const Vec3 here = unprojectOntoPlane(pixel, inverseViewProjection, center, plane);
            const Vec3 across =
                unprojectOntoPlane({pixel.x + 2.0f / WIDTH, pixel.y}, inverseViewProjection, center, plane);
            const Vec3 down =
                unprojectOntoPlane({pixel.x, pixel.y - 2.0f / HEIGHT}, inverseViewProjection, center, plane);
            const float3 stepAcross = toSurface(across - here), stepDown = toSurface(down - here);
            for (const auto& [first, second] :
                 {std::pair(stepAcross, stepDown), std::pair(stepDown, stepAcross)}) {
                const float3 normal = surface::faceNormal(first, second, toSurface(eye - here), isFrontFace,
                                                          outward.handedness);
                // The steps are a few thousandths of a unit, unprojected in single precision.
                expectUnit(surface::normalizeOr(normal, {}), toSurface(expected), 2e-3);
            }
        }
        // The two sides are told apart by the rasteriser, or the case shows nothing.
        EXPECT_NE(frontFaceBySide[0], frontFaceBySide[1]);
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
