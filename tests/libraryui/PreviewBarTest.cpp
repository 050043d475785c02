// The preview bar over the real preview player, with its transport given a
// device rate but no device: layout, the play button's box, seeking on the
// overview and the times it shows.

#include "libraryui/PreviewBar.h"
#include "LibraryStateHarness.h"
#include "libraryui/WaveformPainters.h"
#include "ui/Theme.h"

using namespace testsupport;

namespace
{
class PreviewBarTest : public LibraryStateTest
{
protected:
    void SetUp() override
    {
        LibraryStateTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so this one still runs. A
        // null state is how it learns of the skip; building the bar would dereference it.
        if (state == nullptr)
            return;
        bar = std::make_unique<PreviewBar> (*state);
        bar->setSize (1000, 48);
    }
    // The base TearDown calls this before it resets the state, so the bar goes before the state it
    // was built over.
    void release() override { bar.reset(); }

    // The id must already be in the library and have been through giveAudio: the lookup's result
    // is dereferenced unchecked, and the path is set there.
    juce::File fileOf (const juce::String& id) { return juce::File (state->library.findTrack (id)->path); }

    std::unique_ptr<PreviewBar> bar;
};

TEST_F (PreviewBarTest, LayoutGivesTheStripWhatTheLeftBlockAndTimesLeave)
{
    struct Case
    {
        // The strip ends 90 px short of the bar's right edge: 1000 - 90 = 910 = 308 + 602. At 398
        // px that end meets x 308 and the width is 0; at 300 px the strip's start has moved left
        // to 210.
        int width, closeX, stripX, stripWidth;
    };
    // At 400 px the strip has 2 px; narrower, it reaches 0 before the left block gives way.
    for (const auto& c : { Case{ 400, 364, 308, 2 }, Case{ 398, 362, 308, 0 }, Case{ 300, 264, 210, 0 }, Case{ 1000, 964, 308, 602 },
                           Case{ 10, 3, 14, 0 } })
    {
        bar->setSize (c.width, 48);
        EXPECT_EQ (bar->closeButton.getX(), c.closeX) << c.width;
        EXPECT_EQ (bar->closeButton.getY(), 13) << c.width;
        EXPECT_EQ (bar->strip.getX(), c.stripX) << c.width;
        EXPECT_EQ (bar->strip.getWidth(), c.stripWidth) << c.width;
        EXPECT_EQ (bar->strip.getY(), 9);
        EXPECT_GE (bar->strip.getWidth(), 0);
    }
}

TEST_F (PreviewBarTest, ThePlayButtonEndsAtX39AndTheCloseButtonStops)
{
    giveAudio (add ("a", "A"));
    int changes = 0;
    state->preview.onChange = [&] { ++changes; };
    state->preview.play ("a", fileOf ("a"), 0.0);
    ASSERT_TRUE (state->preview.isPlaying());
    // play has already called the hook once, so the count starts again to cover the presses alone.
    changes = 0;

    const int y = 24;
    bar->pressAt ({ 40, y });
    EXPECT_TRUE (state->preview.isPlaying()) << "x 40 is past the button";
    EXPECT_EQ (changes, 0);
    bar->pressAt ({ 39, y });
    EXPECT_FALSE (state->preview.isPlaying());
    EXPECT_EQ (changes, 1) << "the player's change hook follows";
    bar->pressAt ({ 14, y });
    EXPECT_TRUE (state->preview.isPlaying());
    bar->pressAt ({ 20, 10 });
    EXPECT_TRUE (state->preview.isPlaying()) << "above the button's 26 px";
    // The pause and the resume count one each; the two presses that missed the button add nothing.
    EXPECT_EQ (changes, 2);

    bar->closeButton.onClick();
    EXPECT_TRUE (state->preview.currentTrackId().isEmpty());
    EXPECT_FALSE (state->preview.hasSource());
    // With nothing loaded the button only tells the hook.
    bar->pressAt ({ 20, y });
    EXPECT_FALSE (state->preview.isPlaying());
}

TEST_F (PreviewBarTest, DraggingOnTheOverviewSeeksToThatFractionAndStopsAtTheEnds)
{
    auto& track = add ("a", "A");
    giveAudio (track, 10.0, 8000.0);
    state->preview.play ("a", fileOf ("a"), 0.0);
    // While paused the position moves by seeks alone, so each check below can compare it with a
    // place on the strip.
    state->preview.pause();
    const auto strip = bar->strip;
    const double length = state->preview.lengthSeconds();
    ASSERT_NEAR (length, 10.0, 0.01);

    // With the strip at x 308 and 602 px wide, the press lands at 308 + 150 = 458, and the
    // expected position is 10 * 150 / 602, about 2.49 s.
    bar->pressAt ({ strip.getX() + strip.getWidth() / 4, 20 });
    EXPECT_TRUE (bar->dragging);
    EXPECT_NEAR (state->preview.positionSeconds(), length * (strip.getWidth() / 4) / strip.getWidth(), 0.01);

    struct Case
    {
        int x;
        double fraction;
    };
    // Places beyond either end clamp to 0 or to the full length. The last case must leave the
    // position at 0, because the checks after the drag show that a move to the right edge no
    // longer seeks.
    for (const auto& c : { Case{ strip.getX() - 300, 0.0 }, Case{ strip.getRight() + 300, 1.0 },
                           Case{ strip.getX() + strip.getWidth() * 3 / 5, 0.6 }, Case{ -5000, 0.0 } })
    {
        bar->dragTo (c.x);
        EXPECT_NEAR (state->preview.positionSeconds(), c.fraction * length, 0.02) << c.x;
    }
    bar->mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0, 0, 0, 0, 0, bar.get(), bar.get(),
                                    juce::Time(), {}, juce::Time(), 1, false));
    EXPECT_FALSE (bar->dragging);
    bar->dragTo (strip.getRight());
    EXPECT_NEAR (state->preview.positionSeconds(), 0.0, 0.02) << "no seek once the press has ended";

    // A press that starts off the strip is no drag.
    bar->pressAt ({ 100, 20 });
    EXPECT_FALSE (bar->dragging);
    bar->dragTo (strip.getRight());
    EXPECT_NEAR (state->preview.positionSeconds(), 0.0, 0.02);
}

TEST_F (PreviewBarTest, SevenSecondsOfThreeMinutesReadsAndDrawsAsSuch)
{
    auto& track = add ("a", "Long One", [] (auto& t) { t.artist = "Someone"; });
    giveAudio (track, 180.0, 8000.0);
    track.duration = 0; // the transport's length is what counts
    state->preview.play ("a", fileOf ("a"), 7.0 / 180.0);
    state->preview.pause();

    EXPECT_EQ (formatTime (bar->positionSeconds()), "0:07");
    EXPECT_EQ (formatTime (bar->durationSeconds()), "3:00");

    // The play-position line sits 7/180 of the way along the strip.
    juce::Image image (juce::Image::ARGB, bar->getWidth(), bar->getHeight(), true);
    {
        juce::Graphics g (image);
        bar->paint (g);
    }
    const auto strip = bar->strip;
    // 602 * 7 / 180 is 23.4, so the line is expected at 308 + 23 = 331.
    const int expected = strip.getX() + juce::roundToInt (strip.getWidth() * 7.0 / 180.0);
    // Stays -1 when no pixel has the line's colour, which makes the check after the loop fail.
    int found = -1;
    for (int x = strip.getX(); x < strip.getRight() && found < 0; ++x)
        if (image.getPixelAt (x, strip.getCentreY()) == Theme::error)
            found = x;
    EXPECT_NEAR (found, expected, 1);

    // The button shows the play icon at 0x8C while paused and not hovered.
    EXPECT_EQ (image.getPixelAt (16, 24).getAlpha(), 0x8c);

    // Without audio: the track's duration, then the overview's length.
    state->preview.stop();
    // stop has cleared the current track id, so this duration on the record must not show up in
    // the bar.
    track.duration = 200.0;
    EXPECT_DOUBLE_EQ (bar->durationSeconds(), 0.0) << "nothing is previewed";
}

TEST_F (PreviewBarTest, NoLibraryTrackDrawsOnlyTheTopLine)
{
    giveAudio (add ("a", "A"));
    // The file is readable, so the player has a source, but no library record has this id and the
    // bar finds no track to draw.
    state->preview.play ("elsewhere", fileOf ("a"), 0.0);
    juce::Image image (juce::Image::ARGB, bar->getWidth(), bar->getHeight(), true);
    {
        juce::Graphics g (image);
        bar->paint (g);
    }
    EXPECT_GT (image.getPixelAt (500, 0).getAlpha(), 0);
    // The image starts out transparent, so any alpha above 0 below the top line is something paint
    // drew. The assertion ends the test at the first such pixel instead of reporting thousands.
    for (int y = 1; y < bar->getHeight(); ++y)
        for (int x = 0; x < 400; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
}
} // namespace
