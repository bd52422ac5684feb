// The guide value that the ray-generation shader writes in the fourth channel of "Shadow Map Noisy" and the
// denoise filter (src/raytracing/DenoiseFilter.hlsli) compares between pixels. The filter weighs a sample by
// exp(-10 |guide difference|); the guide is 10 ln(distance to the camera), so the weight depends on the
// relative depth step only: surfaces 1 % apart weigh each other by about e^-1, a surface 1 m behind another
// 30 m away by about e^-3.3 (past some 40 m a 1 m step lets a pixel or two of halo through), while a floor
// seen from 1.6 m above, whose distance grows by 0.5 % a pixel 8 m away and 1 % 16 m away, still averages
// over most of the filter. "Shadow Map Noisy" is a 32-bit float texture, so the logarithm needs no
// rescaling. The same text compiles as C++ for tests.
#ifndef DENOISE_GUIDE_HLSLI
#define DENOISE_GUIDE_HLSLI

#ifdef __cplusplus
#include <cmath>
namespace denoise {
using std::log;
#define DENOISE_GUIDE_FUNCTION inline
#else
#define DENOISE_GUIDE_FUNCTION
#endif

// Guide units per e-fold of distance.
static const float DENOISE_GUIDE_SCALE = 10.0f;
// Distances below a millimetre count as a millimetre, so that the logarithm stays finite.
static const float DENOISE_GUIDE_NEAREST = 0.001f;
// Pixels where nothing was drawn: far above the guide of any surface (that of e^100 m), so that the sky and
// the surfaces against it do not mix, and finite, so that guide differences never become NaN.
static const float DENOISE_GUIDE_NOTHING = 1000.0f;

DENOISE_GUIDE_FUNCTION float denoiseGuide(float cameraDistance) {
    float distance = cameraDistance > DENOISE_GUIDE_NEAREST ? cameraDistance : DENOISE_GUIDE_NEAREST;
    return DENOISE_GUIDE_SCALE * log(distance);
}

#ifdef __cplusplus
} // namespace denoise
#endif

#endif // DENOISE_GUIDE_HLSLI
