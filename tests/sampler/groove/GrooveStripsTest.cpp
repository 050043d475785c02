// The clip editor's field edits, the master strip's numbers and the XY pad's position.

#include "sampler/groove/GrooveEditing.h"
#include "sampler/studio/GrooveStudioRig.h"

using namespace groovetest;
using namespace grooveediting;
using tunelark::sampler::Clip;
using tunelark::sampler::GrooveTrack;

// Checks the groove helpers in two ways. Volume text, meter segments and pad position are plain
// functions, run over tables of inputs and worked results. The clip edits need a studio: a fixture
// puts one long clip on lane 1 and selects it, applyClipField and resetSelectedClip find it
// through selectedClipTrack and selectedClipBar, and the tests read the result back from
// studio->groove.
TEST (GrooveMasterStrip, VolumeTextAndMeterSegments)
{
    struct Case
    {
        double volume;
        const char* text;
    };
    // The text is 20 * log10 (volume) to one decimal: 0.5 gives -6.02, shown as -6.0. At 0.0001,
    // which is -80 dB, it already reads -inf, while 0.00011 still shows its number.
    for (const auto c : { Case{ 0.0, "-inf" }, Case{ 0.0001, "-inf" }, Case{ 1.0, "0.0 dB" }, Case{ 0.5, "-6.0 dB" },
                          Case{ 0.85, "-1.4 dB" }, Case{ 0.00011, "-79.2 dB" } })
        EXPECT_EQ (volumeText (c.volume), c.text) << c.volume;

    struct Level
    {
        double db;
        int lastLit; // -1: none
    };
    // Segment i lights from -48 + 2 * i dB: -3 dB reaches segment 22, which starts at -4, but not
    // 23, which starts at -2. The levels 0.01 dB either side of a threshold pin the edges without
    // resting on float rounding.
    for (const auto l :
         { Level{ -3, 22 }, Level{ -47.99, 0 }, Level{ -48.01, -1 }, Level{ -1.99, 23 }, Level{ -200, -1 }, Level{ -4.01, 21 } })
    {
        const auto linear = (float) std::pow (10.0, l.db / 20.0);
        for (int i = 0; i < meterSegments; ++i)
            EXPECT_EQ (meterSegmentLit (i, linear), i <= l.lastLit) << l.db << " dB, segment " << i;
    }
    // True silence needs its own check, as no finite dB value in the table converts to a linear 0.
    EXPECT_FALSE (meterSegmentLit (0, 0.0f));
}

TEST (GrooveXYPad, PointerToPosition)
{
    struct Case
    {
        float px, py, x, y;
    };
    // x runs left to right, y from the bottom up: (50, 75) on a 200 by 100 pad gives 50 / 200 =
    // 0.25 and 1 - 75 / 100 = 0.25. Pointers outside are held to the edges.
    for (const auto c : { Case{ 0, 0, 0, 1 }, Case{ 200, 100, 1, 0 }, Case{ 100, 50, 0.5f, 0.5f }, Case{ -30, 400, 0, 0 },
                          Case{ 500, -20, 1, 1 }, Case{ 50, 75, 0.25f, 0.25f } })
    {
        const auto p = xyPosition (c.px, c.py, 200, 100);
        EXPECT_FLOAT_EQ (p.x, c.x) << c.px << "," << c.py;
        EXPECT_FLOAT_EQ (p.y, c.y) << c.px << "," << c.py;
    }
    // A pad without a size must not let a division by zero through as infinity or NaN.
    const auto none = xyPosition (10, 10, 0, 0);
    EXPECT_TRUE (std::isfinite (none.x) && std::isfinite (none.y));
}

namespace
{
class GrooveClipFields : public StudioTest
{
protected:
    // A 100-bar clip of a 100-bar phrase on lane 1, selected through bar 10.
    Clip& clip()
    {
        auto& g = studio->groove;
        g.bars = 200;
        g.tracks.assign (2, GrooveTrack{});
        addPhrase ("p", 100);
        Clip c;
        c.phrase = "p";
        c.bar = 4;
        c.bars = 100;
        g.tracks[1].clips = { c };
        studio->selectedClipTrack = 1;
        // Bar 10 lies inside the clip, not at its start, so the selection has to match by the bars
        // covered.
        studio->selectedClipBar = 10;
        return g.tracks[1].clips[0];
    }
};
} // namespace

TEST_F (GrooveClipFields, AnEditWritesOnlyItsOwnField)
{
    auto& c = clip();
    // A take's off-step offset and a trim past the box's 255: neither fits a box.
    c.offset = 1.13;
    c.trimStart = 300;
    c.fadeIn = 0.1;
    c.cents = 7;
    ASSERT_NE (selectedClip (*studio), nullptr);

    struct Case
    {
        int field;
        double value;
        double stored;
    };
    // Semitones drop their fraction towards zero, so -7.9 becomes -7 and not -8. A gain of 40 is
    // held at 12. The edits pile up on the same clip.
    for (const auto e : { Case{ gainDb, -6, -6 }, Case{ semitones, 7.9, 7 }, Case{ semitones, -7.9, -7 }, Case{ reverse, 1, 1 },
                          Case{ fadeOut, 2.5, 2.5 }, Case{ gainDb, 40, 12 } })
    {
        applyClipField (*studio, e.field, e.value);
        const auto& now = studio->groove.tracks[1].clips[0];
        EXPECT_DOUBLE_EQ (clipField (now, e.field), e.stored) << e.field;
        EXPECT_DOUBLE_EQ (now.offset, 1.13) << e.field;
        EXPECT_DOUBLE_EQ (now.trimStart, 300) << e.field;
        EXPECT_DOUBLE_EQ (now.fadeIn, 0.1) << e.field;
        EXPECT_EQ (now.cents, 7) << e.field;
    }

    // A trim typed past the clip is held by the studio to the clip's length less a quarter beat.
    applyClipField (*studio, trimStart, 255);
    applyClipField (*studio, trimEnd, 255);
    // The clip is 100 bars of 4 beats, 400 in all. The start takes 255, which leaves the end 400 -
    // 0.25 - 255 = 144.75.
    EXPECT_DOUBLE_EQ (studio->groove.tracks[1].clips[0].trimStart, 255);
    EXPECT_DOUBLE_EQ (studio->groove.tracks[1].clips[0].trimEnd, 400 - 0.25 - 255);

    // Reset: every field back to zero, the place and the length kept.
    resetSelectedClip (*studio);
    const auto& r = studio->groove.tracks[1].clips[0];
    for (int f = 0; f < clipFieldCount; ++f)
        EXPECT_EQ (clipField (r, f), 0.0) << f;
    EXPECT_EQ (r.phrase, "p");
    EXPECT_EQ (r.bar, 4);
    EXPECT_EQ (r.bars, 100);
}

TEST_F (GrooveClipFields, WithoutASelectedClipNothingHappens)
{
    clip();
    const auto before = studio->grooveUndo.size();
    // The clip covers bars 4 to 103, so 3 and 104 are the nearest misses. Lane 2 is one past the
    // two lanes.
    for (const auto& [lane, bar] : { std::pair{ -1, 10 }, std::pair{ 2, 10 }, std::pair{ 1, 3 }, std::pair{ 1, 104 } })
    {
        studio->selectedClipTrack = lane;
        studio->selectedClipBar = bar;
        EXPECT_EQ (selectedClip (*studio), nullptr) << lane << ":" << bar;
        applyClipField (*studio, gainDb, -3);
        resetSelectedClip (*studio);
    }
    // An edit that finds no clip must not leave an empty undo step either.
    EXPECT_EQ (studio->grooveUndo.size(), before);
    EXPECT_EQ (studio->groove.tracks[1].clips[0].gainDb, 0.0);
}
