// The program itself plays a filmed tour of its interface: under Xvfb at
// 1280 x 800 on a JACK dummy device, with an analysed library, gliding
// pointer and frames on. The trace, the pointer's last place, the snapshot,
// and the film (every frame whole and 1920 wide, frames.txt, and a video
// made of the frames) are read back with the usual tools.

#include "decks/DecksHarness.h"
#include "library/Library.h"
#include "support/JackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace
{
juce::String valueOf (const juce::StringArray& lines, const juce::String& key)
{
    for (const auto& line : lines)
        if (line.startsWith (key + " "))
            return line.fromFirstOccurrenceOf (" ", false, false).trim();
    return {};
}
} // namespace

TEST (Program, ScriptedTourIsTracedAndFilmed)
{
    for (const auto* tool : { "Xvfb", "jackd", "xdotool", "identify", "jpeginfo", "ffmpeg", "ffprobe" })
        if (!haveProgram (tool))
            GTEST_SKIP() << "needs " << tool << " (tools/setup installs it)";
    ScopedDisplay display;
    ASSERT_TRUE (display.isRunning());
    const ScopedJackServer jack;
    ASSERT_TRUE (jack.isUp()) << jack.whyNot();

    const ScopedDataFolder data;
    TempFolder music, work;
    {
        tunelark::Library library;
        const std::tuple<const char*, const char*, double> tracks[]{ { "a", "Night Drive", 122.0 }, { "b", "Low Tide", 124.0 } };
        for (const auto& [id, title, bpm] : tracks)
        {
            tunelark::Track t;
            t.id = id;
            t.title = title;
            t.artist = "Nova Ray";
            const double beat = 60.0 / bpm;
            t.path = deckstest::writeTrack (
                         music.file (juce::String (id) + ".wav"), 30.0,
                         [beat] (int i) { return std::fmod (i / 44100.0, beat) < 0.02 ? 0.5f : 0.05f; }, [] (int) { return 0.05f; })
                         .getFullPathName();
            t.duration = 30.0;
            t.bpm = bpm;
            t.analysis = tunelark::AnalysisState::done;
            t.stemStatus = tunelark::StemStatus::failed;
            library.tracks.push_back (t);
        }
        ASSERT_TRUE (library.save()) << library.saveError();
    }
    ASSERT_TRUE (writeJackDeviceState (data.folder()));

    // Row 1 of the searched library, its menu's third row ("Load to deck A"),
    // deck A's play button, the crossfader and the waveforms' wheel. The
    // waits give the search, the menu and the screens time to come up.
    // clang-format off
    juce::StringArray tour{ "dump", "click:@Library", "click:770,106", "type:night+drive", "wait:1", "rclick:760,188",
                                  "wait:1.5", "click:@#3", "wait:1.5", "shot:tour.png", "click:@Live+Decks", "wait:1.5", "click:@Play+/+pause",
                                  "drag:600,522,690,522", "wheel:640,126,-0.3", "caption:Deck+A+plays", "wait:1" };
    // clang-format on
    // The library screen shows for the first time before the search box is
    // clicked: a busy machine takes seconds for that.
    tour.insert (2, "wait:3");
    // A sanitizer build takes seconds to show a screen for the first time or
    // open the menu: each wait is that long.
    if (sanitizerSlowdown() > 1)
    {
        for (auto& step : tour)
            if (step.startsWith ("wait:"))
                step = "wait:" + juce::String (juce::roundToInt (4 * sanitizerSlowdown()));
    }
    const auto log = work.file ("out.txt");
    ScopedProcess app;
    ASSERT_TRUE (app.process.start (
        display.command ({ "TUNELARK_DATA=" + data.folder().getFullPathName(), "TUNELARK_SCREEN=decks", "TUNELARK_WINDOW=1280x800",
                           "TUNELARK_DEMO_UI_GLIDE=300", "TUNELARK_DEMO_UI_DEBUG=1", "TUNELARK_DEMO_UI_FRAMES=frames",
                           "TUNELARK_DEMO_UI=" + tour.joinIntoString (" "),
                           "sh", "-c", "cd \"$2\" && exec \"$0\" > \"$1\" 2>&1", TUNELARK_BINARY, log.getFullPathName(),
                           work.folder().getFullPathName() }),
        0));
    // A busy machine takes many seconds for a step (typing the search took
    // 31 s beside other work): the tour is waited for as long as its steps
    // keep coming, and fails once one takes a minute, or within the test's
    // time limit.
    int stepsSeen = 0;
    auto lastStep = juce::Time::getMillisecondCounterHiRes();
    const auto started = lastStep;
    const auto ended = [&]
    {
        const auto text = log.loadFileAsString();
        if (text.contains ("[ui] done ") || !app.process.isRunning())
            return true;
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (const int steps = juce::StringArray::fromLines (text).size(); steps != stepsSeen)
        {
            stepsSeen = steps;
            lastStep = now;
        }
        return now - lastStep > realTime (60000.0) || now - started > realTime (240000.0);
    };
    pumpUntil (ended, (int) realTime (250000.0));
    ASSERT_TRUE (log.loadFileAsString().contains ("[ui] done ") || !app.process.isRunning())
        << "no step for a minute, or the tour ran four minutes:\n"
        << log.loadFileAsString();
    const auto out = log.loadFileAsString();
    ASSERT_TRUE (out.contains ("[ui] done ")) << out;

    // The pointer stands where the last pointer step (the wheel) put it.
    juce::String mouse;
    ASSERT_TRUE (runProgram (display.command ({ "xdotool", "getmouselocation", "--shell" }), &mouse)) << mouse;
    app.process.kill();

    const auto lines = juce::StringArray::fromLines (out);
    juce::StringArray window;
    for (const auto& line : lines)
        if (line.startsWith ("[ui] window "))
            window.addTokens (line.fromFirstOccurrenceOf ("[ui] window ", false, false), " ", {});
    ASSERT_GE (window.size(), 4) << out;
    EXPECT_EQ (window[2] + "x" + window[3], "1280x800");
    EXPECT_TRUE (mouse.contains ("X=" + juce::String (window[0].getIntValue() + 640) + "\n")) << mouse;
    EXPECT_TRUE (mouse.contains ("Y=" + juce::String (window[1].getIntValue() + 126) + "\n")) << mouse;

    // Every step's line in order, the dump, and the controls the clicks hit.
    int from = 0;
    for (const auto& step : tour)
    {
        const int at = out.indexOf (from, "[ui] step " + step + " @");
        EXPECT_GT (at, from) << step << "\n" << out;
        from = juce::jmax (from, at);
    }
    EXPECT_GT (out.indexOf ("[ui] done "), from);
    EXPECT_TRUE (out.contains ("[dump]     ScreenTab 'Library' ")) << out;
    for (const auto* hit : { "[ui] hit ScreenTab 'Library' peer ", "[ui] hit TextField '' peer ", "[ui] hit TransportButton 'Play' peer " })
        EXPECT_TRUE (out.contains (hit)) << hit << "\n" << out;
    EXPECT_FALSE (out.contains ("[ui] not found")) << out;

    // The snapshot, at twice the window's size, relative to the working folder.
    juce::String size;
    ASSERT_TRUE (runProgram ({ "identify", "-format", "%wx%h", work.file ("tour.png").getFullPathName() }, &size)) << size;
    EXPECT_EQ (size.trim(), "2560x1600");

    // frames.txt and the frames on disk.
    const auto frames = work.file ("frames");
    const auto text = juce::StringArray::fromLines (frames.getChildFile ("frames.txt").loadFileAsString());
    const int count = valueOf (text, "frames").getIntValue();
    const auto startMs = valueOf (text, "start_ms").getLargeIntValue(), endMs = valueOf (text, "end_ms").getLargeIntValue();
    EXPECT_EQ (valueOf (text, "fps"), "30");
    EXPECT_EQ (valueOf (text, "scale"), "1.5");
    EXPECT_EQ (valueOf (text, "sample_rate"), "44100");
    EXPECT_GE (valueOf (text, "start_sample").getLargeIntValue(), 0);
    ASSERT_GT (count, 200) << text.joinIntoString ("\n");
    ASSERT_GT (endMs, startMs);
    EXPECT_NEAR (count, (endMs - startMs) * 30.0 / 1000.0, 3.0);
    EXPECT_EQ (frames.findChildFiles (juce::File::findFiles, false, "*.jpg").size(), count);

    juce::String checked;
    ASSERT_TRUE (runProgram ({ "sh", "-c", "cd \"$0\" && jpeginfo -c *.jpg", frames.getFullPathName() }, &checked, 120000));
    const auto checks = juce::StringArray::fromLines (checked.trim());
    EXPECT_EQ (checks.size(), count);
    for (int n = 0; n < count; ++n)
    {
        const auto& line = checks[n];
        ASSERT_TRUE (line.startsWith (juce::String (n).paddedLeft ('0', 6) + ".jpg ")) << line;
        ASSERT_TRUE (line.contains (" 1920 x 1200 ")) << line;
        ASSERT_TRUE (line.trim().endsWith (" OK")) << line;
    }

    // A video of the frames at 30 fps has every frame and lasts as long as the recording.
    const auto video = work.file ("tour.mp4");
    ASSERT_TRUE (runProgram ({ "ffmpeg", "-loglevel", "error", "-framerate", "30", "-i", frames.getChildFile ("%06d.jpg").getFullPathName(),
                               "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", video.getFullPathName() },
                             nullptr, 240000));
    juce::String probe;
    ASSERT_TRUE (runProgram ({ "ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                               "stream=nb_read_frames,r_frame_rate,width:format=duration", "-of", "default=nw=1", video.getFullPathName() },
                             &probe, 120000));
    const auto probed = juce::StringArray::fromLines (probe);
    const auto field = [&] (const juce::String& key)
    {
        for (const auto& l : probed)
            if (l.startsWith (key + "="))
                return l.fromFirstOccurrenceOf ("=", false, false).trim();
        return juce::String();
    };
    EXPECT_EQ (field ("nb_read_frames").getIntValue(), count) << probe;
    EXPECT_EQ (field ("r_frame_rate"), "30/1") << probe;
    EXPECT_EQ (field ("width"), "1920") << probe;
    EXPECT_NEAR (field ("duration").getDoubleValue(), (endMs - startMs) / 1000.0, 0.15) << probe;
}
