// Each frame writes RaytracingConstants into its own slot, from the FrameConstants it has just written and
// the camera that drives the view; and the moving light moves in every frame, whichever camera drives it.
#include "frame/FrameFixture.h"

#include "camera/Camera.h"
#include "camera/FlyThrough.h"
#include "core/Globals.h"
#include "raytracing/ShadowMaps.h"
#include "renderer/FrameConstants.h"
#include "renderer/FrameObjects.h"
#include "renderer/Input.h"
#include "renderer/Settings.h"

#include <optional>

namespace {

bool sameVector(const Vec3& a, const Vec3& b) {
    return std::memcmp(&a, &b, sizeof(Vec3)) == 0;
}

std::string text(const Vec3& v) {
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

// What a frame wrote into its slot of the two blocks, copied right after it.
struct WrittenFrame {
    uint32_t slot;
    RaytracingConstants rays;
    FrameConstants frame;
    uint8_t otherSlotByte; // the first byte of the other slot's ray-tracing record
};

// Fills both slots of the ray-tracing record with stale bytes, then renders one frame.
WrittenFrame renderOneFrame() {
    std::memset(rtConstantsBuffer.mapped, 0xA5, FRAMES_IN_FLIGHT_COUNT * rtConstantsBuffer.alignedSize);
    const uint32_t slot = frameIndex;
    renderFrames(1);
    return {slot, blockOfSlot<RaytracingConstants>(rtConstantsBuffer, slot),
            blockOfSlot<FrameConstants>(frameConstantsBuffer, slot),
            rtConstantsBuffer.mapped[(1 - slot) * rtConstantsBuffer.alignedSize]};
}

// The view settings the tests change, put back afterwards.
class ViewConstantsTest : public FrameTest {
protected:
    void TearDown() override {
        FrameTest::TearDown();
        camera = savedCamera;
        flyThrough = savedFlyThrough;
        flyThroughActive = true;
        fixateViewpos = false;
        movingLightPosition = savedMoving;
        elapsedTime = savedElapsed;
    }

    Camera savedCamera = camera;
    FlyThrough savedFlyThrough = flyThrough;
    bool savedMoving = movingLightPosition;
    float savedElapsed = elapsedTime;
};

} // namespace

TEST_F(ViewConstantsTest, EachFrameWritesTheRaytracingConstantsOfTheCameraThatDrivesItIntoItsSlot) {
    struct Step {
        bool flyThroughOn;
        bool fixate;
        std::optional<Vec3> cameraAt; // where the free camera is put before the frame
    };
    // Two frames of each kind, so that both slots are written. With "Fixate Viewpos" the culling viewpoint
    // stays where it was set while the camera moves on; the rays start from the camera.
    const Step steps[] = {
        {true, false, std::nullopt},
        {true, false, std::nullopt},
        {false, false, Vec3{1.0f, 2.0f, 3.0f}},
        {false, false, Vec3{1.5f, 2.0f, 3.0f}},
        {false, true, Vec3{-4.0f, 3.0f, 2.0f}},
        {false, true, Vec3{-5.0f, 3.5f, 2.5f}},
    };
    Vec3 lastViewPos = {};
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        flyThroughActive = step.flyThroughOn;
        fixateViewpos = step.fixate;
        if (step.cameraAt)
            camera.position = *step.cameraAt;
        const WrittenFrame written = renderOneFrame();
        const RaytracingConstants& rays = written.rays;

        EXPECT_TRUE(sameVector(rays.lightPosition, written.frame.lightPosition));
        EXPECT_EQ(
            std::memcmp(&rays.inverseViewProjection, &written.frame.inverseViewProjection, sizeof(Mat4)), 0);
        const Vec3& position = step.flyThroughOn ? flyThrough.position : camera.position;
        const Vec3& direction = step.flyThroughOn ? flyThrough.direction : camera.front;
        EXPECT_TRUE(sameVector(rays.cameraPosition, position))
            << text(rays.cameraPosition) << " instead of " << text(position);
        EXPECT_TRUE(sameVector(rays.cameraDirection, direction));
        EXPECT_EQ(rays.fov, camera.fov);
        EXPECT_EQ(rays.param0, 0.2f);
        EXPECT_EQ(rays.padding4.x, 0.0f);
        EXPECT_EQ(written.otherSlotByte, 0xA5) << "slot " << written.slot
                                               << " was written, and the other slot, which the frame in "
                                                  "flight may read, was changed";

        // The culling viewpoint, to show that the fixated steps tell the two points apart.
        if (step.fixate) {
            EXPECT_TRUE(sameVector(written.frame.viewPos, lastViewPos)) << "frozen where it was set";
            EXPECT_FALSE(sameVector(written.frame.viewPos, camera.position));
        } else {
            EXPECT_TRUE(sameVector(written.frame.viewPos, position));
        }
        lastViewPos = written.frame.viewPos;
    }
}

// The light circles while "Moving Light Position" is ticked: the time that drives it advances in every frame,
// the free camera's as well as the fly-through's.
TEST_F(ViewConstantsTest, TheMovingLightMovesInEveryFrameWhicheverCameraDrivesIt) {
    movingLightPosition = true;
    for (bool flyThroughOn : {true, false}) {
        SCOPED_TRACE(flyThroughOn ? "fly-through" : "free camera");
        flyThroughActive = flyThroughOn;
        // From the start of the circle, where the light moves fastest.
        elapsedTime = 0.0f;
        float lastX = 0.0f;
        for (int frame = 0; frame < 3; ++frame) {
            const float before = elapsedTime;
            const WrittenFrame written = renderOneFrame();
            EXPECT_GT(elapsedTime, before) << "frame " << frame;
            const Vec3 light = movingLight(elapsedTime);
            EXPECT_TRUE(sameVector(written.frame.lightPosition, light))
                << text(written.frame.lightPosition) << " instead of " << text(light);
            EXPECT_TRUE(sameVector(written.rays.lightPosition, light));
            EXPECT_GT(written.frame.lightPosition.x, lastX) << "frame " << frame;
            lastX = written.frame.lightPosition.x;
        }
    }
}
