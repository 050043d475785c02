/*
 * Opens the settings sheet on a bare host component and checks its pages, links, search, closing
 * and layout. Most tests go through the fixture: SetUp registers sections, open() shows a window
 * for a link, and the tests then read the window's own parts and the settings value "settingsTab".
 * Registered sections write their creation and deletion to a shared log, which is how the order of
 * page changes is proved. Work the window posts for later is only seen after the message loop has
 * been pumped. The last test lays out and paints the section list alone, without a window or
 * program state.
 */
#include "settings/SettingsWindow.h"
#include "app/AppState.h"
#include "settings/SettingsForm.h"
#include "settings/SheetOverlay.h"
#include "support/TestSupport.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace
{
// A section that notes when it is made and when it goes.
struct Logged : juce::Component
{
    Logged (juce::StringArray& l, const juce::String& n) : log (l), name (n)
    {
        log.add ("made " + name);
        // A plain component's own height becomes the height of its card, so it needs one before
        // the list lays it out.
        setSize (100, 40);
    }
    ~Logged() override { log.add ("deleted " + name); }
    // Held by reference, because the destructor still writes to it: the array must outlive each
    // section that logs to it.
    juce::StringArray& log;
    juce::String name;
};

// The program's state and a registry the test fills: the sections the other
// parts of the program register, each a plain component that logs itself.
class SettingsWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        state = std::make_unique<AppState>();
        host.setSize (1000, 1000);
        // The numbers are the sort order within a tab. The gaps leave room for the General
        // sections that don't come from here, which appear between and after these.
        const std::tuple<const char*, const char*, int> others[]{
            { "General", "Audio", 0 },  { "General", "Microphone", 1 }, { "General", "Stem separation", 20 },
            { "MIDI", "Controllers", 0 }, { "MIDI", "Deck A", 10 },       { "MIDI", "Deck B", 20 },
            { "MIDI", "Mixer and library", 30 }, { "MIDI", "Mapping", 40 },
        };
        for (const auto& [tab, group, order] : others)
            add (tab, group, order);
    }

    void TearDown() override
    {
        // The window goes first: it was opened with a reference to the state, and its sections
        // write to `log` as they are deleted. Left to the member destructors, `log` would be gone
        // before `host` and the sheet in it.
        SettingsWindow::closeNow();
        state.reset();
    }

    void add (const juce::String& tab, const juce::String& group, int order)
    {
        // The group is captured by value, since the factory runs when a page is built, long after
        // this call's argument has gone. Adding a tab and group that are already registered
        // replaces the earlier section.
        SettingsWindow::addSection ({ tab, group, order,
                                      [this, group] (AppState&) -> std::unique_ptr<juce::Component>
                                      { return std::make_unique<Logged> (log, group); } });
    }

    // Shows the sheet for a link and returns its window. A second call deletes the window before
    // it, so a reference from an earlier call must not be used after the next one.
    SettingsWindow& open (const juce::String& link)
    {
        SettingsWindow::show (host, *state, link);
        auto* window = SettingsWindow::current();
        EXPECT_NE (window, nullptr);
        return *window;
    }

    static juce::StringArray headings (const SettingsWindow& window)
    {
        juce::StringArray out;
        for (const auto& entry : window.list.getEntries())
            out.add (entry.title);
        return out;
    }

    // Reads the stored value rather than the window, so a test can tell a tab that is only shown
    // from one that is also remembered.
    juce::String storedTab() { return state->settings().getValue ("settingsTab"); }

    ScopedDataFolder data;
    std::unique_ptr<AppState> state;
    juce::Component host;
    juce::StringArray log;
};

// The whole General page in display order. The fixture registers just the first three; the other
// six are there without it.
const juce::StringArray generalPage{ "Audio",     "Microphone", "Stem separation", "Watched folder", "Find music",
                                     "Interface", "Library",    "Privacy",         "About" };
const juce::StringArray midiPage{ "Controllers", "Deck A", "Deck B", "Mixer and library", "Mapping" };

// Gives the headings a search shows for MIDI sections. The list is taken by value, so the constant
// passed in keeps its plain titles.
juce::StringArray withMidiPrefix (juce::StringArray titles)
{
    for (auto& t : titles)
        t = "MIDI: " + t;
    return titles;
}
} // namespace

TEST (SettingsWindowLink, ReadsTheTabTheSearchAndTheScrollApart)
{
    // The tab is what stands before the first colon, in the case it was written. The first
    // ":find=" starts the search and the rest of the link belongs to it, so
    // "General:find=a:find=b" searches for "a:find=b". Unknown parts after the tab are dropped.
    const struct
    {
        const char* where;
        const char* tab;
        const char* search;
        bool bottom;
    } cases[]{
        { "", "", "", false },
        { "midi", "midi", "", false },
        { "MIDI", "MIDI", "", false },
        { "General:find=Microphone", "General", "Microphone", false },
        { ":bottom", "", "", true },
        { "MIDI:bottom", "MIDI", "", true },
        { "General:find=mic:bottom", "General", "mic:bottom", true }, // the scroll joins the search's last word
        { "General:find=a:find=b", "General", "a:find=b", false },
        { ":FIND=x:Bottom", "", "", false },                        // both are case-sensitive
        { "\x01\x7f::", "\x01\x7f", "", false },
    };
    for (const auto& c : cases)
    {
        const auto link = SettingsWindow::parseLink (c.where);
        EXPECT_EQ (link.tab, c.tab) << c.where;
        EXPECT_EQ (link.search, c.search) << c.where;
        EXPECT_EQ (link.bottom, c.bottom) << c.where;
    }
}

TEST_F (SettingsWindowTest, DeepLinksOpenTheirTabAndRememberIt)
{
    // Nothing stored: "General".
    auto* window = &open ({});
    EXPECT_EQ (window->currentTab(), "General");
    EXPECT_EQ (headings (*window), generalPage);
    EXPECT_EQ (storedTab(), "General") << "opening stores the tab it selects";
    EXPECT_EQ (window->help.helpPath, "getting-started");

    window = &open ("MIDI");
    EXPECT_EQ (window->tabs.selected, 1);
    EXPECT_EQ (headings (*window), midiPage) << "headings of a tab's own page have no prefix";
    EXPECT_EQ (window->help.helpPath, "midi-controllers");
    EXPECT_EQ (storedTab(), "MIDI");

    // An empty link, and one with an empty tab part, open the remembered tab.
    EXPECT_EQ (open ({}).currentTab(), "MIDI");
    EXPECT_EQ (open (":bottom").currentTab(), "MIDI");

    // Only exactly "MIDI" is the MIDI tab; anything else, stored or linked, is "General".
    for (const char* link : { "midi", "Midi ", "\x01garbage", "General" })
    {
        // Put back to "MIDI" for each link. Otherwise the "General" stored by the round before
        // would satisfy the check below even if this link stored nothing.
        state->settings().setValue ("settingsTab", "MIDI");
        EXPECT_EQ (open (link).currentTab(), "General") << link;
        EXPECT_EQ (storedTab(), "General") << link;
    }
    // A stored value that names no tab must not keep the sheet from opening; it falls back to the
    // first tab.
    state->settings().setValue ("settingsTab", "\xff\xfe nonsense");
    window = &open ({});
    EXPECT_EQ (window->currentTab(), "General");
    EXPECT_EQ (window->tabs.selected, 0);

    window = &open ("General:find=Microphone");
    EXPECT_EQ (window->currentTab(), "General");
    EXPECT_EQ (window->tabs.selected, 0);
    EXPECT_EQ (window->search.editor.getText(), "Microphone");
    EXPECT_EQ (headings (*window), juce::StringArray ({ "Microphone" }));
}

TEST_F (SettingsWindowTest, BottomScrollsToTheEndUnlessASearchFollows)
{
    state->settings().setValue ("settingsTab", "General");
    auto& window = open ("General:bottom");
    // On a page that fits the view the furthest scroll position is 0, and the next check would
    // pass without any scrolling.
    ASSERT_GT (window.list.getHeight(), window.viewport.getViewHeight()) << "the page must be taller than the view";
    EXPECT_EQ (window.viewport.getViewPositionY(), window.list.getHeight() - window.viewport.getViewHeight());

    // The link parses to the search "Microphone:bottom" with the scroll flag set as well. The
    // search wins, and the view stays at the top.
    auto& searched = open ("General:find=Microphone:bottom");
    EXPECT_EQ (searched.viewport.getViewPositionY(), 0);
    EXPECT_TRUE (headings (searched).isEmpty()) << "\"Microphone:bottom\" matches nothing";
}

TEST_F (SettingsWindowTest, SearchesMatchEveryWordInTabTitleOrKeywords)
{
    // Shows that the tab and title alone are enough to be found: "general extras" takes one word
    // from each. "extras speakers" finds nothing, because one word without a match rules a section
    // out.
    add ("General", "Extras", 70); // no keywords of its own
    auto& window = open ("General");

    // "deck" finds Interface and "hot cue" finds Library through keywords, as neither title holds
    // those words. "mic" shows that part of a word is enough. Results from the MIDI tab carry the
    // "MIDI: " prefix, even though General is the current tab.
    const struct
    {
        const char* text;
        juce::StringArray expected;
    } cases[]{
        { "deck", { "Interface", "MIDI: Deck A", "MIDI: Deck B" } },
        { "hot cue", { "Library", "MIDI: Deck A", "MIDI: Deck B" } },
        { "HOT   CUE", { "Library", "MIDI: Deck A", "MIDI: Deck B" } },
        { "  hot cue  ", { "Library", "MIDI: Deck A", "MIDI: Deck B" } },
        { "mic", { "Microphone" } },
        { "midi", withMidiPrefix (midiPage) },
        { "general extras", { "Extras" } },
        { "extras speakers", {} },
        { "zzz", {} },
    };
    for (const auto& c : cases)
    {
        // Called directly, so each result is there at once and doesn't depend on when the field's
        // change message arrives.
        window.buildPage (c.text);
        EXPECT_EQ (headings (window), c.expected) << c.text;
        if (c.expected.isEmpty())
        {
            EXPECT_EQ (window.list.getEmptyText(), "No settings match \"" + juce::String (c.text).trim() + "\"");
        }
        EXPECT_EQ (window.viewport.getViewPositionY(), 0);
    }
    EXPECT_EQ (window.currentTab(), "General") << "a search changes no tab";
    EXPECT_EQ (window.tabs.selected, 0);
    EXPECT_EQ (storedTab(), "General");

    // Blanks show the current tab's page again.
    window.buildPage ("   ");
    auto page = generalPage;
    // Order 70 puts it after the last of the usual General sections.
    page.add ("Extras");
    EXPECT_EQ (headings (window), page);

    // The search field rebuilds the page on every change.
    window.search.editor.setText ("hot cue", true);
    ASSERT_TRUE (pumpUntil ([&] { return headings (window).size() == 3; }, 2000));
}

TEST_F (SettingsWindowTest, FactoriesGivingNothingLeaveNoCardAndEmptyTabsSayWhy)
{
    // Replaces each of the fixture's MIDI sections with one whose factory returns null, so the tab
    // still has registrations but nothing to show.
    for (const auto& group : midiPage)
        SettingsWindow::addSection ({ "MIDI", group, 0, [] (AppState&) { return std::unique_ptr<juce::Component>(); } });
    SettingsWindow::addSection ({ "General", "Stem separation", 20, [] (AppState&) { return std::unique_ptr<juce::Component>(); } });

    auto& window = open ("MIDI");
    EXPECT_TRUE (window.list.getEntries().empty());
    EXPECT_EQ (window.list.getEmptyText(), "MIDI controller mapping isn't in this version yet.");
    EXPECT_EQ (window.list.getHeight(), 60);

    window.selectTab ("General");
    auto page = generalPage;
    page.removeString ("Stem separation");
    EXPECT_EQ (headings (window), page);
    // One child for each heading: the null section must not leave an empty component behind
    // either.
    EXPECT_EQ (window.list.getNumChildComponents(), page.size());

    // A search of blanks on a tab without sections shows that tab's text.
    window.selectTab ("MIDI");
    window.buildPage (" ");
    EXPECT_EQ (window.list.getEmptyText(), "MIDI controller mapping isn't in this version yet.");
}

TEST_F (SettingsWindowTest, TabClicksClearTheSearchAndTheSelectedTabDoesNothing)
{
    auto& window = open ("General");
    // `false` sends no change message, so the page is built by hand on the next line and no
    // rebuild is pending when the clicks come.
    window.search.editor.setText ("deck", false);
    window.buildPage ("deck");

    // The tab on show: nothing changes, the search stays.
    window.tabs.mouseDown (uitest::mouseAt (window.tabs, { 10.0f, 10.0f }));
    EXPECT_EQ (window.search.editor.getText(), "deck");
    EXPECT_EQ (headings (window).size(), 3);

    window.tabs.mouseDown (uitest::mouseAt (window.tabs, { (float) window.tabs.getWidth() - 10.0f, 10.0f }));
    EXPECT_TRUE (window.search.editor.isEmpty());
    EXPECT_EQ (window.currentTab(), "MIDI");
    EXPECT_EQ (headings (window), midiPage);
    EXPECT_EQ (storedTab(), "MIDI");
    // Time for a queued change message to arrive. One sent by clearing the field would show up as
    // a rebuilt page.
    pumpFor (50);
    EXPECT_EQ (headings (window), midiPage) << "clearing the field sends no late change";
}

TEST_F (SettingsWindowTest, ReopeningDeletesTheOldSectionsBeforeMakingNew)
{
    open ("MIDI");
    // Drops the five "made" lines of the first opening, so the log holds only the reopening: five
    // deletions, then five creations.
    log.clear();
    open ("MIDI");
    ASSERT_EQ (log.size(), 10);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE (log[i].startsWith ("deleted ")) << log.joinIntoString (", ");
    for (int i = 5; i < 10; ++i)
        EXPECT_TRUE (log[i].startsWith ("made ")) << log.joinIntoString (", ");
    EXPECT_EQ (host.getNumChildComponents(), 1) << "one sheet at a time";

    // Page changes delete the old page's sections first too.
    log.clear();
    // Five sections go and one comes. All the deletions must stand before the first "made", so two
    // copies of a section never exist side by side.
    SettingsWindow::current()->buildPage ("mapping");
    EXPECT_EQ (log, juce::StringArray ({ "deleted Controllers", "deleted Deck A", "deleted Deck B", "deleted Mixer and library",
                                         "deleted Mapping", "made Mapping" }))
        << log.joinIntoString (", ");
}

TEST_F (SettingsWindowTest, ClosingIsPostedAndClosesOnlyTheSheetItWasAskedFor)
{
    auto* first = &open ("MIDI");
    // Closing deletes the window that owns this button, so it has to wait until the click handler
    // has returned.
    first->done.onClick();
    EXPECT_TRUE (SettingsWindow::isOpen()) << "never inside the click";
    open ("General"); // reopened before the posted close arrives
    // Lets the first sheet's close message arrive while the second is open. It must find that its
    // own sheet has gone and leave the new one alone.
    pumpFor (50);
    EXPECT_TRUE (SettingsWindow::isOpen()) << "the new sheet stays";

    // Escape on the overlay closes it, after the key press has returned.
    auto* overlay = dynamic_cast<SheetOverlay*> (host.getChildComponent (0));
    ASSERT_NE (overlay, nullptr);
    EXPECT_TRUE (overlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (SettingsWindow::isOpen());
    EXPECT_TRUE (pumpUntil ([] { return !SettingsWindow::isOpen(); }, 2000));
    EXPECT_EQ (SettingsWindow::current(), nullptr);
    EXPECT_EQ (host.getNumChildComponents(), 0);
    EXPECT_TRUE (log.contains ("deleted Audio"));

    // Escape in the search field clears the search and doesn't close the sheet.
    auto& window = open ("General:find=deck");
    EXPECT_TRUE (window.search.editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    // Waits for both, as the page is rebuilt only after the field's change has been handled.
    EXPECT_TRUE (pumpUntil ([&] { return window.search.editor.isEmpty() && headings (window) == generalPage; }, 2000));
    // A close posted by mistake would arrive in this time and fail the check below.
    pumpFor (50);
    EXPECT_TRUE (SettingsWindow::isOpen());
}

TEST_F (SettingsWindowTest, LaysOutTheSheetAt600)
{
    // The window asks for the host's height less 80, kept between 420 and 760: 560 gives 480, 700
    // gives 620, and 2000 stops at 760. At 300 it asks for 420, but the overlay leaves only 300 -
    // 60 = 240.
    const struct
    {
        int hostHeight, sheetHeight;
    } heights[]{ { 300, 420 }, { 500, 420 }, { 560, 480 }, { 700, 620 }, { 840, 760 }, { 2000, 760 } };
    for (const auto& h : heights)
    {
        host.setSize (1000, h.hostHeight);
        auto& window = open ({});
        // On a host lower than the sheet plus 60 px the overlay shrinks it further.
        EXPECT_EQ (window.getWidth(), 600);
        EXPECT_EQ (window.getHeight(), juce::jmin (h.sheetHeight, h.hostHeight - 60)) << h.hostHeight;
    }

    host.setSize (1000, 1000);
    auto& window = open ({});
    // Centred across, (1000 - 600) / 2 = 200, and a third of the free height down, (1000 - 760) /
    // 3 = 80. The bounds below are relative to the window: tabs centred, and search, list view and
    // button all ending at x 576, 24 px from the right edge.
    ASSERT_EQ (window.getBounds(), juce::Rectangle<int> (200, 80, 600, 760));
    EXPECT_EQ (window.tabs.getBounds(), juce::Rectangle<int> (190, 21, 220, 28));
    EXPECT_EQ (window.search.getBounds(), juce::Rectangle<int> (426, 21, 150, 28));
    EXPECT_EQ (window.viewport.getBounds(), juce::Rectangle<int> (24, 64, 552, 760 - 64 - 64));
    EXPECT_EQ (window.done.getBounds(), juce::Rectangle<int> (496, 710, 80, 30));
    EXPECT_EQ (window.help.getBounds(), juce::Rectangle<int> (24, 710, 30, 30));
    // 14 px narrower than the view, so the cards keep clear of the vertical scroll bar and no
    // horizontal one is needed.
    EXPECT_EQ (window.list.getWidth(), 538);
    for (const auto& entry : window.list.getEntries())
    {
        EXPECT_EQ (entry.card.getWidth(), 538) << entry.title;
        EXPECT_EQ (entry.component->getBounds(), entry.card) << entry.title;
    }
    EXPECT_FALSE (window.viewport.isHorizontalScrollBarShown());

    // The title, the divider 7 px above the list, and no background of its own.
    juce::Image image (juce::Image::ARGB, 600, 760, true);
    {
        juce::Graphics g (image);
        window.paint (g);
    }
    EXPECT_GT (uitest::inkBounds (image.getClippedImage ({ 24, 20, 160, 30 }), 100).getWidth(), 40) << "\"Settings\"";
    EXPECT_EQ (image.getPixelAt (300, 57).getAlpha(), 0x1a);
    EXPECT_EQ (image.getPixelAt (300, 56).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (300, 300).getAlpha(), 0);
}

TEST (SettingsSections, CardsStackUnderTheirHeadings)
{
    SettingsWindow::Sections list;
    list.layout (538);
    EXPECT_EQ (list.getHeight(), 60) << "an empty list";

    auto plain = std::make_unique<juce::Component>();
    plain->setSize (10, 77);
    // Taken before the move, as the list owns the component afterwards.
    auto* plainPtr = plain.get();
    list.add ("A plain component", std::move (plain));
    list.add ("A form without rows", std::make_unique<SettingsForm>());
    auto form = std::make_unique<SettingsForm>();
    juce::Component control;
    form->addRow ("Row", &control, 100, 44);
    form->addNote ("A note that wraps at the card's width, not at any other width the form might have had before it was laid out.");
    // Asked at the list's width, because the note wraps and the form's height depends on it. The
    // list has to ask at the same width to get the same card.
    const int formHeight = form->heightFor (538);
    list.add ("A very long title that goes on and on past the edge of any card this list could ever lay out for it to sit on",
              std::move (form));
    list.layout (538);

    const auto& entries = list.getEntries();
    ASSERT_EQ (entries.size(), 3u);
    EXPECT_EQ (entries[0].card, juce::Rectangle<int> (0, 34, 538, 77)) << "keeps the height it gave itself";
    EXPECT_EQ (plainPtr->getBounds(), entries[0].card);
    // The 52 px between two cards are the 22 px left free under one and the 34 px down to the
    // next, less the 4 px above the first heading.
    EXPECT_EQ (entries[1].card, juce::Rectangle<int> (0, 34 + 77 + 52, 538, 10)) << "never lower than 10";
    EXPECT_EQ (entries[2].card, juce::Rectangle<int> (0, 34 + 77 + 52 + 10 + 52, 538, formHeight));
    EXPECT_EQ (list.getHeight(), 4 + 77 + 52 + 10 + 52 + formHeight + 52);

    // One section of height h: heading at (4, 6, 534, 24), the card at y 34, 22 px free below it.
    juce::Image image (juce::Image::ARGB, 538, list.getHeight(), true);
    {
        juce::Graphics g (image);
        list.paint (g);
    }
    const auto heading = uitest::inkBounds (image.getClippedImage ({ 0, 0, 538, 34 }), 100);
    EXPECT_GE (heading.getX(), 4);
    EXPECT_GE (heading.getY(), 6);
    EXPECT_LE (heading.getBottom(), 30);
    const auto longHeading = uitest::inkBounds (image.getClippedImage ({ 0, entries[2].card.getY() - 30, 538, 30 }), 100);
    EXPECT_LE (longHeading.getRight(), 538) << "ends in an ellipsis inside the card";
    EXPECT_EQ (image.getPixelAt (269, 34 + 40).getAlpha(), 0x0e) << "the card";
    // Halfway down the 22 px gap, above the next heading.
    EXPECT_EQ (image.getPixelAt (269, 34 + 77 + 11).getAlpha(), 0) << "between cards";

    list.clear();
    EXPECT_EQ (list.getNumChildComponents(), 0);
    list.setEmptyText ("No settings yet.");
    list.layout (538);
    EXPECT_EQ (list.getHeight(), 60);
}
