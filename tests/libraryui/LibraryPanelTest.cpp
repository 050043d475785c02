// The library panel over the program's real state: its toolbar and actions
// for the selection, the empty state, the preview bar's place, and files
// dropped on it.

#include "libraryui/LibraryPanel.h"
#include "LibraryStateHarness.h"
#include "libraryui/LibraryScreen.h"
#include "support/StemServiceProbe.h"
#include "ui/Theme.h"
#include "ui/UiTestSupport.h"

using namespace testsupport;
using tunelark::StemStatus;

namespace
{
class LibraryPanelTest : public LibraryStateTest
{
protected:
    void SetUp() override
    {
        LibraryStateTest::SetUp();
        if (state == nullptr)
            return;
        panel = std::make_unique<LibraryPanel> (*state);
        LibraryScreen::setUpTrackTable (panel->table);
        panel->setSize (1000, 700);
    }
    void release() override { panel.reset(); }

    void select (const juce::StringArray& ids)
    {
        juce::SparseSet<int> set;
        for (const auto& id : ids)
            if (panel->table.rows.contains (id))
                set.addRange ({ panel->table.rows.indexOf (id), panel->table.rows.indexOf (id) + 1 });
        panel->table.table.setSelectedRows (set);
    }

    std::unique_ptr<LibraryPanel> panel;
};

TEST_F (LibraryPanelTest, TheToolbarLaysOutFromTheButtonsIdealWidths)
{
    add ("a", "A");
    add ("b", "B");
    panel->refresh();
    select ({ "a", "b" });
    ASSERT_TRUE (panel->newMixButton.isVisible() && panel->splitButton.isVisible());

    struct Case
    {
        int width, height;
    };
    for (const auto& c : { Case{ 1000, 700 }, Case{ 300, 700 }, Case{ 1000, 30 }, Case{ 27, 700 }, Case{ 0, 0 } })
    {
        panel->setSize (c.width, c.height);
        const int toolbar = juce::jmin (c.height, 48);
        const int usableRight = 14 + juce::jmax (c.width - 28, 0);
        const auto mix = panel->newMixButton.getBounds(), split = panel->splitButton.getBounds(), search = panel->searchField.getBounds();
        const int mixWidth = juce::jmin (panel->newMixButton.getIdealWidth(), usableRight - 14);
        EXPECT_EQ (mix, juce::Rectangle<int> (usableRight - mixWidth, (toolbar - 30) / 2, mixWidth, 30)) << c.width << "x" << c.height;
        EXPECT_EQ (split.getRight(), juce::jmax (mix.getX() - 10, 14)) << c.width;
        EXPECT_EQ (split.getWidth(), juce::jmin (panel->splitButton.getIdealWidth(), juce::jmax (mix.getX() - 10, 14) - 14)) << c.width;
        EXPECT_EQ (search.getX(), 14);
        EXPECT_EQ (search.getY(), (toolbar - 26) / 2);
        EXPECT_EQ (search.getRight(), juce::jmax (split.getX() - 10, 14)) << c.width;
        for (const auto& r : { mix, split, search })
        {
            EXPECT_GE (r.getX(), 0) << c.width;
            EXPECT_GE (r.getWidth(), 0) << c.width;
        }
        if (c.width < 28)
        {
            EXPECT_EQ (search.getWidth(), 0) << "under 28 px nothing is left for the search field";
        }
        EXPECT_EQ (panel->table.getY(), juce::jmin (c.height, toolbar + 1)) << c.height;
    }
}

TEST_F (LibraryPanelTest, NewMixCountsTheSelectionAndSplitStemsWhatIsLeftToSplit)
{
    SplitHold hold (state->stems);
    add ("ready", "Ready",
         [] (auto& t)
         {
             t.stemStatus = StemStatus::ready;
             t.stemCount = 4;
         });
    add ("queued", "Queued");
    add ("idle", "Idle");
    add ("other", "Other");
    panel->refresh();
    state->stems.split ({ "queued" }, 4, false);
    ASSERT_TRUE (state->stems.isSplitting ("queued"));

    EXPECT_FALSE (panel->newMixButton.isVisible()) << "nothing selected";
    EXPECT_FALSE (panel->splitButton.isVisible());

    struct Case
    {
        juce::StringArray ids;
        juce::String label;
        bool split;
    };
    for (const auto& c : { Case{ { "ready" }, "New mix from 1", false }, Case{ { "ready", "queued" }, "New mix from 2", false },
                           Case{ { "ready", "queued", "idle" }, "New mix from 3", true }, Case{ { "idle" }, "New mix from 1", true },
                           Case{ {}, {}, false } })
    {
        select (c.ids);
        EXPECT_EQ (panel->newMixButton.isVisible(), !c.ids.isEmpty()) << c.ids.joinIntoString (",");
        if (!c.ids.isEmpty())
        {
            EXPECT_EQ (panel->newMixButton.label, c.label);
        }
        EXPECT_EQ (panel->splitButton.isVisible(), c.split) << c.ids.joinIntoString (",");
    }

    // A selected track that has gone from the library counts for neither.
    select ({ "ready", "other" });
    EXPECT_TRUE (panel->splitButton.isVisible());
    state->library.tracks.pop_back();
    panel->selectionChanged();
    EXPECT_FALSE (panel->splitButton.isVisible());

    // The button queues what it offers, with the service's own count.
    select ({ "ready", "idle" });
    panel->splitButton.onClick();
    EXPECT_TRUE (state->stems.isSplitting ("idle"));
    EXPECT_EQ (state->stems.stemCountFor ("idle"), state->stems.stemCount());
    EXPECT_FALSE (state->stems.isSplitting ("ready"));
    state->stems.cancel ({ "queued", "idle" });
    hold.release();
}

TEST_F (LibraryPanelTest, NewMixIsNamedAfterTheStoredMixesAndOpensTheMixEditor)
{
    add ("a", "A", [] (auto& t) { t.bpm = 124.0; });
    add ("b", "B", [] (auto& t) { t.bpm = 126.0; });
    for (int i = 0; i < 4; ++i)
        state->library.createMix ("Earlier " + juce::String (i), {});
    panel->refresh();
    select ({ "a", "b" });
    panel->newMixButton.onClick();

    ASSERT_EQ (state->library.mixes.size(), 5u);
    const auto& mix = state->library.mixes.back();
    EXPECT_EQ (mix.name, "Mix 5");
    EXPECT_EQ (mix.entries.size(), 2u);
    EXPECT_EQ (state->openMixId, mix.id);
    EXPECT_EQ (state->screen, 1) << "the Mix editor";

    // From the table's menu, and empty from the sidebar's button.
    panel->table.onNewMix ({ "b" });
    EXPECT_EQ (state->library.mixes.back().name, "Mix 6");
    panel->createMix ({});
    EXPECT_EQ (state->library.mixes.back().name, "Mix 7");
    EXPECT_TRUE (state->library.mixes.back().entries.empty());
}

TEST_F (LibraryPanelTest, TheEmptyStateAndTheTableSwapOnTheNextChangeMessage)
{
    auto screen = std::make_unique<LibraryScreen> (*state);
    screen->setSize (1440, 900);
    auto& p = screen->panel;
    EXPECT_TRUE (p.emptyLibrary.isVisible());
    EXPECT_FALSE (p.table.isVisible());
    const auto importButton = p.emptyLibrary.importButton.getBounds();
    const int w = p.emptyLibrary.importButton.getIdealWidth();
    EXPECT_EQ (importButton, juce::Rectangle<int> (p.emptyLibrary.getWidth() / 2 - w / 2, p.emptyLibrary.getHeight() / 2 + 64, w, 32));
    EXPECT_EQ (p.emptyLibrary.getBounds(), p.table.getBounds());

    add ("a", "A");
    EXPECT_TRUE (p.emptyLibrary.isVisible()) << "not before the library says so";
    state->library.sendChangeMessage();
    ASSERT_TRUE (pumpUntil ([&] { return p.table.isVisible(); }, 2000));
    EXPECT_FALSE (p.emptyLibrary.isVisible());
    EXPECT_EQ (p.table.rows.size(), 1);

    state->library.tracks.clear();
    state->library.sendChangeMessage();
    ASSERT_TRUE (pumpUntil ([&] { return p.emptyLibrary.isVisible(); }, 2000));
    EXPECT_FALSE (p.table.isVisible());
    screen.reset();
}

TEST_F (LibraryPanelTest, ThePreviewBarShowsOnlyForALibraryTrack)
{
    giveAudio (add ("a", "A"));
    const auto file = juce::File (state->library.findTrack ("a")->path);
    panel->refresh();
    struct Case
    {
        juce::String id;
        bool shown;
    };
    for (const auto& c : { Case{ {}, false }, Case{ "not-in-library", false }, Case{ "a", true } })
    {
        if (c.id.isEmpty())
            state->preview.stop();
        else
            state->preview.play (c.id, file, 0.0);
        panel->updatePreviewBar();
        EXPECT_EQ (panel->previewBar.isVisible(), c.shown) << c.id;
        const int bottom = c.shown ? 700 - 48 - 12 : 700 - 12;
        EXPECT_EQ (panel->table.getBottom(), bottom) << c.id;
        if (c.shown)
        {
            EXPECT_EQ (panel->previewBar.getBounds(), juce::Rectangle<int> (0, 652, 1000, 48));
        }
    }
    state->preview.stop();
    panel->updatePreviewBar();
    EXPECT_FALSE (panel->previewBar.isVisible());
}

TEST_F (LibraryPanelTest, ADropReachesTheImportWholeAndInOrder)
{
    // Two files, a damaged one, and a folder whose link leads back into itself.
    const auto sine = makeSines (44100.0, 22050, { 440.0 });
    ASSERT_TRUE (writeWav (temp.file ("b.wav"), sine, 44100.0));
    ASSERT_TRUE (writeWav (temp.file ("a.wav"), sine, 44100.0));
    temp.file ("broken.wav").replaceWithText ("RIFF and nothing a decoder wants");
    const auto folder = temp.file ("folder");
    folder.createDirectory();
    ASSERT_TRUE (writeWav (folder.getChildFile ("c.wav"), sine, 44100.0));
    ASSERT_TRUE (folder.createSymbolicLink (folder.getChildFile ("loop"), true));

    add ("kept", "Kept before");
    panel->refresh();
    panel->fileDragEnter ({}, 10, 10);
    EXPECT_TRUE (panel->fileDragOver);
    EXPECT_TRUE (panel->isInterestedInFileDrag ({ "/anything.txt" }));
    panel->filesDropped ({ temp.file ("b.wav").getFullPathName(), temp.file ("broken.wav").getFullPathName(),
                           temp.file ("a.wav").getFullPathName(), folder.getFullPathName(), "relative/not-a-path.wav" },
                         10, 10);
    EXPECT_FALSE (panel->fileDragOver);
    // The folder is walked on a thread of its own.
    ASSERT_TRUE (pumpUntil ([&] { return !state->library.importing(); }, 20000));

    juce::StringArray names;
    for (const auto& t : state->library.tracks)
        names.add (juce::File (t.path).getFileName());
    EXPECT_EQ (names.joinIntoString (","), ",b.wav,broken.wav,a.wav,c.wav") << "the folder walked once, the track before kept";

    // The damaged file stays a track that says it can't be read.
    ASSERT_TRUE (pumpUntil ([&] { return state->library.analysesRunning == 0; }, 30000));
    const auto* broken = &state->library.tracks[2];
    EXPECT_EQ (broken->analysis, tunelark::AnalysisState::failed);
    EXPECT_NE (state->library.findTrack ("kept"), nullptr);
}
// The table's rows put down from their pictures sit over the panel as rows
// painted as always do: over its edge and rounded corners, which the
// pictures leave to a fresh paint, exactly, and elsewhere but for the
// renderer's rounding of shape edges at each place a row sits.
// The toolbar's band is put down from a picture: whole or through a part
// of it (the search field laid out again), at whole-number scales, it must
// be what drawing the panel whole gives, and the picture is drawn again only
// for a new size (the edge's shade runs down the panel's height) or scale.
TEST_F (LibraryPanelTest, TheToolbarsBandFromItsPictureIsThePanelDrawnWhole)
{
    panel->refresh(); // an empty library: no rows over the panel's body
    const auto paintAt = [this] (int scale, const juce::RectangleList<int>& clip, bool drawnDirectly)
    {
        juce::Image image (juce::Image::ARGB, panel->getWidth() * scale, panel->getHeight() * scale, true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale ((float) scale));
        g.fillAll (juce::Colours::magenta);
        if (g.reduceClipRegion (clip))
        {
            g.fillAll (Theme::bg);
            if (drawnDirectly)
            {
                Theme::drawPanel (g, panel->getLocalBounds().toFloat(), 22.0f);
                g.setColour (juce::Colour (0x1affffff));
                g.fillRect (0, 48, panel->getWidth(), 1);
            }
            else
            {
                panel->paint (g);
            }
        }
        return image;
    };
    struct Case
    {
        int width, height, scale;
    };
    for (const auto& c : { Case{ 1000, 500, 1 }, Case{ 1000, 500, 2 }, Case{ 1000, 180, 2 }, Case{ 641, 180, 1 }, Case{ 641, 700, 3 } })
    {
        panel->setSize (c.width, c.height);
        const auto band = panel->toolbarBand();
        ASSERT_FALSE (band.isEmpty());
        const juce::RectangleList<int> whole (panel->getLocalBounds());
        const auto drawn = paintAt (c.scale, whole, true);
        const int before = panel->toolbarPicturesDrawn;
        // The whole panel, then only where the search field lies (its right
        // edge inside the band), then across the band's left end.
        for (const auto& clip : { whole, juce::RectangleList<int> ({ 14, 9, c.width / 2, 26 }),
                                  juce::RectangleList<int> ({ 0, 0, 60, 60 }) })
        {
            const auto put = paintAt (c.scale, clip, false);
            const auto inside = clip.getBounds().getIntersection (band) * c.scale;
            int differing = 0;
            for (int y = inside.getY(); y < inside.getBottom(); ++y)
                for (int x = inside.getX(); x < inside.getRight(); ++x)
                    differing += put.getPixelAt (x, y) != drawn.getPixelAt (x, y);
            EXPECT_EQ (differing, 0) << c.width << "x" << c.height << " at " << c.scale << "x, through " << clip.getBounds().toString();
        }
        const auto wholePut = paintAt (c.scale, whole, false);
        int differing = 0;
        for (int y = 0; y < drawn.getHeight(); ++y)
            for (int x = 0; x < drawn.getWidth(); ++x)
                differing += wholePut.getPixelAt (x, y) != drawn.getPixelAt (x, y);
        EXPECT_EQ (differing, 0) << c.width << "x" << c.height << " at " << c.scale << "x: the whole panel";
        EXPECT_EQ (panel->toolbarPicturesDrawn - before, 1) << "one picture for each size and scale";
    }
}

TEST_F (LibraryPanelTest, RowPicturesLeaveThePanelsEdgeAndCornersAsTheyWere)
{
    for (int i = 0; i < 40; ++i)
        add ("t" + juce::String (i), "Track " + juce::String (i),
             [i] (auto& t)
             {
                 t.artist = "Artist " + juce::String (i % 5);
                 t.bpm = 120.0 + i;
                 t.key = juce::String (1 + i % 12) + (i % 2 ? "A" : "B");
                 t.duration = 200 + i;
                 t.stemStatus = i % 3 == 0 ? StemStatus::ready : StemStatus::notSplit;
                 t.stemCount = 4;
             });
    panel->refresh();
    select ({ "t0", "t5", "t6" });

    const auto paint = [this] (bool pictures)
    {
        panel->table.reuseRowPictures = pictures;
        juce::Image image (juce::Image::ARGB, panel->getWidth(), panel->getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (Theme::bg);
        panel->paintEntireComponent (g, false);
        return image;
    };
    const auto table = panel->table.getBounds();
    // The panel's edge columns beside the table and the table's foot in its rounding corners.
    juce::RectangleList<int> edges;
    edges.add (table.withWidth (3));
    edges.add (table.withLeft (table.getRight() - 3));
    for (const int x : { table.getX(), table.getRight() - 24 })
        edges.add ({ x, table.getBottom() - 12, 24, 12 });
    auto* viewport = panel->table.table.getViewport();
    for (const int top : { 0, 17, 3 * TrackTable::rowHeight, 40 * TrackTable::rowHeight })
    {
        viewport->setViewPosition (0, top);
        paint (true);
        const int made = panel->table.rowPicturesPainted;
        const auto pictured = paint (true);
        EXPECT_EQ (panel->table.rowPicturesPainted, made) << "the second paint puts every row down from its picture";
        EXPECT_GT (panel->table.rowPicturesKept(), 0);
        const auto always = paint (false);
        int edgePixels = 0, otherPixels = 0;
        for (int y = 0; y < always.getHeight(); ++y)
            for (int x = 0; x < always.getWidth(); ++x)
                if (pictured.getPixelAt (x, y) != always.getPixelAt (x, y))
                    ++(edges.containsPoint ({ x, y }) ? edgePixels : otherPixels);
        EXPECT_EQ (edgePixels, 0) << "at " << top;
        EXPECT_LE (otherPixels, always.getWidth() * always.getHeight() / 5000) << "at " << top;
    }
}

// Scrolling repaints only the rows' part of the view (not the header, what
// lies under the scroll bar beyond its thumb, or the margin left of the
// rows): painting just what it asked for over the last frame must give
// what painting the whole panel does.
TEST_F (LibraryPanelTest, AScrollAsksToRepaintAllThatItChanges)
{
    for (int i = 0; i < 60; ++i)
        add ("t" + juce::String (i), "Track " + juce::String (i),
             [i] (auto& t)
             {
                 t.artist = "Artist " + juce::String (i % 5);
                 t.bpm = 120.0 + i;
                 t.stemStatus = i % 3 == 0 ? StemStatus::ready : StemStatus::notSplit;
             });
    panel->refresh();
    select ({ "t1", "t9", "t30" });

    auto& log = uitest::attachRepaintLog (*panel); // the panel keeps it
    // Painted as a window paints: over the window's colour, within the area given.
    const auto paintWithin = [this] (juce::Image& image, const juce::RectangleList<int>& area)
    {
        juce::Graphics g (image);
        if (!g.reduceClipRegion (area))
            return;
        g.fillAll (Theme::bg);
        panel->paintEntireComponent (g, false);
    };
    juce::Image shown (juce::Image::ARGB, panel->getWidth(), panel->getHeight(), true);
    paintWithin (shown, juce::RectangleList<int> (panel->getLocalBounds()));

    auto* viewport = panel->table.table.getViewport();
    for (const int top : { 3 * TrackTable::rowHeight, 17, 17 + 5 * TrackTable::rowHeight, 40 * TrackTable::rowHeight, 0 })
    {
        pumpFor (20);
        log.clear();
        viewport->setViewPosition (0, top);
        pumpFor (20);
        auto dirty = log.areas;
        dirty.clipTo (panel->getLocalBounds());
        EXPECT_FALSE (dirty.containsRectangle (panel->getLocalBounds())) << "at " << top << ": the scroll repaints part of the panel";
        paintWithin (shown, dirty);
        juce::Image whole (juce::Image::ARGB, panel->getWidth(), panel->getHeight(), true);
        paintWithin (whole, juce::RectangleList<int> (panel->getLocalBounds()));
        // The panel's corners round their pixels by the clip they are drawn
        // through, by a level at most; what moved is unlike by more.
        int differing = 0;
        juce::String first;
        for (int y = 0; y < whole.getHeight(); ++y)
            for (int x = 0; x < whole.getWidth(); ++x)
            {
                const auto a = whole.getPixelAt (x, y), b = shown.getPixelAt (x, y);
                const int most = juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                             std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()));
                if (most > 1 && differing++ == 0)
                    first = juce::String (x) + "," + juce::String (y);
            }
        EXPECT_EQ (differing, 0) << "at " << top << ", first at " << first;
        shown = whole;
    }
    panel->setCachedComponentImage (nullptr);
}
} // namespace
