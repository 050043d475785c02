/*
 * Builds a real top bar over an AppState with its own data folder, sizes it as its owner would,
 * and compares positions, tooltips, visibility and painted pixels with expected values. Layout
 * runs when the size changes, so a test that changes only the badge calls resized() itself or sets
 * a new size afterwards. Broadcast states are published straight into a session that is never
 * started, and the pill picks them up on refresh() or on its timer. The update tests answer from
 * local HTTP servers, with addresses passed through environment variables set before the bar is
 * made.
 */
#include "app/TopBar.h"
#include "app/Analytics.h"
#include "app/AppState.h"
#include "app/RecordingHttpServer.h"
#include "app/SettingsStore.h"
#include "app/UpdateChecker.h"
#include "broadcast/Controller.h"
#include "support/TestSupport.h"
#include "ui/LayoutCheck.h"
#include "ui/Theme.h"
#include "ui/TunelarkLookAndFeel.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace testsupport;

namespace
{
// In tab order: the index here is the index in bar.tabs, and each caption is also the tooltip
// expected once its tab is compact.
const char* const captions[]{ "Library", "Mix Editor", "Live Decks", "Pads", "Groove" };

// A tab's width with its caption, from the caption's real width in the tab font.
int fullTabWidth (const juce::String& caption)
{
    // The cast drops the fraction: a caption 70.8 wide gives 136.8 and so a tab of 136. Tests
    // compare for equality, so rounding differently here would put them one pixel out.
    return (int) (Theme::font (15.0f, 2).getStringWidthFloat (caption) + 66.0f);
}

int fullTabsTotal()
{
    // Five tabs have four gaps of 6 between them, which makes the 24.
    int total = 24;
    for (auto* caption : captions)
        total += fullTabWidth (caption);
    return total;
}

// True only when every tab matches, so passing false asks that none is compact; a mixed row fails
// either way.
bool allCompact (const TopBar& bar, bool compact)
{
    for (const auto& tab : bar.tabs)
        if (tab->compact != compact)
            return false;
    return true;
}

// The tabs lie side by side, 6 apart, in their order.
void expectTabRow (const TopBar& bar, const juce::String& label)
{
    // On a bar too narrow for tabs the first one has no width, and the spacing rule is not applied
    // there.
    if (bar.tabs[0]->getWidth() == 0)
        return;
    for (size_t i = 1; i < bar.tabs.size(); ++i)
        EXPECT_EQ (bar.tabs[i]->getX(), bar.tabs[i - 1]->getRight() + 6) << label << " tab " << i;
}

// A broadcast whose session says it is in this state, for the pill to find.
struct Broadcast
{
    void set (int state, double elapsed = 0, int health = 0)
    {
        // The session is made on the first call and reused after that, so later calls change the
        // state of the same session, as in a running broadcast.
        if (controller.session == nullptr)
            controller.session = std::make_unique<broadcast::BroadcastSession>();
        // A fresh Status each time: fields not set here return to their defaults rather than
        // carrying over from the previous call.
        broadcast::BroadcastSession::Status status;
        status.state = state;
        status.elapsed = elapsed;
        status.health = health;
        controller.session->publish (status);
    }
    broadcast::Controller controller;
};

// PNGs of what the bar looks like go to TUNELARK_TEST_PNG_DIR when it is set.
void keepPicture (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("TUNELARK_TEST_PNG_DIR", {});
    if (folder.isEmpty())
        return;
    const auto file = juce::File (folder).getChildFile (name);
    // A JUCE FileOutputStream starts at the end of an existing file, so without the delete a
    // second run would append its PNG to the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// The bar on the backdrop's colour at twice the pixel density, as a user's screen shows it.
juce::Image picture (TopBar& bar)
{
    // The image has a margin of 18 at the sides and 16 above and below. The scale is added before
    // the origin moves, so the origin counts in unscaled units: a point (x, y) of the bar lands on
    // pixel (2 * (18 + x), 2 * (16 + y)). For a 1404 by 56 bar the image is 2880 by 176. The
    // colour checks below rely on this mapping.
    const float scale = 2.0f;
    juce::Image image (juce::Image::ARGB, (bar.getWidth() + 36) * 2, (bar.getHeight() + 32) * 2, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.fillAll (Theme::bg);
    g.setOrigin (18, 16);
    bar.paintEntireComponent (g, true);
    return image;
}

// The area is in image pixels, already doubled, not in the bar's own coordinates. Its right and
// bottom edges are left out.
int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& wanted)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += wanted (image.getPixelAt (x, y)) ? 1 : 0;
    return n;
}
} // namespace

// Sweeps the bar's width in four set-ups and works out the room for the tabs from the neighbouring
// pieces. The full tabs must appear exactly when that room reaches their total width.
TEST (TopBar, AllTabsTurnCompactTogetherOnceTheirCaptionsNoLongerFit)
{
    ScopedDataFolder data;
    AppState state;
    TopBar bar (state);
    Broadcast live;
    const int total = fullTabsTotal();

    // Plain, with an update badge, while live, and both.
    for (int variant = 0; variant < 4; ++variant)
    {
        // Bit 0 of the variant is the update badge and bit 1 the live broadcast: 0 is plain, 1
        // badge, 2 live, 3 both.
        if ((variant & 1) != 0)
            bar.versionLabel.latestVersion = "0.3.0";
        else
            bar.versionLabel.latestVersion.reset();
        live.set ((variant & 2) != 0 ? 2 : 0);
        bar.livePill.refresh();

        bool sawFull = false, sawCompact = false, sawNamesWithoutCaptions = false;
        // Starts below the lowest rank, so the first width of each variant passes whatever it
        // shows. It is reset per variant because the sweep goes back to the narrowest bar.
        int lastRank = -1;
        for (int w = 500; w <= 2400; w += 3)
        {
            // The width differs from the previous one at every step, also when a new variant falls
            // from 2399 back to 500, so this lays the bar out again with the badge and pill just
            // set.
            bar.setBounds (0, 0, w, 56);
            const auto label = "variant " + juce::String (variant) + " width " + juce::String (w);
            if ((variant & 2) != 0)
            {
                EXPECT_TRUE (bar.livePill.isVisible() && bar.livePill.getRight() + 10 == bar.settings.getX()) << label;
            }
            // The tabs may use what lies between the version label and the leftmost piece at the
            // right, 12 clear of both. That piece is the pill when it shows, otherwise the
            // settings button.
            const int left = bar.versionLabel.getRight() + 12;
            const int right = (bar.livePill.isVisible() ? bar.livePill.getX() : bar.settings.getX()) - 12;
            const bool compact = bar.tabs[0]->compact;
            ASSERT_TRUE (allCompact (bar, compact)) << label << ": never one at a time";
            for (size_t i = 0; i < 5; ++i)
                EXPECT_EQ (bar.tabs[i]->getTooltip(), compact ? juce::String (captions[i]) : juce::String()) << label;
            expectTabRow (bar, label);

            if (!compact)
            {
                sawFull = true;
                // Together with the opposite check in the compact branch this fixes the switch to
                // the pixel: with a total of 600, room of 600 must show captions and room of 599
                // must not.
                EXPECT_GE (right - left, total) << label;
                for (size_t i = 0; i < 5; ++i)
                    EXPECT_EQ (bar.tabs[i]->getWidth(), fullTabWidth (captions[i])) << label;
                // Centred on the bar unless the pieces at the right push them
                // left, and never left of the version label's limit.
                EXPECT_EQ (bar.tabs[0]->getX(), juce::jmax (left, juce::jmin (w / 2 - total / 2, right - total))) << label;
                // Say w is 1200, the total 600, left 190 and right 800: centring asks for 300, the
                // right-hand limit allows 200, and 200 is still right of 190, so the row starts at
                // 200.
                EXPECT_GE (bar.tabs[0]->getX(), left) << label;
            }
            else
            {
                sawCompact = true;
                EXPECT_LT (right - left, total) << label;
                // Inside this branch the name means whether Import still shows its caption, and
                // hides the array of tab names.
                const bool captions = bar.importButton.label.isNotEmpty();
                for (const auto& tab : bar.tabs)
                    EXPECT_EQ (tab->getWidth(), bar.tabs[0]->getWidth()) << label;
                // While the action buttons keep their captions, compact tabs have their whole 52.
                // Only when those captions are gone may the tabs be narrower, though still all
                // equally wide.
                if (captions)
                    EXPECT_EQ (bar.tabs[0]->getWidth(), 52) << label;
                else
                    EXPECT_TRUE (bar.exportButton.label.isEmpty() && bar.broadcastButton.label.isEmpty()) << label;
                EXPECT_GE (bar.tabs[0]->getX(), left) << label;
            }
            // Never under the buttons at the right.
            EXPECT_LE (bar.tabs[4]->getRight(), juce::jmax (left, right)) << label;
            // Widening only ever gives back: the action buttons' captions go
            // before the screens' names, and come back after them.
            const bool buttonCaptions = bar.importButton.label.isNotEmpty();
            // Tab names count 2 and button captions 1, giving 0 for neither, 2 for names alone and
            // 3 for both. Names weigh more, so losing them while button captions return would go
            // from 2 to 1 and fail the check that the rank never drops.
            const int rank = (compact ? 0 : 2) + (buttonCaptions ? 1 : 0);
            EXPECT_GE (rank, lastRank) << label;
            lastRank = rank;
            sawNamesWithoutCaptions = sawNamesWithoutCaptions || rank == 2;
        }
        // The checks above depend on which layout is showing. A bar that never switched would pass
        // them, so each variant must have gone through all three.
        EXPECT_TRUE (sawFull && sawCompact && sawNamesWithoutCaptions);
    }
    // The last variant left both the badge and the pill on; they would take room from the tabs in
    // the fixed-width checks below.
    bar.versionLabel.latestVersion.reset();
    live.set (0);
    bar.livePill.refresh();

    // A laptop's 1280-wide window (the bar 18 in from each side) keeps the
    // screens' names; the action buttons keep their icons and tooltips.
    bar.setBounds (0, 0, 1280 - 36, 56);
    // At 1244 wide, with neither badge nor pill.
    EXPECT_TRUE (allCompact (bar, false));
    for (auto* chrome : { &bar.importButton, &bar.exportButton, &bar.broadcastButton })
        EXPECT_TRUE (chrome->getTooltip().isNotEmpty() && chrome->icon.has_value());

    // Wide enough: exactly centred.
    bar.setBounds (0, 0, 2400, 56);
    EXPECT_EQ (bar.tabs[0]->getX(), 1200 - total / 2);
    // Also confirms the total itself: five measured widths and four gaps end exactly where the
    // last tab does.
    EXPECT_EQ (bar.tabs[4]->getRight(), bar.tabs[0]->getX() + total);
}

// Follows the chain from the right edge inwards, each piece placed against its neighbour, so a
// wrong gap shows at the piece where it occurs.
TEST (TopBar, RightHandPiecesStandInTheirOrderFromRealTextWidths)
{
    ScopedDataFolder data;
    AppState state;
    TopBar bar (state);
    bar.setBounds (0, 0, 1404, 56);

    // The button starts at 1358, 16 in from the right edge; 13 above and below centres its 30 in
    // the bar's 56.
    EXPECT_EQ (bar.collapseButton.getBounds(), juce::Rectangle<int> (1404 - 16 - 30, 13, 30, 30));
    EXPECT_EQ (bar.exportButton.getRight(), bar.collapseButton.getX() - 10);
    EXPECT_EQ (bar.broadcastButton.getRight(), bar.exportButton.getX() - 10);
    EXPECT_EQ (bar.importButton.getRight(), bar.broadcastButton.getX() - 10);
    EXPECT_EQ (bar.help.getRight(), bar.importButton.getX() - 10);
    EXPECT_EQ (bar.settings.getRight(), bar.help.getX() - 6);
    for (auto* chrome : { &bar.importButton, &bar.exportButton, &bar.broadcastButton })
    {
        EXPECT_EQ (chrome->getWidth(), chrome->getIdealWidth()) << chrome->label;
        // Taking the width out leaves only position and height to compare, since the width depends
        // on the caption. A height of 34 at y 11 is centred in 56.
        EXPECT_EQ (chrome->getBounds().withWidth (0), juce::Rectangle<int> (chrome->getX(), 11, 0, 34)) << chrome->label;
        EXPECT_FALSE (chrome->caps);
        EXPECT_EQ (chrome->textHeight, 14.0f);
    }
    // Wider captions make wider buttons.
    EXPECT_GT (bar.broadcastButton.getWidth(), bar.importButton.getWidth());

    // Rounded up, so a fraction of a pixel in the name's text still counts as a whole one. The
    // label starts 80 beyond that width and is 46 wide without a badge.
    const int nameWidth = (int) std::ceil (Theme::font (24.0f, 5, true).getStringWidthFloat ("Brindlemix"));
    EXPECT_EQ (bar.versionLabel.getBounds(), juce::Rectangle<int> (nameWidth + 80, 22, 46, 20));

    // Too narrow for anything: pieces shrink to what is left and the tabs start at the left limit.
    bar.setBounds (0, 0, 200, 56);
    EXPECT_TRUE (allCompact (bar, true));
    EXPECT_EQ (bar.tabs[0]->getX(), bar.versionLabel.getRight() + 12);
    EXPECT_EQ (bar.help.getWidth(), 0);
    EXPECT_EQ (bar.settings.getWidth(), 0);
    // Equal positions are allowed, because pieces squeezed to nothing may share the same spot.
    EXPECT_LE (bar.importButton.getX(), bar.broadcastButton.getX());
}

// Finds the exact width at which captions first fit, then lets the badge take room away, so the
// loss must show at once.
TEST (TopBar, TheVersionBadgeWidensTheLabelAndMovesTheTabArea)
{
    ScopedDataFolder data;
    AppState state;
    TopBar bar (state);

    // The narrowest bar that still shows the full captions.
    int w = 800;
    // Steps by one pixel, so that one pixel less would already be compact. A coarser step could
    // leave spare room that hides part of the badge's width.
    for (; w < 3000; ++w)
    {
        bar.setBounds (0, 0, w, 56);
        if (!bar.tabs[0]->compact)
            break;
    }
    const auto plain = bar.versionLabel.getBounds();
    EXPECT_EQ (plain.getWidth(), 46);

    bar.versionLabel.latestVersion = "0.3.0";
    // Setting the version changes no bounds, and setting the same size again would not lay out, so
    // the layout is called directly.
    bar.resized();
    EXPECT_EQ (bar.versionLabel.getBounds(), plain.withWidth (146));
    EXPECT_TRUE (allCompact (bar, true)) << "the badge's 100 pixels came out of the tab area at " << w;
    EXPECT_GE (bar.tabs[0]->getX(), bar.versionLabel.getRight() + 12);

    // 100 wider, the captions are back.
    bar.setBounds (0, 0, w + 100, 56);
    // The label grew from 46 to 146. A bar wider by the same 100 gives the tabs back exactly the
    // room they had.
    EXPECT_TRUE (allCompact (bar, false));
}

TEST (TopBar, ComesUpCollapsedFromTheSettingAndTogglesIt)
{
    ScopedDataFolder data;
    AppState state;
    // Stored before the bar is made, since the bar takes its first state from the setting.
    state.settings().setValue ("ui.topBarCollapsed", true);
    TopBar bar (state);
    int relayouts = 0;
    bar.onCollapseChanged = [&] { ++relayouts; };
    bar.setBounds (0, 0, 1404, 36);

    EXPECT_TRUE (bar.collapseButton.collapsed);
    EXPECT_EQ (bar.collapseButton.getTooltip(), "Show the full top bar");
    // The title stays with Minimise even here, where the tooltip already offers the full bar.
    EXPECT_EQ (bar.collapseButton.getTitle(), "Minimise the top bar");
    for (juce::Component* hidden : std::initializer_list<juce::Component*>{ &bar.versionLabel, &bar.help, &bar.settings, &bar.importButton,
                                                                            &bar.exportButton, &bar.broadcastButton, &bar.livePill })
        EXPECT_FALSE (hidden->isVisible()) << hidden->getTitle();
    EXPECT_TRUE (bar.collapseButton.isVisible());
    // 10 in from the right puts it at 1364, and 26 high at y 5 is centred in the slim bar's 36.
    EXPECT_EQ (bar.collapseButton.getBounds(), juce::Rectangle<int> (1404 - 10 - 30, 5, 30, 26));
    EXPECT_TRUE (allCompact (bar, true));
    // Five tabs of 52 and four gaps of 6 make 284. Half of that, 142, left of the middle at 702
    // starts the row at 560.
    EXPECT_EQ (bar.tabs[0]->getBounds(), juce::Rectangle<int> (702 - 142, 4, 52, 28));
    expectTabRow (bar, "collapsed");

    // Expanding: remembered at once, the owner lays out again, everything returns.
    bar.collapseButton.onClick();
    EXPECT_FALSE (bar.collapseButton.collapsed);
    // The bar only reports the change; its owner sets the new height. The test plays the owner
    // with the setBounds below.
    EXPECT_EQ (relayouts, 1);
    // The fallback is true, so a setting that had merely been removed would fail here instead of
    // passing for expanded.
    EXPECT_FALSE (state.settings().getBoolValue ("ui.topBarCollapsed", true));
    EXPECT_EQ (bar.collapseButton.getTooltip(), "Minimise the top bar");
    bar.setBounds (0, 0, 1404, 56);
    // The pill is not in this list: nothing is being broadcast, so it stays hidden in the expanded
    // bar too.
    for (juce::Component* shown : std::initializer_list<juce::Component*>{ &bar.versionLabel, &bar.help, &bar.settings, &bar.importButton,
                                                                           &bar.exportButton, &bar.broadcastButton })
        EXPECT_TRUE (shown->isVisible()) << shown->getTitle();

    state.settings().saveIfNeeded();
    TopBar again (state);
    EXPECT_FALSE (again.collapseButton.collapsed);
}

// Walks one broadcast through connecting, running, collapsed and ended, and checks at each step
// what moves into the room that the pill or the button leaves.
TEST (TopBar, TheLivePillTakesTheBroadcastButtonsPlaceWhileLive)
{
    ScopedDataFolder data;
    AppState state;
    TopBar bar (state);
    bar.setBounds (0, 0, 1404, 56);
    Broadcast live;

    live.set (1);
    bar.livePill.refresh();
    ASSERT_TRUE (bar.livePill.isVisible()) << "connecting counts as live";
    EXPECT_FALSE (bar.broadcastButton.isVisible());
    // A hidden Broadcast button must not keep its place, or there would be a hole between Import
    // and Export.
    EXPECT_EQ (bar.importButton.getRight(), bar.exportButton.getX() - 10) << "Import follows Export after a single gap";
    const int pillWidth = 190;
    EXPECT_EQ (bar.livePill.getBounds(), juce::Rectangle<int> (bar.settings.getX() - 10 - pillWidth, 10, pillWidth, 36));
    EXPECT_GE (bar.livePill.getX(), bar.tabs[4]->getRight() + 12);

    // Every state's text is drawn whole at that width (the tooltip taken away,
    // so a cut text isn't excused by it), however long the set has run.
    for (int lost = 0; lost <= 4; ++lost)
        for (const auto& [state, elapsed] : { std::pair{ 1, 0.0 }, { 2, 36000.0 }, { 3, 50.0 } })
        {
            // Written into the pill's own copy, not the session, so texts can be tried without
            // publishing. Five loss values with three states make 15 texts; 36000 seconds is a
            // ten-hour set.
            bar.livePill.status.state = state;
            bar.livePill.status.lost = lost;
            bar.livePill.status.elapsed = elapsed;
            bar.livePill.setTooltip ({});
            const auto check = uitest::checkLayout (bar.livePill);
            EXPECT_TRUE (check.faults.isEmpty()) << broadcast::LivePill::textFor (bar.livePill.status) << "\n" << check.report();
        }

    // Publishing and refreshing replaces the values written by hand above with the session's.
    live.set (2, 125.0);
    bar.livePill.refresh();
    EXPECT_EQ (bar.livePill.status.state, 2);
    EXPECT_EQ (bar.livePill.status.elapsed, 125.0);

    // Collapsed, the pill stays, as wide, 8 left of the collapse button.
    bar.collapseButton.onClick();
    bar.setBounds (0, 0, 1404, 36);
    EXPECT_TRUE (bar.livePill.isVisible());
    // The collapse button stands at 1364 here, so the pill starts at 1364 - 8 - 190 = 1166. Only
    // its height shrinks, from 36 to 26.
    EXPECT_EQ (bar.livePill.getBounds(), juce::Rectangle<int> (bar.collapseButton.getX() - 8 - pillWidth, 5, pillWidth, 26));
    bar.collapseButton.onClick();
    bar.setBounds (0, 0, 1404, 56);

    // The broadcast ends: the pill goes and the button comes back in its place.
    live.set (4, 130.0);
    bar.livePill.refresh();
    EXPECT_FALSE (bar.livePill.isVisible());
    EXPECT_TRUE (bar.broadcastButton.isVisible());
    EXPECT_EQ (bar.importButton.getRight(), bar.broadcastButton.getX() - 10);

    // The pill looks on its own every 250 ms.
    live.set (3, 131.0);
    // No refresh() this time: pumping messages lets the pill's timer run, and two seconds leave
    // room for about eight of its periods.
    EXPECT_TRUE (pumpUntil ([&] { return bar.livePill.isVisible(); }, 2000));
    EXPECT_FALSE (bar.broadcastButton.isVisible());
}

TEST (TopBar, MarksTheScreensTabAndPointsHelpAtItsPage)
{
    ScopedDataFolder data;
    AppState state;
    TopBar bar (state);
    // The find-music flag changes the page only on screen 0; the row for screen 2 sets it and
    // still expects live-decks. Screens 7 and -1 have no tab, so they fall back to the general
    // page and no tab may be marked.
    const struct
    {
        int screen;
        bool findMusic;
        const char* page;
    } cases[]{ { 0, false, "library" }, { 0, true, "find-music" }, { 1, false, "mix-editor" },      { 2, true, "live-decks" },
               { 3, false, "pads" },    { 4, false, "groove" },    { 7, false, "getting-started" }, { -1, false, "getting-started" } };
    for (const auto& c : cases)
    {
        state.screen = c.screen;
        state.findMusicSelected = c.findMusic;
        bar.updateHelpTarget();
        EXPECT_EQ (bar.helpPath(), c.page) << c.screen;
        EXPECT_EQ (bar.help.helpUrl(), Theme::siteUrl + "/" + c.page);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (bar.tabs[(size_t) i]->selected, i == c.screen) << c.screen;
    }
    EXPECT_EQ (bar.help.getTooltip(), "Open help for this screen on brindlemix.example");
}

TEST (TopBar, ButtonsReachTheirHooksAndDoNothingWhileTheyAreEmpty)
{
    ScopedDataFolder data;
    AppState state;
    TopBar bar (state);
    EXPECT_EQ (bar.settings.getTooltip(), "Settings (Ctrl+,)");
    EXPECT_EQ (bar.versionLabel.getTooltip(), "Brindlemix 0.2.12");

    // None of the hooks is set yet, so these clicks must pass without calling anything. The same
    // clicks are counted once the hooks are there.
    bar.settings.onClick();
    bar.exportButton.onClick();
    bar.broadcastButton.onClick(); // no live decks yet

    int settingsOpened = 0, exported = 0;
    state.openSettings = [&] { ++settingsOpened; };
    state.exportMix = [&] { ++exported; };
    bar.settings.onClick();
    bar.exportButton.onClick();
    EXPECT_EQ (settingsOpened, 1);
    EXPECT_EQ (exported, 1);

    // A tab needs no hook: its click writes the screen into the shared state.
    bar.tabs[3]->onClick();
    EXPECT_EQ (state.screen, 3);
    // The hooks hold references to the two counters, which are destroyed before the bar and the
    // state because they were declared later.
    state.openSettings = nullptr;
    state.exportMix = nullptr;
}

// Painted without a display, as a user would see it on the backdrop.
TEST (TopBar, PaintsTheExpandedAndTheCollapsedBar)
{
    ScopedDataFolder data;
    AppState state;
    TopBar bar (state);
    Broadcast live;

    bar.setBounds (0, 0, 1404, 56);
    const auto plain = picture (bar);
    keepPicture (plain, "topbar-expanded.png");

    // The mark's red bars at the left, the white name beside them.
    const auto isRed = [] (juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 110 && c.getBlue() < 110; };
    // The colour ranges can't overlap: amber needs green between 140 and 200, above what red
    // allows and below what white needs. They are wide enough to take in slightly blended shades.
    const auto isWhite = [] (juce::Colour c) { return c.getRed() > 230 && c.getGreen() > 230 && c.getBlue() > 230; };
    const auto isAmber = [] (juce::Colour c) { return c.getRed() > 230 && c.getGreen() > 140 && c.getGreen() < 200 && c.getBlue() < 100; };
    // In the bar's coordinates this is x 18 to 42 over the full height; the next one, for the
    // name, is x 50 to 170.
    EXPECT_GT (countPixels (plain, { 2 * (18 + 18), 2 * 16, 2 * 24, 2 * 56 }, isRed), 100);
    EXPECT_GT (countPixels (plain, { 2 * (18 + 50), 2 * 16, 2 * 120, 2 * 56 }, isWhite), 200);
    const auto labelArea = (bar.versionLabel.getBounds() + juce::Point<int> (18, 16)) * 2;
    // No amber at all without an update, so the amber counted in the same label later must come
    // from the badge.
    EXPECT_EQ (countPixels (plain, labelArea, isAmber), 0);

    state.screen = 2;
    bar.updateHelpTarget();
    bar.versionLabel.latestVersion = "0.3.0";
    live.set (2, 3725.0, 1);
    bar.livePill.refresh();
    // The pill and badge have changed but the bar's size has not, so the wider label needs this
    // call before the picture is taken.
    bar.resized();
    const auto busy = picture (bar);
    keepPicture (busy, "topbar-expanded-live-update.png");
    EXPECT_GT (countPixels (busy, (bar.versionLabel.getBounds() + juce::Point<int> (18, 16)) * 2, isAmber), 500) << "the update badge";

    bar.collapseButton.onClick();
    bar.setBounds (0, 0, 1404, 36);
    const auto slim = picture (bar);
    keepPicture (slim, "topbar-collapsed.png");
    // The collapsed bar is 36 high, so its mark is looked for in a smaller area, x 14 to 32, and
    // fewer red pixels are enough.
    EXPECT_GT (countPixels (slim, { 2 * (18 + 14), 2 * 16, 2 * 18, 2 * 36 }, isRed), 40);

    live.set (0);
    bar.livePill.refresh();
    bar.setBounds (0, 0, 944, 36);
    // The narrow pictures are only kept for a person to look at; nothing is compared in them.
    keepPicture (picture (bar), "topbar-collapsed-narrow.png");
    bar.collapseButton.onClick();
    bar.setBounds (0, 0, 944, 56);
    keepPicture (picture (bar), "topbar-expanded-narrow.png");
}

// A newer version on the manifest: the badge at every start, the question once per version.
TEST (TopBar, AnnouncesANewerVersionAndAsksOncePerVersion)
{
    juce::String noDisplay;
    // The question is a real window, so without a display the test is skipped rather than failed.
    if (processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    // JUCE takes a process for a standalone app when this pointer is set. The function itself
    // creates no application.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    TunelarkLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    ScopedDataFolder data;
    // The handler reads this on each request, so setting it changes what the next start is offered
    // while the server keeps its address.
    std::atomic<bool> second{ false };
    RecordingHttpServer manifest (
        [&] (const RecordingHttpServer::Request&)
        {
            const juce::String offered = second ? "0.4" : "0.3.1";
            return RecordingHttpServer::Answer{ 200, "{\"version\": \"" + offered +
                                                         "\", \"url\": \"https://dl.example/b\", \"notes\": \"Faster.\"}" };
        });
    ScopedEnv address ("TUNELARK_UPDATE_URL", manifest.url ("/latest.json"));

    // Reports are allowed, so each start reports the offer.
    RecordingHttpServer collector;
    TempFolder install;
    install.file ("installation.json")
        .replaceWithText (R"({"measurementId": "G-TEST123456", "apiSecret": "abcdefghijKLMNOPQRST12", "collectorUrl": ")" +
                          collector.url ("/") + "\"}");
    ScopedEnv installation ("TUNELARK_INSTALLATION", install.file ("installation.json").getFullPathName());
    ScopedEnv allow ("TUNELARK_ANALYTICS", "1");

    // Finds the open questions among all top-level windows. The pointers are not owned and must
    // not be used once a box has been dismissed and messages pumped.
    const auto questions = []
    {
        std::vector<juce::AlertWindow*> boxes;
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* box = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                boxes.push_back (box);
        return boxes;
    };

    AppState state;
    Analytics::start (state.settings());
    {
        TopBar bar (state);
        bar.setBounds (0, 0, 1404, 56);
        ASSERT_TRUE (pumpUntil ([&] { return bar.versionLabel.latestVersion.has_value(); }, 10000));
        EXPECT_EQ (*bar.versionLabel.latestVersion, "0.3.1");
        EXPECT_EQ (bar.versionLabel.downloadUrl, "https://dl.example/b");
        EXPECT_EQ (bar.versionLabel.getWidth(), 146);
        EXPECT_EQ (bar.versionLabel.getTooltip(), "Brindlemix 0.3.1 is available (you have 0.2.12). Click to download it.");
        EXPECT_TRUE (bar.versionLabel.getMouseCursor() == juce::MouseCursor::PointingHandCursor);
        // Opens a second store on the same file, so the value must already be on disk and not only
        // in the running program's settings.
        EXPECT_EQ (tunelark::makeSettingsStore (data.folder().getChildFile ("settings.xml"))->getValue ("update.asked"), "0.3.1")
            << "written at once";

        ASSERT_TRUE (pumpUntil ([&] { return questions().size() == 1; }, 5000));
        auto* box = questions().front();
        EXPECT_EQ (box->getName(), "Brindlemix 0.3.1 is available");
        EXPECT_EQ (box->getAlertType(), juce::MessageBoxIconType::InfoIcon);
        EXPECT_TRUE (box->getDescription().contains ("You have 0.2.12. Download the new version from brindlemix.example?\n\nFaster."))
            << box->getDescription();
        ASSERT_EQ (box->getNumButtons(), 2);
        juce::StringArray buttons;
        for (auto* child : box->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                buttons.add (button->getButtonText());
        EXPECT_EQ (buttons, juce::StringArray ({ "Download", "Later" }));
        // Closes the question without choosing the download. The window goes away through the
        // message loop, hence the wait before the bar is destroyed.
        box->exitModalState (0);
        ASSERT_TRUE (pumpUntil ([&] { return questions().empty(); }, 5000));
    }

    // The next start: the badge again, no question.
    {
        TopBar bar (state);
        ASSERT_TRUE (pumpUntil ([&] { return bar.versionLabel.latestVersion.has_value(); }, 10000));
        // The badge shows that the answer has arrived; the extra time would let a late question
        // appear before its absence is checked.
        pumpFor (300);
        EXPECT_TRUE (questions().empty());
    }

    // Another version is asked about again.
    second = true;
    {
        TopBar bar (state);
        ASSERT_TRUE (pumpUntil ([&] { return questions().size() == 1; }, 10000));
        questions().front()->exitModalState (0);
        ASSERT_TRUE (pumpUntil ([&] { return questions().empty(); }, 5000));
    }

    // One report for each start, also for the second, which asked nothing.
    ASSERT_TRUE (collector.waitForRequests (3, 10000));
    juce::StringArray offers;
    for (const auto& r : collector.requests())
    {
        const auto event = juce::JSON::parse (r.body)["events"][0];
        EXPECT_EQ (event["name"].toString(), "update_available");
        offers.add (event["params"]["new_version"].toString());
    }
    // The order matters too: the version repeats for the second start and changes only for the
    // third.
    EXPECT_EQ (offers, juce::StringArray ({ "0.3.1", "0.3.1", "0.4" }));
    Analytics::waitForPending (1500);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

// Without an address no request is made at all.
TEST (TopBar, ChecksForUpdatesOnlyWhereItMay)
{
    // Offers a version far above the running one, and its count of requests shows whether anybody
    // asked.
    RecordingHttpServer manifest (
        [] (const RecordingHttpServer::Request&) {
            return RecordingHttpServer::Answer{ 200, R"({"version": "9"})" };
        });
    TempFolder install;
    install.file ("installation.json").replaceWithText ("{\"updateHost\": \"" + manifest.url ("") + "\"}");
    ScopedEnv installation ("TUNELARK_INSTALLATION", install.file ("installation.json").getFullPathName());
    // Emptied so that the address can come only from the installation file.
    ScopedEnv noVariable ("TUNELARK_UPDATE_URL", "");
    {
        // Holds only inside this block. It shows that the installation alone is enough for a
        // check, so the zero at the end is down to the data folder and not to a missing address.
        ScopedEnv noData ("TUNELARK_DATA", "");
        EXPECT_TRUE (UpdateChecker::shouldCheck()) << "an installed host on the direct channel";
    }

    ScopedDataFolder data; // a data folder of its own: no check despite the installation
    AppState state;
    {
        TopBar bar (state);
        // Gives a check that was wrongly started time to reach the server before the requests are
        // counted.
        pumpFor (500);
    }
    EXPECT_EQ (manifest.requestCount(), 0);
}
