// The program itself on the pads screen, on a private display with a JACK
// dummy device, over a data folder filled through the studio: two banks of
// sox-made drums, a bass loop, an instrument pad, a track's slice and steps,
// and a library of analysed tracks. A picture of the window is taken at each
// size for a person to look at (kept in TUNELARK_SNAPSHOTS when set).

#include "PadsKitMaker.h"

#include "app/Env.h"
#include "support/JackServer.h"
#include "support/TestSupport.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

using namespace testsupport;

namespace
{
struct WindowSize
{
    int width, height;
};

void PrintTo (const WindowSize& size, std::ostream* out)
{
    *out << size.width << "x" << size.height;
}

class PadsScreenProgram : public ::testing::TestWithParam<WindowSize>
{
};

juce::File pictureFolder (const TempFolder& temp)
{
    const auto folder = tunelark::getEnv ("TUNELARK_SNAPSHOTS");
    const auto dir = folder.isNotEmpty() ? juce::File (folder) : temp.file ("pictures");
    dir.createDirectory();
    return dir;
}

// Of every second pixel each way in the area: how many differ from the
// window's backdrop, and how many are as bright as text. The backdrop is a
// gradient from top to bottom; each row's own is read in the window's margin
// left of the screen.
struct Census
{
    int sampled = 0, drawn = 0, bright = 0;
};

Census census (const juce::Image& image, juce::Rectangle<int> area)
{
    Census c;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); y += 2)
    {
        const auto backdrop = image.getPixelAt (4, y);
        for (int x = area.getX(); x < area.getRight(); x += 2)
        {
            const auto p = image.getPixelAt (x, y);
            ++c.sampled;
            const int off = std::abs (p.getRed() - backdrop.getRed()) + std::abs (p.getGreen() - backdrop.getGreen()) +
                            std::abs (p.getBlue() - backdrop.getBlue());
            c.drawn += off > 6 ? 1 : 0;
            c.bright += p.getPerceivedBrightness() > 0.55f ? 1 : 0;
        }
    }
    return c;
}
} // namespace

TEST_P (PadsScreenProgram, ComesUpOnTheKitAndLibraryTheStudioMade)
{
    for (const auto* program : { "Xvfb", "jackd", "sox", "xdotool", "import" })
        if (!haveProgram (program))
            GTEST_SKIP() << "needs " << program << " (tools/setup installs it)";
    const auto [width, height] = GetParam();

    const ScopedDataFolder data;
    TempFolder music, work;
    const auto made = padstest::makePadsKit (music.folder());
    ASSERT_TRUE (made.problem.isEmpty()) << made.problem;
    EXPECT_TRUE (made.told.isEmpty()) << made.told.joinIntoString ("\n");
    EXPECT_EQ (made.padsA.joinIntoString ("|"), "Kick|Snare|Closed hat|Open hat|Clap|Bass loop|Poly|Night Drive||||||||");
    EXPECT_EQ (made.banks, 2);
    EXPECT_EQ (made.tracks, 3) << "analysed tracks with a tempo";

    // The kit was made without a device; the program opens the test's server.
    ScopedDisplay display;
    ASSERT_TRUE (display.isRunning());
    const ScopedJackServer jack;
    ASSERT_TRUE (jack.isUp()) << "the JACK dummy server did not start";
    ASSERT_TRUE (writeJackDeviceState (data.folder()));

    const auto size = juce::String (width) + "x" + juce::String (height);
    const auto log = work.file ("out.txt");
    ScopedProcess app;
    ASSERT_TRUE (jack.startProgram (app.process, display.command ({ "TUNELARK_DATA=" + data.folder().getFullPathName(),
                                                                    "TUNELARK_SCREEN=pads", "TUNELARK_WINDOW=" + size, "sh", "-c",
                                                                    "exec \"$0\" > \"$1\" 2>&1", TUNELARK_BINARY, log.getFullPathName() })))
        << "the program never opened the JACK server\n"
        << log.loadFileAsString();
    ASSERT_TRUE (pumpUntil ([&] { return log.loadFileAsString().contains ("[ui] showing") || !app.process.isRunning(); }, 60000))
        << log.loadFileAsString();
    EXPECT_TRUE (log.loadFileAsString().contains ("[ui] showing Pads")) << log.loadFileAsString();

    // Every helper program runs under timeout(1): one that hangs on the
    // display (import waiting for a window that has gone) fails the test
    // instead of stopping it.
    const auto run = [&] (const juce::StringArray& args, juce::String* out = nullptr)
    {
        juce::StringArray bounded{ "timeout", "-s", "KILL", "20" };
        bounded.addArray (args);
        return runProgram (display.command (bounded), out, 30000);
    };
    // The window's place on the display, found by its title.
    const auto windowArea = [&]
    {
        juce::String found, geometry;
        if (!run ({ "xdotool", "search", "--onlyvisible", "--name", "^Brindlemix$" }, &found))
            return juce::Rectangle<int>();
        const auto id = found.upToFirstOccurrenceOf ("\n", false, false).trim();
        if (id.isEmpty() || !run ({ "xdotool", "getwindowgeometry", "--shell", id }, &geometry))
            return juce::Rectangle<int>();
        const auto value = [&] (const char* key)
        {
            return geometry.fromFirstOccurrenceOf (juce::String (key) + "=", false, false)
                .upToFirstOccurrenceOf ("\n", false, false)
                .getIntValue();
        };
        return juce::Rectangle<int> (value ("X"), value ("Y"), value ("WIDTH"), value ("HEIGHT"));
    };
    ASSERT_TRUE (pumpUntil ([&] { return !windowArea().isEmpty() || !app.process.isRunning(); }, 30000)) << log.loadFileAsString();
    // The pointer off the window, so no pad is hovered and no tooltip opens.
    run ({ "xdotool", "mousemove", "1599", "999" });

    // The window as the display shows it, once the screen's first refresh
    // and the grid's timer have drawn; a loaded machine may take a few seconds.
    const auto shot = pictureFolder (work).getChildFile ("pads-" + size + ".png");
    juce::Rectangle<int> area;
    juce::Image picture;
    Census screen;
    const auto drawnWell = [&] { return screen.drawn > screen.sampled * 3 / 4 && screen.bright > screen.sampled / 100; };
    for (int attempt = 0; attempt < 4 && (attempt == 0 || !drawnWell()); ++attempt)
    {
        pumpFor (2500);
        area = windowArea();
        ASSERT_TRUE (app.process.isRunning()) << "the program ended while showing the kit\n" << log.loadFileAsString();
        shot.deleteFile();
        juce::String said;
        ASSERT_TRUE (run ({ "import", "-window", "root", "-crop",
                            juce::String (area.getWidth()) + "x" + juce::String (area.getHeight()) + "+" + juce::String (area.getX()) +
                                "+" + juce::String (area.getY()),
                            "+repage", shot.getFullPathName() },
                          &said))
            << said;
        picture = juce::ImageFileFormat::loadFrom (shot);
        ASSERT_TRUE (picture.isValid()) << shot.getFullPathName();
        // The screen lies below the top bar, inside the window's margins.
        screen = census (picture, { 20, 90, width - 40, height - 110 });
    }
    EXPECT_EQ (area.getWidth(), width);
    EXPECT_EQ (area.getHeight(), height);
    // The four panels cover most of the screen, and their captions, names and values show.
    EXPECT_GT (screen.drawn, screen.sampled * 3 / 4) << "panels over the backdrop";
    EXPECT_GT (screen.bright, screen.sampled / 100) << "texts of the controls and pads";
    EXPECT_FALSE (log.loadFileAsString().contains ("[sampler] ")) << "the kit was read without a complaint\n" << log.loadFileAsString();
}

INSTANTIATE_TEST_SUITE_P (Sizes, PadsScreenProgram, ::testing::Values (WindowSize{ 1440, 900 }, WindowSize{ 980, 600 }),
                          [] (const ::testing::TestParamInfo<WindowSize>& size)
                          { return "At" + std::to_string (size.param.width) + "x" + std::to_string (size.param.height); });
