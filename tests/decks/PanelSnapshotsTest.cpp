// The deck panels, the mixer and the waveform strip painted without a display
// over a loaded, analysed track. The pictures are written out (to
// TUNELARK_SNAPSHOTS when set) for a person to look at; the checks are the
// few facts a broken paint would lose.

#include "decks/PanelsHarness.h"

#include "decks/DeckPanel.h"
#include "decks/DeckWaveforms.h"
#include "decks/LiveDecksScreen.h"
#include "decks/MixerPanel.h"
#include "ui/Theme.h"
#include "ui/UiTestSupport.h"

using namespace deckstest;

namespace
{
juce::Image paintAt (juce::Component& c, int w, int h)
{
    c.setBounds (0, 0, w, h);
    juce::Image image (juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff101113)); // the screen behind the panels
        c.paintEntireComponent (g, true);
    }
    return image;
}

// The share of pixels in the rectangle that are near the colour.
double shareNear (const juce::Image& image, juce::Rectangle<int> r, juce::Colour colour, int tolerance = 40)
{
    int near = 0, all = 0;
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            ++all;
            if (std::abs (p.getRed() - colour.getRed()) < tolerance && std::abs (p.getGreen() - colour.getGreen()) < tolerance &&
                std::abs (p.getBlue() - colour.getBlue()) < tolerance)
                ++near;
        }
    return all > 0 ? (double) near / all : 0.0;
}
} // namespace

TEST_F (PanelsTest, DecksAndMixerPaintALoadedAnalysedTrack)
{
    auto& a = addAnalysedTrack ("a", 95.0, 124.0, "8A");
    a.title = "Night Drive (Extended Mix)";
    a.hotCues[0] = 8.0;
    a.hotCues[2] = 40.0;
    a.cuePoint = 4.0;
    auto& b = addAnalysedTrack ("b", 80.0, 122.0, "9B");
    b.title = "Morning Light";
    loadAndWait ("a", 0);
    loadAndWait ("b", 1);
    engine().decks[0]->seek (20.0);
    run();
    tick();
    shown (0).eqLow = -0.5;
    shown (1).filter = 0.4;
    // Deck A plays a 4-beat loop; deck B holds six stems, one muted, with the echo on and locked to A.
    playNow (0);
    decks->toggleLoop (0, 4);
    auto& e = *engine().decks[1];
    e.hasStems = true;
    e.stemKinds = { tunelark::StemKind::vocals, tunelark::StemKind::drums, tunelark::StemKind::bass,
                    tunelark::StemKind::guitar, tunelark::StemKind::piano, tunelark::StemKind::other };
    shown (1).stemMuted[1] = true;
    shown (1).echoOn = true;
    shown (1).syncLock = true;
    shown (1).pitch = -1.6;

    DeckPanel deckA (*decks, 0), deckB (*decks, 1);
    MixerPanel mixer (*decks);
    DeckWaveforms waves (*decks);
    for (int t = 0; t < 2; ++t)
    {
        tick();
        deckA.refresh (t * 6);
        deckB.refresh (t * 6);
        mixer.refresh (t * 6);
    }
    // What the meters and the status pill show between two ticks.
    shown (0).level = 0.7f;
    shown (1).level = 0.35f;
    mixer.refresh (12);
    shown (0).status = "Cue set at 0:04";
    shown (0).statusMs = ms;

    const auto imageA = paintAt (deckA, 650, 420);
    const auto imageB = paintAt (deckB, 650, 420);
    const auto imageM = paintAt (mixer, 260, 420);
    const auto imageW = paintAt (waves, 1180, 170);
    EXPECT_TRUE (writePng (imageA, "deck-a.png"));
    EXPECT_TRUE (writePng (imageB, "deck-b.png"));
    EXPECT_TRUE (writePng (imageM, "mixer.png"));
    EXPECT_TRUE (writePng (imageW, "waveforms.png"));

    // The badges in the deck colours, the overviews drawn, the status pill in amber.
    EXPECT_GT (shareNear (imageA, deckA.badgeArea.reduced (3), Theme::deckA), 0.5);
    EXPECT_GT (shareNear (imageB, deckB.badgeArea.reduced (3), Theme::deckB), 0.5);
    EXPECT_GT (shareNear (imageA, deckA.overviewArea, Theme::deckA, 60), 0.05);
    EXPECT_GT (shareNear (imageA, { 300, 396, 50, 10 }, juce::Colour (0xfffaa63d)), 0.5);
    EXPECT_LT (shareNear (imageB, { 300, 396, 50, 10 }, juce::Colour (0xfffaa63d)), 0.1);
    // Deck A's lit meter is green at its foot.
    const int cx = mixer.meterArea.getX() + mixer.meterArea.getWidth() / 2;
    EXPECT_GT (shareNear (imageM, { cx - 12, mixer.meterArea.getBottom() - 20, 6, 12 }, juce::Colour (0xff4cf259), 90), 0.3);
}

TEST (LiveDecksChrome, GripTogglesAndPlaceholderPaint)
{
    // One picture: the grip at rest and while dragged, the pads toggle
    // minimised and beside the strip, and the pad strip's placeholder.
    juce::Image sheet (juce::Image::ARGB, 700, 200, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff101113));
    const auto at = [&g] (juce::Component& c, juce::Rectangle<int> r)
    {
        c.setBounds (r);
        juce::Graphics::ScopedSaveState saved (g);
        g.setOrigin (r.getPosition());
        c.paintEntireComponent (g, true);
    };
    PanelGrip rest, dragged;
    dragged.dragging = true;
    at (rest, { 10, 10, 320, 12 });
    at (dragged, { 360, 10, 320, 12 });
    PadsToggle collapsed, open;
    collapsed.collapsed = true;
    at (collapsed, { 10, 40, 600, 44 });
    at (open, { 620, 40, 44, 72 });
    PadStripPlaceholder placeholder;
    at (placeholder, { 10, 100, 600, 90 });

    const auto folder = tunelark::getEnv ("TUNELARK_SNAPSHOTS");
    if (folder.isNotEmpty())
    {
        const auto file = juce::File (folder).getChildFile ("chrome.png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        EXPECT_TRUE (out.openedOk() && png.writeImageToStream (sheet, out));
    }
    // The dragged grip's handle is lighter than the resting one's.
    EXPECT_GT (sheet.getPixelAt (520, 16).getBrightness(), sheet.getPixelAt (170, 16).getBrightness() + 0.1f);
}
