// The denoise program's filter, run on the CPU from the very text the program compiles, against values
// worked out here from the filter's formula: weight exp(-(dx^2 + dy^2) / 72) x exp(-10 |g - s.w|) over the
// 9 x 9 samples, positions clamped to the image, sum divided by max(sum of weights, 0.0001), 1 in the fourth
// channel.
#include "Shaders/DenoiseGuide.hlsli"
#include "raytracing/DenoiseFilter.hlsli"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using denoise::float4;

struct Image {
    uint32_t width, height;
    std::vector<float4> texels;
    float4& at(int x, int y) { return texels[size_t(y) * width + size_t(x)]; }
    const float4& at(int x, int y) const { return texels[size_t(y) * width + size_t(x)]; }
};

Image imageOf(uint32_t width, uint32_t height, float4 fill = float4()) {
    return {width, height, std::vector<float4>(size_t(width) * height, fill)};
}

// Runs the filter as the GPU does: groups of 16 x 16 threads covering the image, one thread per position.
// The target is `padding` texels longer than the image, so that a write past its end shows.
Image denoise(const Image& noisy, float4 padding = float4(-1, -1, -1, -1)) {
    Image target = imageOf(noisy.width, noisy.height, padding);
    target.texels.resize(target.texels.size() + 16 * 16 * 4, padding);
    denoise::Texture2D<float4> input{noisy.texels.data(), noisy.width, noisy.height};
    denoise::RWTexture2D<float4> output{target.texels.data(), noisy.width, noisy.height};
    for (uint32_t groupY = 0; groupY < (noisy.height + 15) / 16; ++groupY)
        for (uint32_t groupX = 0; groupX < (noisy.width + 15) / 16; ++groupX)
            for (uint32_t y = 0; y < 16; ++y)
                for (uint32_t x = 0; x < 16; ++x)
                    denoise::denoiseThread(input, output, {groupX * 16 + x, groupY * 16 + y, 0});
    return target;
}

// The filter's value at one pixel, in double precision, straight from the formula.
float4 expectedAt(const Image& noisy, int x, int y) {
    const double guide = noisy.at(x, y).w;
    double red = 0, green = 0, blue = 0, weights = 0;
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) {
            const float4& s = noisy.at(std::clamp(x + dx, 0, int(noisy.width) - 1),
                                       std::clamp(y + dy, 0, int(noisy.height) - 1));
            double weight = std::exp(-(dx * dx + dy * dy) / 72.0) * std::exp(-10.0 * std::fabs(guide - s.w));
            red += s.x * weight;
            green += s.y * weight;
            blue += s.z * weight;
            weights += weight;
        }
    weights = std::max(weights, 0.0001);
    return float4(float(red / weights), float(green / weights), float(blue / weights), 1.0f);
}

void expectNear(const float4& actual, const float4& expected) {
    EXPECT_NEAR(actual.x, expected.x, 2e-6);
    EXPECT_NEAR(actual.y, expected.y, 2e-6);
    EXPECT_NEAR(actual.z, expected.z, 2e-6);
    EXPECT_EQ(actual.w, expected.w);
}

TEST(DenoiseFilterTest, AConstantImageStaysConstantWithOneInTheFourthChannel) {
    const Image noisy = imageOf(21, 19, float4(0.25f, 0.5f, 0.75f, 0.3f));
    const Image result = denoise(noisy);
    for (int y = 0; y < 19; ++y)
        for (int x = 0; x < 21; ++x) {
            SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
            expectNear(result.at(x, y), float4(0.25f, 0.5f, 0.75f, 1.0f));
        }
}

// Only texel (0, 0) is lit: the corner pixel counts it once for each of the 25 samples that clamp onto it.
TEST(DenoiseFilterTest, ACornerPixelTakesItsOutsideSamplesFromTheNearestEdgeTexel) {
    Image noisy = imageOf(12, 12);
    noisy.at(0, 0) = float4(1.0f, 1.0f, 1.0f, 0.0f);
    double clamped = 0, all = 0;
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) {
            double weight = std::exp(-(dx * dx + dy * dy) / 72.0);
            all += weight;
            if (dx <= 0 && dy <= 0)
                clamped += weight;
        }
    const Image result = denoise(noisy);
    EXPECT_NEAR(result.at(0, 0).x, clamped / all, 2e-6);
    EXPECT_GT(result.at(0, 0).x, 0.3f) << "far above the single texel's 1/81 without clamping";
    expectNear(result.at(0, 0), expectedAt(noisy, 0, 0));
    expectNear(result.at(11, 11), float4(0, 0, 0, 1));
}

// Left of x = 8 the guide is 0.2 and the colour 0, right of it 0.8 and 1: the edge-stopping term weighs
// samples across the edge by e^-6, so each side keeps close to its own value.
TEST(DenoiseFilterTest, AnEdgeInTheGuideChannelKeepsTheTwoSidesApart) {
    Image noisy = imageOf(16, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 16; ++x)
            noisy.at(x, y) = x < 8 ? float4(0, 0, 0, 0.2f) : float4(1, 1, 1, 0.8f);
    const Image result = denoise(noisy);
    for (int x : {6, 7, 8, 9}) {
        SCOPED_TRACE(x);
        expectNear(result.at(x, 3), expectedAt(noisy, x, 3));
    }
    EXPECT_LT(result.at(7, 3).x, 0.01f);
    EXPECT_GT(result.at(8, 3).x, 0.99f);
}

TEST(DenoiseFilterTest, EveryPixelOfANoisyImageMatchesTheFormula) {
    Image noisy = imageOf(11, 7);
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24);
    };
    for (float4& texel : noisy.texels)
        texel = float4(next(), next(), next(), next());
    const Image result = denoise(noisy);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 11; ++x) {
            SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
            expectNear(result.at(x, y), expectedAt(noisy, x, y));
        }
}

// 20 x 18 runs 2 x 2 groups of 16 x 16 threads; those past the right or bottom edge write nothing.
TEST(DenoiseFilterTest, ThreadsOutsideATargetThatIsNotAMultipleOf16WriteNothing) {
    const Image noisy = imageOf(20, 18, float4(0.5f, 0.5f, 0.5f, 0.5f));
    const float4 untouched(-1, -1, -1, -1);
    const Image result = denoise(noisy, untouched);
    const size_t inside = 20 * 18;
    for (size_t i = 0; i < result.texels.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(result.texels[i].w, i < inside ? 1.0f : -1.0f);
    }
}

// The guide the ray-generation shader writes for a pixel at this distance from the camera; 0 is a pixel
// where nothing was drawn.
float guideAt(float cameraDistance) {
    return cameraDistance > 0.0f ? denoise::denoiseGuide(cameraDistance) : denoise::DENOISE_GUIDE_NOTHING;
}

// Two surfaces side by side, each filling half of the image: the left one `left.distance` m from the camera
// with visibility `left.visibility`, the right one likewise.
struct Surface {
    float visibility;
    float distance; // 0: nothing drawn (the sky), lit
};
struct DepthStep {
    const char* name;
    Surface left, right;
};

// A halo pixel is one whose result strays from its own surface's visibility by more than 0.05. At a depth
// step of 1 m the old guide (distance / 16 m) gave 4 such pixels on each side, and none could tell surfaces
// beyond 16 m apart.
TEST(DenoiseFilterTest, ADepthStepOf1mLeavesAHaloOfAtMostOnePixelOnEachSideOutTo30m) {
    const DepthStep steps[] = {
        {"lit surface 2 m away in front of a shadowed one at 3 m", {1, 2}, {0, 3}},
        {"lit surface 8 m away in front of a shadowed one at 9 m", {1, 8}, {0, 9}},
        {"lit surface 30 m away in front of a shadowed one at 31 m", {1, 30}, {0, 31}},
        {"shadowed surface 8 m away in front of a lit one at 9 m", {0, 8}, {1, 9}},
        {"shadowed surface 100 m away against the sky", {0, 100}, {1, 0}},
    };
    const int width = 24, height = 9, edge = 12;
    for (const DepthStep& step : steps) {
        SCOPED_TRACE(step.name);
        Image noisy = imageOf(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const Surface& surface = x < edge ? step.left : step.right;
                noisy.at(x, y) = float4(surface.visibility, surface.visibility, surface.visibility,
                                        guideAt(surface.distance));
            }
        const Image result = denoise(noisy);
        // Every row is alike; the middle one is far from the top and bottom edges.
        const int y = height / 2;
        int leftHalo = 0, rightHalo = 0;
        for (int x = 0; x < width; ++x) {
            ASSERT_FALSE(std::isnan(result.at(x, y).x));
            const bool strays = std::fabs(result.at(x, y).x - noisy.at(x, y).x) > 0.05f;
            (x < edge ? leftHalo : rightHalo) += strays ? 1 : 0;
        }
        EXPECT_LE(leftHalo, 1);
        EXPECT_LE(rightHalo, 1);
    }
}

// A floor seen from 1.6 m above it, 1 mrad per pixel (60 degrees over 1080 rows): each row further up is
// further away, smoothly. For noise independent from pixel to pixel the filter divides the standard deviation
// by 1 / sqrt(sum of the squared normalised weights). The weights are read one sample at a time: a texel of 1
// among 0s gives the centre pixel exactly that sample's weight. A constant guide reaches 8.9; smoothing along
// the row alone, as if the rows were apart, only 3.0.
TEST(DenoiseFilterTest, AFloorSeenAtAShallowAngleIsStillSmoothedAcrossRows) {
    const float cameraHeight = 1.6f, radiansPerRow = 0.001f;
    const int size = 9, centre = 4;
    for (float centreDistance : {4.0f, 8.0f, 16.0f}) {
        SCOPED_TRACE(std::to_string(centreDistance) + " m");
        const float centreAngle = std::asin(cameraHeight / centreDistance);
        Image floor = imageOf(size, size);
        for (int y = 0; y < size; ++y) {
            const float distance = cameraHeight / std::sin(centreAngle + float(centre - y) * radiansPerRow);
            for (int x = 0; x < size; ++x)
                floor.at(x, y).w = guideAt(distance);
        }
        Image result = imageOf(size, size);
        denoise::Texture2D<float4> input{floor.texels.data(), floor.width, floor.height};
        denoise::RWTexture2D<float4> output{result.texels.data(), result.width, result.height};
        double squaredWeights = 0.0;
        for (float4& sample : floor.texels) {
            sample.x = 1.0f;
            denoise::denoiseThread(input, output, {centre, centre, 0});
            sample.x = 0.0f;
            squaredWeights += double(result.at(centre, centre).x) * result.at(centre, centre).x;
        }
        EXPECT_GE(1.0 / std::sqrt(squaredWeights), 5.0);
    }
}

} // namespace
