// The beat-grid editor of the track info sheet: finding a kick near a time,
// and what presses, drags, Alt-drags and double-clicks do to the track's grid.

#include "libraryui/BeatGridEditor.h"
#include "library/TrackAnalysis.h"
#include "libraryui/InfoSheetHarness.h"

#include <cmath>
#include <limits>

using infosheet::mouse;
using infosheet::pressDragRelease;
using tunelark::Waveform;

namespace
{
// A waveform of summed levels s(i) put all in the low band.
Waveform levels (std::initializer_list<float> s, double pointsPerSecond = 50)
{
    Waveform w;
    w.pointsPerSecond = pointsPerSecond;
    for (const auto v : s)
    {
        w.low.push_back (v);
        w.mid.push_back (0);
        w.high.push_back (0);
    }
    return w;
}

// Ten points a second, flat at 0.1 with steps up of the given heights at the given points.
Waveform steps (std::initializer_list<std::pair<int, float>> rises, int points = 40)
{
    Waveform w;
    w.pointsPerSecond = 10;
    float level = 0.1f;
    for (int i = 0; i < points; ++i)
    {
        for (const auto& [at, height] : rises)
            if (at == i)
                level += height;
        w.low.push_back (level);
        w.mid.push_back (0);
        w.high.push_back (0);
        // Each step falls back at once, so only the rise stands out.
        for (const auto& [at, height] : rises)
            if (at == i)
                level -= height;
    }
    return w;
}
} // namespace

TEST (FindNearestKick, TakesTheRiseThatStandsOut)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* name;
        Waveform waveform;
        double t, window;
        std::optional<double> expected;
    };
    const Case cases[] = {
        { "one point", levels ({ 1.0f }), 0.0, 1.0, std::nullopt },
        { "no points", levels ({}), 0.0, 1.0, std::nullopt },
        { "a steady ramp: no rise above twice the median", levels ({ 0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f }), 0.06, 0.05,
          std::nullopt },
        { "flat silence", levels ({ 0, 0, 0, 0, 0, 0 }), 0.05, 0.05, std::nullopt },
        { "one step", steps ({ { 20, 0.5f } }), 2.05, 0.3, 2.0 },
        { "the larger of two", steps ({ { 18, 0.3f }, { 22, 0.6f } }), 2.0, 0.3, 2.2 },
        { "equal rises: the nearer", steps ({ { 18, 0.5f }, { 23, 0.5f } }), 2.2, 0.4, 2.3 },
        { "equal rises at equal distance: the earlier", steps ({ { 18, 0.5f }, { 22, 0.5f } }), 2.0, 0.3, 1.8 },
        { "a step outside the window", steps ({ { 30, 0.5f } }), 1.0, 0.2, std::nullopt },
        { "a time far beyond the end", steps ({ { 20, 0.5f } }), 1.0e6, 0.03, std::nullopt },
        { "a rate of 0", levels ({ 0, 1, 0, 1 }, 0), 0.0, 1.0, std::nullopt },
        { "a negative rate", levels ({ 0, 1, 0, 1 }, -50), 0.0, 1.0, std::nullopt },
        { "a huge rate", levels ({ 0, 1, 0, 1 }, 1.0e300), 0.0, 1.0, std::nullopt },
        { "a NaN rate", levels ({ 0, 1, 0, 1 }, nan), 0.0, 1.0, std::nullopt },
        { "a huge time", steps ({ { 20, 0.5f } }), 1.0e300, 0.03, std::nullopt },
        { "a NaN time", steps ({ { 20, 0.5f } }), nan, 0.03, std::nullopt },
        { "an infinite window", steps ({ { 20, 0.5f } }), 2.0, inf, std::nullopt },
    };
    for (const auto& c : cases)
    {
        const auto found = findNearestKick (c.waveform, c.t, c.window);
        ASSERT_EQ (found.has_value(), c.expected.has_value()) << c.name;
        if (found)
        {
            EXPECT_NEAR (*found, *c.expected, 1e-9) << c.name;
        }
    }

    // Bands of unequal length (a damaged overview) are read only as far as all three go.
    auto uneven = steps ({ { 20, 0.5f } });
    uneven.high.resize (10);
    EXPECT_FALSE (findNearestKick (uneven, 2.0, 0.3).has_value());
}

TEST (FindNearestKick, FindsEachClickOfAnAnalysedClickTrack)
{
    ASSERT_TRUE (testsupport::haveProgram ("sox")) << "tools/setup installs sox";
    testsupport::TempFolder temp;
    // A short low thump every half second from 0.25 s: sixteen clicks.
    const auto beat = temp.file ("beat.wav"), clicks = temp.file ("clicks.wav");
    ASSERT_TRUE (testsupport::runProgram ({ "sox", "-n", "-r", "44100", "-c", "1", beat.getFullPathName(), "synth", "0.03", "sine", "70",
                                            "fade", "0", "0.03", "0.02", "pad", "0", "0.47" }));
    ASSERT_TRUE (testsupport::runProgram ({ "sox", beat.getFullPathName(), clicks.getFullPathName(), "repeat", "15", "pad", "0.25", "0" }));

    const auto result = tunelark::analyseTrack ("clicks", clicks, temp.file ("clicks.bin"));
    ASSERT_TRUE (result && result->analysis);
    const auto& waveform = result->analysis->waveform;
    ASSERT_GT (waveform.size(), 400u);
    const auto onePoint = 1.0 / waveform.pointsPerSecond;

    // The first click sits 0.25 s in; each repeat adds its 0.5 s.
    for (int k = 0; k < 16; ++k)
    {
        const auto click = 0.25 + 0.5 * k;
        for (const auto offset : { -0.02, 0.0, 0.02 })
        {
            const auto found = findNearestKick (waveform, click + offset, 0.03);
            ASSERT_TRUE (found.has_value()) << "click " << k << " from " << offset;
            EXPECT_NEAR (*found, click, onePoint + 1e-9) << "click " << k << " from " << offset;
        }
    }
    // Between clicks there is nothing to find.
    EXPECT_FALSE (findNearestKick (waveform, 0.5, 0.03).has_value());
}

//==============================================================================
namespace
{
class BeatGridEditorTest : public infosheet::Harness
{
protected:
    // 1220 wide: a view of 1200 px, one pixel a hundredth of a second.
    std::unique_ptr<BeatGridEditor> makeEditor (double centre)
    {
        auto e = std::make_unique<BeatGridEditor> (*state, "t");
        e->setSize (1220, 180);
        e->viewCentre = centre;
        e->onChange = [this] { ++changes; };
        return e;
    }

    // The x in the view of a time.
    static float at (const BeatGridEditor& e, double seconds) { return (float) e.xForTime (seconds); }

    const juce::ModifierKeys alt{ juce::ModifierKeys::altModifier };
    int changes = 0;
};
} // namespace

TEST_F (BeatGridEditorTest, ConstructionCentresOnTheTrack)
{
    add ("t", [] (auto& t) { t.duration = 40; });
    add ("long", [] (auto& t) { t.duration = 400; });
    EXPECT_DOUBLE_EQ (BeatGridEditor (*state, "t").viewCentre, 20.0);
    EXPECT_DOUBLE_EQ (BeatGridEditor (*state, "long").viewCentre, 30.0);
    EXPECT_DOUBLE_EQ (BeatGridEditor (*state, "missing").viewCentre, 30.0);
}

TEST_F (BeatGridEditorTest, DraggingAPlainGridWrapsItsFirstBeatIntoOneBar)
{
    add ("t");
    auto e = makeEditor (6.0);
    forgetLibraryFile();
    // Left by half a second: the first beat goes to -0.2 s while dragging.
    e->mouseDown (mouse (*e, { 600, 60 }, { 600, 60 }));
    e->mouseDrag (mouse (*e, { 550.3f, 90 }, { 600, 60 }, {}, 1, true));
    EXPECT_NEAR (track()->firstBeat, -0.2, 1e-9);
    e->mouseUp (mouse (*e, { 550, 90 }, { 600, 60 }, {}, 1, true));
    // A bar at 120 BPM is 2 s: -0.2 s is 1.8 s of the bar before.
    EXPECT_NEAR (track()->firstBeat, 1.8, 1e-9);
    EXPECT_EQ (changes, 1);
    EXPECT_FALSE (wroteLibrary()) << "the host saves, through onChange";
}

TEST_F (BeatGridEditorTest, DraggingAFlexibleGridMovesItWhole)
{
    add ("t",
         [] (auto& t)
         {
             t.firstBeat = 2.3;
             t.gridAnchors = { { 8, 6.3 }, { 16, 10.4 } };
         });
    auto e = makeEditor (6.0);
    pressDragRelease (*e, { 600, 60 }, { { 620, 60 }, { 630, 20 } });
    EXPECT_NEAR (track()->firstBeat, 2.6, 1e-9) << "no wrapping with anchors";
    ASSERT_EQ (track()->gridAnchors.size(), 2u);
    EXPECT_NEAR (track()->gridAnchors[0].second, 6.6, 1e-9);
    EXPECT_NEAR (track()->gridAnchors[1].second, 10.7, 1e-9);
    EXPECT_EQ (track()->gridAnchors[1].first, 16.0);
    EXPECT_EQ (changes, 1);
}

TEST_F (BeatGridEditorTest, PinningABeatKeepsItBetweenItsNeighbours)
{
    // Beat 4 at 10 s and beat 12 at 16 s: beat 8 lies at 13 s.
    add ("t",
         [] (auto& t)
         {
             t.firstBeat = 8.0;
             t.gridAnchors = { { 4, 10.0 }, { 12, 16.0 } };
         });
    auto e = makeEditor (13.0);
    forgetLibraryFile();
    const juce::Point<float> down (at (*e, 13.0), 60);
    e->mouseDown (mouse (*e, down, down, alt));

    struct Step
    {
        float pixels;
        const char* anchors;
    };
    const auto anchorsText = [this]
    {
        juce::StringArray parts;
        for (const auto& [beat, seconds] : track()->gridAnchors)
            parts.add (juce::String (beat) + "@" + juce::String (seconds, 2));
        return parts.joinIntoString (" ");
    };
    for (const auto& s : { Step{ -296, "4@10.00 12@16.00" },         // 10.04 s: too close to beat 4
                           Step{ 297, "4@10.00 12@16.00" },          // 15.97 s: too close to beat 12
                           Step{ -100, "4@10.00 8@12.00 12@16.00" }, // 12.0 s: pinned, in beat order
                           Step{ -250, "4@10.00 8@10.50 12@16.00" }, // moved on with the pointer
                           Step{ -296, "4@10.00 12@16.00" } })       // and gone again
    {
        e->mouseDrag (mouse (*e, down.translated (s.pixels, 0), down, alt, 1, true));
        EXPECT_EQ (anchorsText(), s.anchors) << s.pixels;
    }
    e->mouseDrag (mouse (*e, down.translated (-100, 0), down, alt, 1, true));
    e->mouseUp (mouse (*e, down.translated (-100, 0), down, alt, 1, true));
    EXPECT_EQ (anchorsText(), "4@10.00 8@12.00 12@16.00");
    EXPECT_DOUBLE_EQ (track()->firstBeat, 8.0);
    EXPECT_EQ (changes, 1);
    EXPECT_TRUE (wroteLibrary()) << "a pin is saved on release";
}

TEST_F (BeatGridEditorTest, PinningSnapsToAKickAndBeatZeroMovesTheFirstBeat)
{
    add ("t", [] (auto& t) { t.gridAnchors = { { 4, 2.3 } }; });
    // A kick at 3.34 s in the track's overview.
    Waveform w;
    for (int i = 0; i < 3000; ++i)
    {
        w.low.push_back (i == 167 ? 1.0f : 0.05f);
        w.mid.push_back (0);
        w.high.push_back (0);
    }
    state->library.waveforms["t"] = std::make_shared<const tunelark::Waveform> (w);
    auto e = makeEditor (6.0);

    // Beat 0 follows the pointer past the first anchor and lands on the kick.
    pressDragRelease (*e, { at (*e, 0.3), 60 }, { { at (*e, 3.32), 60 } }, alt);
    EXPECT_NEAR (track()->firstBeat, 3.34, 1e-9);
    EXPECT_EQ (track()->gridAnchors.size(), 1u);
    EXPECT_EQ (changes, 1);
}

TEST_F (BeatGridEditorTest, PinningBeforeTheFirstBeatChangesNothingButSaves)
{
    add ("t",
         [] (auto& t)
         {
             t.firstBeat = 3.0;
             t.gridAnchors = { { 8, 7.0 } };
         });
    auto e = makeEditor (6.0);
    forgetLibraryFile();
    // 0.5 s is beat -5.
    pressDragRelease (*e, { at (*e, 0.5), 60 }, { { at (*e, 1.5), 60 }, { at (*e, 5.0), 60 } }, alt);
    EXPECT_DOUBLE_EQ (track()->firstBeat, 3.0);
    ASSERT_EQ (track()->gridAnchors.size(), 1u);
    EXPECT_EQ (track()->gridAnchors[0], (tunelark::BeatGrid::Anchor{ 8, 7.0 }));
    EXPECT_TRUE (wroteLibrary());
    EXPECT_EQ (changes, 1);
}

TEST_F (BeatGridEditorTest, DoubleClickRemovesTheFirstPinUnderThePointer)
{
    // Two pins 5 px apart; the pointer is less than 8 px from both.
    add ("t", [] (auto& t) { t.gridAnchors = { { 4, 2.3 }, { 5, 2.35 } }; });
    auto e = makeEditor (6.0);
    forgetLibraryFile();
    const juce::Point<float> between (at (*e, 2.325), 100);
    e->mouseDoubleClick (mouse (*e, between, between, {}, 2));
    ASSERT_EQ (track()->gridAnchors.size(), 1u);
    EXPECT_EQ (track()->gridAnchors[0].first, 5.0);
    EXPECT_TRUE (wroteLibrary());
    EXPECT_EQ (changes, 1);

    // On the strip below nothing is removed; without a tempo the pin still goes.
    const juce::Point<float> strip (at (*e, 2.35), 150);
    e->mouseDoubleClick (mouse (*e, strip, strip, {}, 2));
    EXPECT_EQ (track()->gridAnchors.size(), 1u);
    track()->bpm.reset();
    const juce::Point<float> onPin (at (*e, 2.35) + 6.0f, 20);
    e->mouseDoubleClick (mouse (*e, onPin, onPin, {}, 2));
    EXPECT_TRUE (track()->gridAnchors.empty());
    EXPECT_DOUBLE_EQ (track()->firstBeat, 0.3) << "the first beat is never removed";
}

TEST_F (BeatGridEditorTest, TheStripScrollsAtOnceAndATrackWithoutTempoDoesNotMove)
{
    add ("t", [] (auto& t) { t.bpm.reset(); });
    auto e = makeEditor (6.0);
    // Half-way along the strip is half-way through the track, on the press.
    e->mouseDown (mouse (*e, { 610, 150 }, { 610, 150 }));
    EXPECT_DOUBLE_EQ (e->viewCentre, 30.0);
    e->mouseDrag (mouse (*e, { 2000, 40 }, { 610, 150 }, {}, 1, true));
    EXPECT_DOUBLE_EQ (e->viewCentre, 60.0) << "clamped to the track";
    e->mouseUp (mouse (*e, { 2000, 40 }, { 610, 150 }, {}, 1, true));
    EXPECT_EQ (changes, 0);

    // No tempo: a press in the view starts nothing.
    pressDragRelease (*e, { 600, 60 }, { { 700, 60 } });
    pressDragRelease (*e, { 600, 60 }, { { 700, 60 } }, alt);
    EXPECT_DOUBLE_EQ (track()->firstBeat, 0.3);
    EXPECT_TRUE (track()->gridAnchors.empty());
    EXPECT_EQ (changes, 0);
}

TEST_F (BeatGridEditorTest, AnEditorWithoutAViewIgnoresTheMouse)
{
    add ("t", [] (auto& t) { t.gridAnchors = { { 4, 2.3 } }; });
    for (const int width : { 20, 15, 0 })
    {
        auto e = makeEditor (6.0);
        e->setSize (width, 180);
        forgetLibraryFile();
        for (const auto mods : { juce::ModifierKeys(), alt })
            pressDragRelease (*e, { 10, 60 }, { { 5, 60 }, { 300, 60 } }, mods);
        pressDragRelease (*e, { 10, 150 }, { { 300, 150 } });
        e->mouseDoubleClick (mouse (*e, { 10, 60 }, { 10, 60 }, {}, 2));
        EXPECT_DOUBLE_EQ (track()->firstBeat, 0.3) << width;
        ASSERT_EQ (track()->gridAnchors.size(), 1u) << width;
        EXPECT_DOUBLE_EQ (track()->gridAnchors[0].second, 2.3) << width;
        EXPECT_DOUBLE_EQ (e->viewCentre, 6.0) << width;
        EXPECT_FALSE (wroteLibrary()) << width;
        EXPECT_EQ (changes, 0) << width;

        juce::Image image (juce::Image::ARGB, 40, 180, true);
        juce::Graphics g (image);
        e->paintEntireComponent (g, false);
    }

    // A drag that began while there was a view and goes on after the editor
    // lost it (the sheet squeezed mid-drag) writes nothing either.
    for (const auto mods : { juce::ModifierKeys(), alt })
        for (const float y : { 60.0f, 150.0f })
        {
            auto e = makeEditor (6.0);
            const auto left = mods.withFlags (juce::ModifierKeys::leftButtonModifier);
            e->mouseDown (mouse (*e, { 600, y }, { 600, y }, left));
            const auto centre = e->viewCentre;
            e->setSize (15, 180);
            e->mouseDrag (mouse (*e, { 700, y }, { 600, y }, left, 1, true));
            e->mouseDrag (mouse (*e, { 600, y }, { 600, y }, left, 1, true));
            e->mouseUp (mouse (*e, { 600, y }, { 600, y }, left, 1, true));
            EXPECT_DOUBLE_EQ (track()->firstBeat, 0.3) << y;
            ASSERT_EQ (track()->gridAnchors.size(), 1u) << y;
            EXPECT_DOUBLE_EQ (track()->gridAnchors[0].second, 2.3) << y;
            EXPECT_TRUE (std::isfinite (e->viewCentre)) << y;
            EXPECT_DOUBLE_EQ (e->viewCentre, centre) << y;
        }
}

TEST_F (BeatGridEditorTest, AMissingTrackIsLeftAlone)
{
    add ("t");
    auto e = makeEditor (6.0);
    state->library.tracks.clear();
    pressDragRelease (*e, { 600, 60 }, { { 650, 60 } });
    pressDragRelease (*e, { 600, 60 }, { { 650, 60 } }, alt);
    e->mouseDoubleClick (mouse (*e, { 600, 60 }, { 600, 60 }, {}, 2));
    EXPECT_EQ (changes, 0);
}

TEST_F (BeatGridEditorTest, PaintsCuesPinsAndTheNotice)
{
    add ("t",
         [] (auto& t)
         {
             t.hotCues[0] = 3.0;  // inside the view
             t.hotCues[1] = 12.0; // exactly at its right end
             t.gridAnchors = { { 8, 4.3 } };
         });
    auto e = makeEditor (6.0);
    juce::Image image (juce::Image::ARGB, 1220, 180, true);
    {
        juce::Graphics g (image);
        e->paintEntireComponent (g, false);
    }
    const auto isCue = [&] (int x, int y)
    {
        const auto c = image.getPixelAt (x, y);
        return c.getRed() > 150 && c.getGreen() > 100 && c.getGreen() < 190 && c.getBlue() < 100;
    };
    EXPECT_TRUE (isCue (310, 60)) << "the cue's line at 3 s";
    EXPECT_TRUE (isCue (1211, 11)) << "the flag of the cue at the right end";
    EXPECT_TRUE (isCue (70, 150)) << "the cue at 3 s in the strip";
    EXPECT_TRUE (isCue (250, 150)) << "the cue at 12 s in the strip";
    // The number is drawn in black beside the first cue's flag only.
    const auto black = [&] (int x0)
    {
        int n = 0;
        for (int x = x0 + 1; x < x0 + 8; ++x)
            for (int y = 10; y < 18; ++y)
                n += image.getPixelAt (x, y).getBrightness() < 0.06f ? 1 : 0;
        return n;
    };
    EXPECT_GT (black (310), 0);
    EXPECT_EQ (black (1210), 0);
    const auto pin = image.getPixelAt ((int) std::lround (at (*e, 4.3)), 124);
    EXPECT_GT (pin.getBlue(), 200) << "the pinned beat's diamond";

    // Without an overview the view says why: still analysing, or unreadable.
    EXPECT_TRUE (state->library.waveform ("t").empty());
    const auto notice = [&]
    {
        juce::Image view (juce::Image::ARGB, 1220, 180, true);
        juce::Graphics g (view);
        e->paintEntireComponent (g, false);
        return view.getClippedImage ({ 500, 60, 220, 20 }).createCopy();
    };
    const auto analysing = notice();
    track()->analysis = tunelark::AnalysisState::failed;
    const auto failed = notice();
    int differing = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 220; ++x)
            differing += analysing.getPixelAt (x, y) != failed.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, 20);
}
