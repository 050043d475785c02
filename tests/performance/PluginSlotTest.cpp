// The plug-in slot on each deck panel, on the add-ons hub: its menu as the
// host's list and scan state make it, the remove box, its painted states;
// and the hub's part: the "Plug-in" box, the entries written as it goes and
// the demonstration's plug-in step.

#include "performance/HubHarness.h"
#include "performance/PluginRig.h"

#include "app/Env.h"
#include "performance/BuiltinEffects.h"
#include "support/TestSupport.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

using hubtest::HubTest;
using ZimoUI::PluginSlot;

namespace
{
// A copy of one menu entry that stays valid after the menu is gone. sub holds the entries of its
// submenu and is empty for a plain item.
struct Item
{
    juce::String text;
    bool enabled = true, ticked = false, header = false, separator = false;
    std::vector<Item> sub;
};

std::vector<Item> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<Item> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& m = it.getItem();
        // The values go in by position, so their order must stay that of Item's members.
        Item item{ m.text, m.isEnabled, m.isTicked, m.isSectionHeader, m.isSeparator, {} };
        if (m.subMenu != nullptr)
            item.sub = itemsOf (*m.subMenu);
        items.push_back (item);
    }
    return items;
}

// Separators carry no text and become "---", so one comparison of lists checks the items, their
// order and the grouping.
juce::StringArray textsOf (const std::vector<Item>& items)
{
    juce::StringArray t;
    for (const auto& i : items)
        t.add (i.separator ? juce::String ("---") : i.text);
    return t;
}

// Searches the given level only, not the submenus, and returns the first match. The pointer goes
// into the vector: it dies when the vector is assigned anew, so the tests look an item up again
// after each new menu.
const Item* find (const std::vector<Item>& items, const juce::String& text)
{
    for (const auto& i : items)
        if (i.text == text)
            return &i;
    return nullptr;
}

// A listed plug-in whose file is on disk: a running scan drops the ones whose
// file is gone, so a made-up path would race with it.
juce::PluginDescription made (const juce::File& folder, const char* manufacturer, const char* name, const char* format = "VST3")
{
    juce::PluginDescription d;
    d.pluginFormatName = format;
    d.manufacturerName = manufacturer;
    d.name = name;
    // The host's effect filter drops a VST3 plug-in whose category lacks "Fx", and the menu would
    // then not show it.
    d.category = "Fx";
    d.numInputChannels = 2;
    // Maker, name and format together keep the files apart: AcmeVerb.VST3, AcmeVerb.LV2 and
    // BetaVerb.VST3 are three files, though all three plug-ins are called Verb.
    const auto file = folder.getChildFile (juce::String (manufacturer) + name + "." + format);
    file.replaceWithText ("");
    d.fileOrIdentifier = file.getFullPathName();
    // The list takes two descriptions with the same file and id for one plug-in. An id made from
    // the path differs wherever the file does.
    d.uniqueId = d.fileOrIdentifier.hashCode();
    return d;
}

juce::String utf8 (const char* s)
{
    return juce::String (juce::CharPointer_UTF8 (s));
}

// A single left click without a drag, at a point relative to the component. The tests hand it
// straight to the slot's handlers, so no real pointer or window focus is involved.
juce::MouseEvent mouse (juce::Component& c, juce::Point<float> at)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::leftButtonModifier,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at, now, 1, false);
}
} // namespace

// Builds the hub and lets its first scan finish, so each test starts with an idle host. The two
// hooks are then replaced by recorders: messages land in lists the tests can compare, and no box
// opens.
class SlotTest : public HubTest
{
protected:
    void SetUp() override
    {
        HubTest::SetUp();
        build();
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return host().scanComplete; }, 60000)) << "the first scan did not finish";
        pluginMessages.clear();
        hub().showPluginMessage = [this] (const juce::String& m) { pluginMessages.add (m); };
        hub().showScanReport = [this] (const juce::String& m) { scanReports.add (m); };
    }

    PluginHost& host() { return hub().host; }
    // The reference is null once the slot is gone, and this doesn't check for it. The first test
    // does so before it calls slot().
    PluginSlot& slot (int d) { return *TunelarkZimo::pluginSlotRefs[(size_t) d].getComponent(); }

    // kind is an index into describeEffects(): 0 is Phaser, 1 Flanger, 3 Resonant filter, 4 Drive
    // and 5 Compressor. The insert is checked after the wait because a failed load clears the flag
    // too.
    void loadBuiltin (int kind, int d)
    {
        host().load (builtin::describeEffects()[(size_t) kind], d);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return !host().loading[(size_t) d]; }, 10000));
        ASSERT_NE (host().inserts[(size_t) d], nullptr);
    }

    juce::StringArray pluginMessages, scanReports;
};

TEST_F (SlotTest, TheMenuFollowsTheListAndTheScan)
{
    ASSERT_NE (TunelarkZimo::pluginSlotRefs[0].getComponent(), nullptr);
    ASSERT_NE (TunelarkZimo::pluginSlotRefs[1].getComponent(), nullptr);
    EXPECT_EQ (slot (1).deck, 1);

    // Nothing found, no scan running.
    auto items = itemsOf (slot (0).makeMenu());
    const auto looking = utf8 ("Looking for plug-ins\xe2\x80\xa6"), more = utf8 ("Looking for more plug-ins\xe2\x80\xa6");
    EXPECT_EQ (textsOf (items),
               juce::StringArray ({ "Brindlemix effects", "Phaser", "Flanger", "Chorus", "Resonant filter", "Drive", "Compressor", "---",
                                    "Plug-ins", "No effect plug-ins installed", "---", "Rescan plug-ins" }));
    EXPECT_TRUE (items[0].header);
    EXPECT_FALSE (find (items, "No effect plug-ins installed")->enabled);
    EXPECT_TRUE (find (items, "Rescan plug-ins")->enabled);

    // While a scan runs: looking, and no rescan.
    host().startScan();
    // makeMenu() builds from the host's state at the time of the call, so the menu is fetched
    // again after each change.
    items = itemsOf (slot (0).makeMenu());
    EXPECT_NE (find (items, looking), nullptr);
    EXPECT_FALSE (find (items, looking)->enabled);
    EXPECT_FALSE (find (items, "Rescan plug-ins")->enabled);

    // A list: groups by maker, same names told apart by format, no maker is "Other".
    const testsupport::TempFolder temp;
    const auto& folder = temp.folder();
    for (const auto& d :
         { made (folder, "Acme", "Verb"), made (folder, "Acme", "Verb", "LV2"), made (folder, "Beta", "Verb"), made (folder, "", "Wide") })
        host().knownPlugins.addType (d);
    items = itemsOf (slot (0).makeMenu());
    EXPECT_NE (find (items, more), nullptr);
    for (const auto* maker : { "Acme", "Beta", "Other" })
        ASSERT_NE (find (items, maker), nullptr) << maker;
    // Acme has Verb twice, so both get their format, LV2 sorted before VST3. Beta's single Verb
    // needs none, although Acme uses the same name.
    EXPECT_EQ (textsOf (find (items, "Acme")->sub), juce::StringArray ({ "Verb (LV2)", "Verb (VST3)" }));
    EXPECT_EQ (textsOf (find (items, "Beta")->sub), juce::StringArray ({ "Verb" }));
    EXPECT_EQ (textsOf (find (items, "Other")->sub), juce::StringArray ({ "Wide" }));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return !host().isScanning(); }, 60000));
    items = itemsOf (slot (0).makeMenu());
    EXPECT_EQ (find (items, more), nullptr);
    EXPECT_NE (find (items, "Acme"), nullptr) << "a plug-in still on disk left the list";
    EXPECT_TRUE (find (items, "Rescan plug-ins")->enabled);
}

TEST_F (SlotTest, ALoadedEffectTicksItsItemAndTheCrossRemovesIt)
{
    loadBuiltin (3, 0);
    auto items = itemsOf (slot (0).makeMenu());
    EXPECT_EQ (textsOf (items)[0], utf8 ("Open editor\xe2\x80\xa6"));
    EXPECT_EQ (textsOf (items)[1], "Bypass");
    EXPECT_EQ (textsOf (items)[2], "Remove");
    // Compares the tick of every top-level item, so a tick on "Bypass" or on a second effect fails
    // too.
    for (const auto& i : items)
        EXPECT_EQ (i.ticked, i.text == "Resonant filter") << i.text;
    host().toggleBypass (0);
    testsupport::pumpFor (20);
    EXPECT_EQ (textsOf (itemsOf (slot (0).makeMenu()))[1], "Turn on");
    EXPECT_EQ (slot (0).getTooltip(), "Plug-in: Resonant filter (bypassed)");
    host().toggleBypass (0);

    // Narrow: no cross, a click anywhere is the menu.
    slot (0).setBounds (0, 0, 59, 28);
    EXPECT_TRUE (slot (0).removeBounds().isEmpty());
    slot (0).setBounds (0, 0, 100, 28);
    // At a width of 100 the cross takes the last 26 pixels, 74 to 99, over the full height. The x
    // of 90 used below falls inside it.
    EXPECT_EQ (slot (0).removeBounds(), juce::Rectangle<int> (74, 0, 26, 28));
    slot (0).mouseMove (mouse (slot (0), { 90, 14 }));
    EXPECT_TRUE (slot (0).overRemove);
    EXPECT_EQ (slot (0).getTooltip(), "Remove Resonant filter from this deck");
    slot (0).mouseExit (mouse (slot (0), { 200, 14 }));
    EXPECT_EQ (slot (0).getTooltip(), "Plug-in: Resonant filter");

    // The removal happens within the click itself: insert and stored entry are checked before any
    // message is pumped. With the entry gone, a later restore has nothing to load on this deck.
    slot (0).mouseDown (mouse (slot (0), { 90, 14 }));
    EXPECT_EQ (host().inserts[0], nullptr);
    EXPECT_FALSE (state->settings().containsKey ("plugin0"));
    // The call returns true if it found a menu open, so it serves as the check and would also
    // close that menu.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()) << "the cross opened the menu";
    testsupport::pumpFor (50);
    EXPECT_EQ (slot (0).getTooltip(), "Insert an effect plug-in");
}

TEST_F (SlotTest, PaintsItsStates)
{
    auto& s = slot (1);
    s.setBounds (0, 0, 100, 28);
    // Paints the slot anew on each call, so a pixel shows the state of that moment. The point (3,
    // 14) is near the left edge at half height and samples the fill.
    const auto at = [&] (int x, int y) { return uitest::paintComponent (s, 100, 28).getPixelAt (x, y); };
    EXPECT_EQ (s.labelText(), "PLUG-IN");
    EXPECT_EQ (at (3, 14), juce::Colour (0xff25272b));

    loadBuiltin (0, 1);
    EXPECT_EQ (s.labelText(), "PHASER");
    EXPECT_EQ (at (3, 14), juce::Colour (0xff8cc9f2));
    const auto active = uitest::paintComponent (s, 100, 28);
    host().toggleBypass (1);
    // A bypassed effect has the same fill as an empty slot.
    EXPECT_EQ (at (3, 14), juce::Colour (0xff25272b));
    const auto bypassed = uitest::paintComponent (s, 100, 28);

    // A second load over the first: "LOADING…" on the old one's fill.
    host().toggleBypass (1);
    host().load (builtin::describeEffects()[4], 1);
    // No message has been pumped since load(), so the slot is still caught in its loading state
    // here.
    EXPECT_EQ (s.labelText(), utf8 ("LOADING\xe2\x80\xa6"));
    EXPECT_EQ (at (3, 14), juce::Colour (0xff8cc9f2));
    const auto loading = uitest::paintComponent (s, 100, 28);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return !host().loading[1]; }, 10000));
    EXPECT_EQ (s.labelText(), "DRIVE");

    // The picture is written only when the variable names a folder; the checks above don't depend
    // on it.
    if (const auto folder = tunelark::getEnv ("TUNELARK_SNAPSHOTS"); folder.isNotEmpty())
    {
        // The four states side by side, at twice the size.
        juce::Image sheet (juce::Image::ARGB, 4 * 110, 28, true);
        {
            // The inner scope ends the Graphics, and with it the drawing, before the sheet is
            // scaled and written. Each 100-pixel slot sits in a 110-pixel cell with 5 pixels on
            // either side: the third starts at 5 + 2 * 110 = 225.
            juce::Graphics g (sheet);
            g.fillAll (juce::Colour (0xff191a1d));
            host().unload (1);
            const juce::Image states[] = { uitest::paintComponent (s, 100, 28), active, bypassed, loading };
            for (int i = 0; i < 4; ++i)
                g.drawImageAt (states[i], 5 + i * 110, 0);
        }
        juce::FileOutputStream out (juce::File (folder).getChildFile ("plugin-slot.png"));
        // The stream opens an existing file at its end. Going back to 0 and cutting there replaces
        // an older picture; without it the new one would be appended.
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (sheet.rescaled (880, 56), out);
    }
}

TEST_F (SlotTest, TheHubShowsAPluginErrorOnceAndWritesBothEntriesAsItGoes)
{
    host().lastError = "Couldn't open X: the plug-in didn't load.";
    // The first tick shows the error and clears it, so the second finds nothing. The report below
    // goes the same way through its own hook.
    hub().timerCallback();
    hub().timerCallback();
    EXPECT_EQ (pluginMessages, juce::StringArray ({ "Couldn't open X: the plug-in didn't load." }));
    EXPECT_TRUE (host().lastError.isEmpty());
    host().scanReport = "No new plug-ins were found.";
    hub().timerCallback();
    hub().timerCallback();
    EXPECT_EQ (scanReports, juce::StringArray ({ "No new plug-ins were found." }));

    loadBuiltin (5, 0);
    loadBuiltin (1, 1);
    // Changes made since the last entry was written are kept by the hub's going.
    for (auto* p : host().inserts[0]->plugin->getParameters())
        if (p->getName (100) == "Ratio")
            p->setValue (0.9f);
    // With deck B's entry taken out, finding it again afterwards proves that the hub's going wrote
    // both decks and not just the changed one.
    state->settings().removeValue ("plugin1");
    // Destroys the hub and its host, so host() and slot() mustn't be used from here on. The
    // settings belong to state and outlive it.
    screen.reset();
    const auto ratio = pluginrig::entryState (state->settings().getValue ("plugin0"));
    ASSERT_NE (ratio, nullptr);
    // The value passes through a float: 0.9f is about 0.89999998, well within the tolerance of
    // 1e-6 but not equal to 0.9.
    EXPECT_NEAR (ratio->getDoubleAttribute ("ratio"), 0.9, 1e-6);
    EXPECT_TRUE (state->settings().getValue ("plugin1").contains ("Flanger"));
}

TEST_F (SlotTest, TheDemonstrationLoadsAtOnceWhenTheScanHadAlreadyFinished)
{
    // The variables are set after SetUp() has seen the scan finish, so no end of a scan is left to
    // start the step and the timer tick must do it. "phas" also shows that part of a name, in any
    // case, is enough to find Phaser.
    const testsupport::ScopedEnv plugin ("TUNELARK_DEMO_PLUGIN", "phas");
    const testsupport::ScopedEnv editor ("TUNELARK_DEMO_PLUGIN_EDITOR", "0");
    ASSERT_TRUE (host().scanComplete);
    hub().timerCallback();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return host().inserts[0] != nullptr; }, 10000));
    EXPECT_EQ (host().inserts[0]->getName(), "Phaser");
    EXPECT_EQ (host().editorWindows[0], nullptr);
}
