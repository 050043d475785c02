// The camera through FFmpeg: frames scaled to cover 1280 x 720 with even
// sides, the failures users see, and ids from the settings file that must
// never reach anything but a video device or a test source.

#include "broadcast/CameraSource.h"

#include <gtest/gtest.h>

using broadcast::CameraSource;

namespace
{
// Waits until the camera has a frame or has failed.
CameraSource::Snapshot waitForFrame (CameraSource& camera, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < end)
    {
        auto s = camera.read();
        if (s.frame.isValid() || camera.failed.load())
            return s;
        juce::Thread::sleep (5);
    }
    return camera.read();
}

bool waitForEnd (CameraSource& camera, int timeoutMs = 10000)
{
    return camera.waitForThreadToExit (timeoutMs);
}
} // namespace

TEST (CameraSource, DeliveredSizesCover720pWithEvenSides)
{
    struct Case
    {
        int w, h, dw, dh;
    };
    const Case cases[]{
        { 640, 480, 1280, 960 },  { 1920, 1080, 1280, 720 },
        { 1280, 720, 1280, 720 }, { 641, 481, 1280, 960 }, // 960.5 rounds to 961, then down to even
        { 333, 200, 1280, 768 },                           // 768.8 rounds to 769, then down to even
        { 0, 720, 2, 921600 },                             // a side that scales below 3 becomes 2
    };
    for (const auto& c : cases)
    {
        const auto s = CameraSource::deliveredSize (c.w, c.h);
        EXPECT_EQ (s.x, c.dw) << c.w << "x" << c.h;
        EXPECT_EQ (s.y, c.dh) << c.w << "x" << c.h;
        EXPECT_EQ (s.x % 2, 0);
        EXPECT_EQ (s.y % 2, 0);
    }
}

TEST (CameraSource, LavfiTestSourcesArriveScaledToCoverTheFrame)
{
    const std::pair<const char*, juce::Point<int>> cases[]{
        { "lavfi:testsrc2=size=640x480:rate=30", { 1280, 960 } },
        { "lavfi:testsrc=size=1920x1080:rate=30", { 1280, 720 } },
        { "lavfi:color=c=red:s=641x481:r=30", { 1280, 960 } },
    };
    CameraSource camera;
    for (const auto& [id, size] : cases)
    {
        camera.open (id);
        const auto s = waitForFrame (camera);
        ASSERT_TRUE (s.frame.isValid()) << id << ": " << s.error;
        EXPECT_EQ (s.frame.getWidth(), size.x) << id;
        EXPECT_EQ (s.frame.getHeight(), size.y) << id;
        EXPECT_EQ (s.frame.getFormat(), juce::Image::ARGB);
        EXPECT_GT (s.frameTime, 0.0);
        EXPECT_TRUE (s.error.isEmpty());
    }
    // The red source is red in the picture (BGRA in memory reads as ARGB).
    const auto red = camera.read().frame.getPixelAt (640, 480);
    EXPECT_GT (red.getRed(), 200);
    EXPECT_LT (red.getGreen(), 40);

    // A stop ends capture without an error and keeps the last frame.
    camera.stop (3000);
    EXPECT_FALSE (camera.isThreadRunning());
    EXPECT_FALSE (camera.failed.load());
    EXPECT_TRUE (camera.read().error.isEmpty());
    EXPECT_TRUE (camera.read().frame.isValid());
}

TEST (CameraSource, FailuresEndTheThreadWithTheirSentence)
{
    const std::pair<const char*, const char*> cases[]{
        { "/dev/video97", "Couldn't open the camera." },
        // A source that runs out reads as a camera unplugged, once the retries are used up.
        { "lavfi:testsrc=size=320x240:rate=30:duration=0.2", "The camera stopped." },
    };
    CameraSource camera;
    for (const auto& [id, message] : cases)
    {
        camera.open (id);
        ASSERT_TRUE (waitForEnd (camera)) << id;
        EXPECT_TRUE (camera.failed.load()) << id;
        const auto s = camera.read();
        EXPECT_EQ (s.error, message) << id;
        EXPECT_FALSE (s.frame.isValid()) << id;
    }
    // The next open starts over with a clean state.
    camera.open ("lavfi:testsrc=size=320x240:rate=30");
    EXPECT_FALSE (camera.failed.load());
    EXPECT_TRUE (camera.read().error.isEmpty());
    EXPECT_TRUE (waitForFrame (camera).frame.isValid());
}

// The id comes from settings.xml, which anyone can edit: nothing but a video
// device or one test source with plain options is opened.
TEST (CameraSource, IdsOtherThanDevicesAndTestSourcesAreRefused)
{
    const std::pair<const char*, bool> ids[]{
        { "/dev/video0", true },
        { "/dev/v4l/by-id/usb-Logitech_HD_Webcam-video-index0", true },
        { "lavfi:testsrc=size=640x480:rate=30", true },
        { "lavfi:smptebars", true },
        { "lavfi:color=c=blue:s=320x240", true },
        { "lavfi:testsrc2", true },
        { "/etc/passwd", false },
        { "/dev/video0/../../etc/passwd", false },
        { "/dev/sda", false },
        { "video=Integrated Camera", false },
        { "lavfi:movie=/etc/passwd", false },
        { "lavfi:amovie=secret.wav", false },
        { "lavfi:testsrc,drawtext=textfile=/etc/passwd", false },
        { "lavfi:testsrc;movie=x.mp4", false },
        { "lavfi:testsrc[out0]", false },
        { "lavfi:color=c='red'", false },
        { "lavfi:", false },
        { "file:/tmp/x.mp4", false },
        { "", false },
    };
    for (const auto& [id, allowed] : ids)
        EXPECT_EQ (CameraSource::isAllowedId (id), allowed) << id;

    CameraSource camera;
    camera.open ("lavfi:movie=/etc/passwd");
    ASSERT_TRUE (waitForEnd (camera));
    EXPECT_EQ (camera.read().error, "Couldn't open the camera.");
    EXPECT_TRUE (camera.failed.load());
}
