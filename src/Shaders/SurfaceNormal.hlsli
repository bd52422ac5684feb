// How the geometry pass picks a pixel's normal and its bitangent's direction. A primitive without normals has
// zero vertex normals; it is shaded flat, with the normal of each triangle's front face, which the pixel
// stage finds from the screen-space derivatives of the world position. The same text compiles as
// C++ (with the few HLSL types and intrinsics it uses, below), so that tests run it.
#ifndef SURFACE_NORMAL_HLSLI
#define SURFACE_NORMAL_HLSLI

#ifdef __cplusplus
#include <cmath>

namespace surface {

struct float3 {
    float x, y, z;
    float3() : x(0), y(0), z(0) {}
    float3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
};
inline float3 operator-(float3 a, float3 b) { return float3(a.x - b.x, a.y - b.y, a.z - b.z); }
inline float3 operator*(float3 v, float s) { return float3(v.x * s, v.y * s, v.z * s); }
inline float dot(float3 a, float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float3 cross(float3 a, float3 b) {
    return float3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline float rsqrt(float value) { return 1.0f / std::sqrt(value); }
#define SURFACE_FUNCTION inline
#else
#define SURFACE_FUNCTION
#endif

SURFACE_FUNCTION float3 normalizeOr(float3 v, float3 fallback) {
    float lengthSquared = dot(v, v);
    return lengthSquared > 0.0f ? v * rsqrt(lengthSquared) : fallback;
}

// The normal of the front face of the triangle under a pixel, not normalised, from the world-space steps of
// the pixel's position one pixel across and one pixel down the screen (in either order). `toViewer` runs from
// the pixel's point toward the camera. The rasteriser calls a triangle front-facing when its corners wind
// counter-clockwise on the screen (FrontCounterClockwise). Mesh front faces wind counter-clockwise in mesh
// space, but the view is left-handed over the meshes' right-handed space, so the screen shows the scene
// mirrored: a front face that is seen winds clockwise there and `isFrontFace` is false. `handedness` is -1
// where the node's transform mirrors, which turns the winding over once more.
SURFACE_FUNCTION float3 faceNormal(float3 stepAcross, float3 stepDown, float3 toViewer, bool isFrontFace,
                                   float handedness) {
    float3 normal = cross(stepAcross, stepDown);
    bool frontSeen = isFrontFace != (handedness > 0.0f);
    bool towardViewer = dot(normal, toViewer) >= 0.0f;
    return towardViewer == frontSeen ? normal : normal * -1.0f;
}

// The unit normal of a pixel: the interpolated vertex normal, or for a primitive without normals the face
// normal, or, on a triangle too thin to have one, straight up.
SURFACE_FUNCTION float3 pixelNormal(float3 interpolated, float3 face) {
    return normalizeOr(interpolated, normalizeOr(face, float3(0.0f, 1.0f, 0.0f)));
}

// The direction of the bitangent, +1 or -1, from the tangent's w. Only its sign counts: between corners of
// opposite handedness the interpolated value passes through small and zero magnitudes.
SURFACE_FUNCTION float bitangentSign(float tangentW) {
    return tangentW < 0.0f ? -1.0f : 1.0f;
}

#ifdef __cplusplus
} // namespace surface
#endif

#endif // SURFACE_NORMAL_HLSLI
