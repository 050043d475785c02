/*
 * Works the bus page as a user would and checks what reaches the kit, the engine and the stored
 * chains file. Changes go through knobs, buttons and menu ids or straight into the studio, and
 * settle() or refresh() brings the page up to date before its texts are compared. The menu tests
 * build a menu first and hand its lists back with the chosen id, since the ids are positions in
 * those lists. Some checks run jq and soxi, so those programs must be installed for them to pass.
 */
#include "sampler/pages/MixPagesHost.h"

#include "platform/ChildProgram.h"
#include "sampler/documents/StoredChains.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tunelark::sampler;
using pagetest::MixPagesHost;

namespace
{
struct BusHost : MixPagesHost
{
    samplerui::BusPage& page() { return *bus; }
    // The bus whose tab is selected. Tab 4 is the master, whose values the tests read from
    // kit.volume and kit.master instead.
    Bus& shown() { return studio->kit.buses[(size_t) page().selectedBus]; }

    void turn (Knob& k, double position)
    {
        // Setting the value alone tells nobody, so the callback is called by hand. The page gets
        // the raw position and does its own snapping.
        k.value = position;
        k.onChange (position);
        settle();
    }
    void click (juce::Button& b)
    {
        // triggerClick() only posts a message, so the message loop has to run for a moment before
        // the click arrives.
        b.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        settle();
    }
};

// What a command prints, or "" when it can't run.
juce::String run (const juce::StringArray& command)
{
    tunelark::ChildProgram process;
    // A missing program gives an empty text, which fails the comparison in the test that asked for
    // it.
    if (!process.start (command))
        return {};
    return process.readAllProcessOutput().trim();
}

juce::String jqNames (const juce::File& file)
{
    // Reading the names with jq checks the file as JSON without relying on the sampler's own
    // reader.
    return run ({ "jq", "-r", "[.chains[].name] | join(\"|\")", file.getFullPathName() });
}
} // namespace

TEST (BusPage, ANewPageShowsBusOneAndTheMasterSwapsTheControls)
{
    BusHost host;
    auto& page = host.page();
    EXPECT_EQ (page.selectedBus, 0);
    EXPECT_TRUE (page.tabs[0]->on);
    EXPECT_FALSE (page.tabs[4]->on);
    EXPECT_FALSE (page.glueToggle.isVisible());
    EXPECT_TRUE (page.lowKnob.isVisible());
    EXPECT_FALSE (page.slots[0].amountKnob.isVisible()) << "an Empty slot shows only its kind button";
    EXPECT_EQ (page.slots[0].kindButton.label, "1  Empty");

    host.click (*page.tabs[4]);
    EXPECT_EQ (page.selectedBus, 4);
    EXPECT_TRUE (page.glueToggle.isVisible());
    // The controls are of different classes, so the list has to name their common base for the
    // loop to compile.
    for (juce::Component* c : std::initializer_list<juce::Component*>{ &page.lowKnob, &page.panKnob, &page.chainButton, &page.duckButton,
                                                                       &page.slots[1].kindButton })
        EXPECT_FALSE (c->isVisible());
    EXPECT_TRUE (page.muteToggles[3]->isVisible());
    EXPECT_TRUE (page.meters[3]->isVisible());
    EXPECT_EQ (page.infoLabel.getText(),
               "Every bus plays into the master. Glue gently compresses the whole kit; the limiter keeps it under -1 dBFS.");
    host.turn (page.volumeKnob, 0.4);
    EXPECT_EQ (host.studio->kit.volume, 0.4);
    // The engine holds the volume as a float, the kit as a double, hence the two kinds of
    // comparison.
    EXPECT_FLOAT_EQ (host.studio->padEngine.masterVolume.load(), 0.4f);
    host.click (page.glueToggle);
    EXPECT_TRUE (host.studio->kit.master.glue);
    EXPECT_TRUE (page.glueToggle.on);
}

TEST (BusPage, KnobsMapToTheBusAndTellItInTooltips)
{
    BusHost host;
    auto& page = host.page();
    struct Case
    {
        Knob* knob;
        double position;
        // Reads back the field the knob should have changed, so one loop can serve knobs that
        // store different fields.
        std::function<double (const Bus&)> field;
        double stored;
        const char* tooltip;
    };
    // Positions near an end or the centre snap: 0.005 turns the low cut off and a pan of 0.02
    // becomes 0. The mid frequency runs by ratio, so halfway between 200 and 5000 Hz is 200 *
    // sqrt(25) = 1000. Gains go to the nearest half dB, 2.3 to 2.5, while the level is stored as
    // it is and rounded only in the text.
    const Case cases[] = {
        { &page.lowCutKnob, 0.005, [] (const Bus& b) { return b.lowCut; }, 20.0, "Low cut off" },
        { &page.highCutKnob, 0.995, [] (const Bus& b) { return b.highCut; }, 20000.0, "High cut off" },
        { &page.midHzKnob, 0.5, [] (const Bus& b) { return b.midHz; }, 1000.0, "Mid frequency 1.0 kHz" },
        { &page.midHzKnob, 0.0, [] (const Bus& b) { return b.midHz; }, 200.0, "Mid frequency 200 Hz" },
        { &page.midHzKnob, 1.0, [] (const Bus& b) { return b.midHz; }, 5000.0, "Mid frequency 5.0 kHz" },
        { &page.lowKnob, 2.3, [] (const Bus& b) { return b.low; }, 2.5, "Low (120 Hz) +2.5 dB" },
        { &page.highKnob, -6.1, [] (const Bus& b) { return b.high; }, -6.0, "High (8 kHz) -6.0 dB" },
        { &page.panKnob, 0.02, [] (const Bus& b) { return b.pan; }, 0.0, "Pan centre" },
        { &page.panKnob, -0.35, [] (const Bus& b) { return b.pan; }, -0.35, "Pan 35 L" },
        { &page.panKnob, 0.5, [] (const Bus& b) { return b.pan; }, 0.5, "Pan 50 R" },
        { &page.levelKnob, 0.734, [] (const Bus& b) { return b.level; }, 0.734, "Level 73%" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tooltip);
        host.turn (*c.knob, c.position);
        EXPECT_NEAR (c.field (host.shown()), c.stored, 1e-9);
        EXPECT_EQ (c.knob->getTooltip(), c.tooltip);
    }

    // Values read from a file: thresholds of "off" and the frequency texts.
    struct CutCase
    {
        double lowCut;
        const char* tooltip;
    };
    // 20.5 Hz still reads as off, 21 doesn't. From 1 kHz up the text keeps the decimals it needs,
    // so 12345 becomes 12.345 kHz.
    for (const auto& c : { CutCase{ 20.5, "Low cut off" }, CutCase{ 21, "Low cut 21 Hz" }, CutCase{ 2500, "Low cut 2.5 kHz" },
                           CutCase{ 12345, "Low cut 12.345 kHz" } })
    {
        // Written past the studio, as a loaded kit would be, so the page has to be refreshed by
        // hand.
        host.shown().lowCut = c.lowCut;
        page.refresh();
        EXPECT_EQ (page.lowCutKnob.getTooltip(), c.tooltip);
    }
    host.shown().highCut = 19999;
    page.refresh();
    // A cut just below the top puts the knob right at its end, so that it agrees with the "off"
    // text.
    EXPECT_EQ (page.highCutKnob.value, 1.0);
    EXPECT_EQ (samplerui::BusPage::dbText (0.0), "0.0 dB");
}

TEST (BusPage, TheInfoListsPadsWithASoundOnTheBusAndRenamesAreCut)
{
    BusHost host;
    auto& page = host.page();
    for (int p : { 0, 1, 4, 15 })
        host.soundOn (0, p);
    host.bank().pads[6].bus = 0; // no sound: never listed
    // This pad does have a sound but plays into another bus, so it tests the bus and pad 6 tests
    // the sound.
    host.bank().pads[3].bus = 1;
    host.soundOn (0, 3);
    page.refresh();
    EXPECT_EQ (page.infoLabel.getText(), "Pads 1 2 5 16");
    host.click (*page.tabs[2]);
    EXPECT_EQ (page.infoLabel.getText(), "No pads of this bank");

    const juce::String typed = "   " + juce::String ("Thirty-eight characters of a bus name!") + "  ";
    // A synchronous notification calls the label's listeners as an edit by the user would.
    page.nameLabel.setText (typed, juce::sendNotificationSync);
    host.settle();
    // The trim comes before the cut, so the 24th character, a space, stays at the end of the name.
    EXPECT_EQ (host.studio->kit.buses[2].name, "Thirty-eight characters ") << "trimmed, then cut to 24";
    EXPECT_EQ (page.nameLabel.getText(), "Thirty-eight characters ");
    EXPECT_EQ (page.tabs[2]->caption, "Thirty-eight characters ") << "the tab follows";
    page.nameLabel.setText ("   ", juce::sendNotificationSync);
    host.settle();
    EXPECT_EQ (host.studio->kit.buses[2].name, "Thirty-eight characters ") << "a blank name changes nothing";
}

TEST (BusPage, TheDuckButtonSaysDuckingOnlyWithASourceAndAnAmount)
{
    BusHost host;
    auto& page = host.page();
    struct Case
    {
        int kind;
        double amount;
        const char* caption;
    };
    // Kind 0 is no source. An amount without a source and a source without an amount both keep the
    // plain caption; the two cases with both change it.
    for (const auto& c : { Case{ 0, 12, "Duck" }, Case{ 2, 0, "Duck" }, Case{ 2, 12, "Ducking" }, Case{ 1, 6, "Ducking" } })
    {
        host.studio->editDuck (0,
                               [&] (Duck& d)
                               {
                                   d.fromKind = c.kind;
                                   d.fromIndex = 1;
                                   d.amount = c.amount;
                               });
        host.settle();
        EXPECT_EQ (page.duckButton.label, c.caption);
        EXPECT_EQ (page.duckButton.accent, juce::String (c.caption) == "Ducking" ? juce::Colour (0xfffaa63d) : juce::Colour (0xffebebeb));
    }
}

TEST (BusPage, MetersDrawTheRootOfTheLevelAndTurnRedPast089)
{
    samplerui::Meter meter;
    // 0.89 itself isn't red yet: the colour turns only above it.
    for (auto [level, red] : { std::pair{ 0.9f, true }, { 0.89f, false } })
    {
        meter.level = level;
        const auto image = uitest::paintComponent (meter, 6, 100);
        const auto c = image.getPixelAt (3, 90);
        EXPECT_EQ (c.getRed() > c.getGreen(), red) << level;
        // Looks just under the top of the bar. For 0.9 the root is 0.949, so the bar is 95 pixels
        // high and row 6 must match row 90; a bar drawn straight from the level would stop at 90
        // pixels and miss that row.
        EXPECT_EQ (image.getPixelAt (3, 100 - (int) std::ceil (std::sqrt (level) * 100) + 1) == c, true) << level;
    }
}

TEST (BusPage, TheMetersFollowTheBusPeaks)
{
    BusHost host;
    host.rig.playByHand();
    // Pad 0 plays into bus 2, so meter 2 has to move and meter 0 has to stay at rest.
    host.sineOn (0, 2);
    host.studio->padEngine.trigger (0, 1.0f, 0.0);
    // The engine has to render before the tick, as the peaks the meters take over come from
    // rendered audio.
    host.rig.render (4096);
    host.tick();
    EXPECT_GT (host.page().meters[2]->level, 0.2f);
    EXPECT_EQ (host.page().meters[0]->level, 0.0f);
}

//==============================================================================
TEST (BusChains, PickingAKindSetsItsValuesAndRemoveTakesModulatorsOff)
{
    BusHost host;
    auto& page = host.page();
    auto& slot = page.slots[1];
    // Menu ids are the kind plus one, which leaves id 1 for kind 0, Remove.
    page.applyKind (1, 1 + 1); // Filter
    host.settle();
    EXPECT_TRUE (slot.onSwitch.isVisible());
    EXPECT_TRUE (slot.onSwitch.on);
    EXPECT_EQ (slot.kindButton.label, "2  Filter");
    EXPECT_EQ (slot.amountKnob.label, "Cutoff");
    EXPECT_EQ (slot.toneKnob.label, "Reso");
    EXPECT_EQ (slot.amountKnob.getTooltip(), "Cutoff 30%");

    page.applyKind (1, 9 + 1); // Echo
    host.settle();
    const auto& e = host.shown().chain[1];
    EXPECT_EQ (e.amount, 0.45);
    EXPECT_EQ (e.tone, 0.4);
    EXPECT_EQ (e.mix, 0.35);
    // For an echo the tone picks a note length, so the knob carries that length in place of a
    // fixed name: 0.4 is 1/8 dotted.
    EXPECT_EQ (slot.toneKnob.label, "1/8.");
    EXPECT_EQ (slot.toneKnob.getTooltip(), "Time 1/8. (follows the tempo)");

    struct Case
    {
        double tone;
        const char* text;
    };
    for (const auto& c : { Case{ 1.0, "1/2" }, Case{ 0.19, "1/32" } })
    {
        // Applying the kind first puts its default tone back, so the text tested comes from the
        // edit that follows.
        page.applyKind (0, 8 + 1);
        host.studio->editEffect (0, 0, [&] (Effect& fx) { fx.tone = c.tone; });
        host.settle();
        EXPECT_EQ (page.slots[0].toneKnob.label, c.text);
    }

    // The same kind again resets the values and switches it on.
    host.studio->editEffect (0, 1,
                             [] (Effect& fx)
                             {
                                 fx.amount = 0.9;
                                 fx.on = false;
                             });
    page.applyKind (1, 10);
    EXPECT_EQ (host.shown().chain[1].amount, 0.45);
    EXPECT_TRUE (host.shown().chain[1].on);

    // One modulator aims at the effect about to go and one at its neighbour, to show that removal
    // lets go of the first alone.
    host.studio->kit.mods[0].target = { ModTargetKind::effectAmount, 1 };
    host.studio->kit.mods[1].target = { ModTargetKind::effectAmount, 0 };
    page.applyKind (1, 1); // Remove
    host.settle();
    EXPECT_EQ (host.shown().chain[1].kind, 0);
    EXPECT_EQ (host.studio->kit.mods[0].target.kind, ModTargetKind::none);
    // Target index -1 goes with kind none, so a released modulator keeps no leftover slot number.
    EXPECT_EQ (host.studio->kit.mods[0].target.index, -1);
    EXPECT_EQ (host.studio->kit.mods[1].target.index, 0) << "aimed at another effect";
    EXPECT_FALSE (slot.amountKnob.isVisible());
}

TEST (BusChains, TheKindMenuOffersOnlyPossibleMoves)
{
    BusHost host;
    auto& page = host.page();
    const auto enabled = [&] (int slot, int id)
    {
        // Built afresh on each call, so it reflects the chain as it is now. An id that isn't in
        // the menu counts as disabled.
        const auto menu = page.kindMenu (slot);
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == id)
                return it.getItem().isEnabled;
        return false;
    };
    // Ids 100 and 101 move an effect one slot back or on, so the first slot has no 100 and the
    // last no 101.
    EXPECT_FALSE (enabled (0, 100));
    EXPECT_TRUE (enabled (0, 101));
    EXPECT_FALSE (enabled (2, 101));
    EXPECT_FALSE (enabled (0, 1)) << "Remove on an Empty slot";
    page.applyKind (0, 3);
    EXPECT_TRUE (enabled (0, 1));
    page.applyKind (0, 101);
    // The move swaps the two slots: the effect is now in slot 1 and the empty one came back to
    // slot 0.
    EXPECT_EQ (host.shown().chain[1].kind, 2);
    EXPECT_EQ (host.shown().chain[0].kind, 0);
}

TEST (BusChains, PresetsLoadAndClearEmptiesTheChain)
{
    BusHost host;
    auto& page = host.page();
    const auto m = page.chainMenu();
    // Preset ids count from 1, so 2 loads presets[1], "Dub echo". The lists go back in with the id
    // so that it means what the menu showed.
    page.applyChain (2, m.presets, m.saved);
    host.settle();
    const auto& c = host.shown().chain;
    EXPECT_EQ (c[0].kind, 1);
    EXPECT_EQ (c[1].kind, 9);
    EXPECT_EQ (c[1].mix, 0.45);
    EXPECT_EQ (c[2].kind, 10);
    EXPECT_EQ (c[2].mix, 0.3);
    EXPECT_EQ (page.slots[1].kindButton.label, "2  Echo");
    const juce::StringArray names = { "Dusty", "Dub echo", "Tape", "Stutter", "Space", "Grit" };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (m.presets[(size_t) i].name, names[i]);

    // Id 201 clears the chain. The slots stay in place with kind 0.
    page.applyChain (201, m.presets, m.saved);
    host.settle();
    for (const auto& e : host.shown().chain)
        EXPECT_EQ (e.kind, 0);
    EXPECT_FALSE (page.slots[0].onSwitch.isVisible());
}

TEST (BusChains, SaveReplaceAndDeleteByNameInChainsJson)
{
    BusHost host;
    auto& page = host.page();
    const auto file = storedChainsFile();
    juce::Component::SafePointer<samplerui::BusPage> self (&page);

    auto m = page.chainMenu();
    // Each flag starts at the wrong answer for its check or gathers over the whole walk: without a
    // "Your chains" item the first would stay true and fail.
    bool yoursEnabled = true, hasDelete = false;
    // The walk goes into submenus too, where a Delete item could be.
    for (juce::PopupMenu::MenuItemIterator it (m.menu, true); it.next();)
    {
        if (it.getItem().text == "Your chains")
            yoursEnabled = it.getItem().isEnabled;
        hasDelete = hasDelete || it.getItem().text == "Delete";
    }
    EXPECT_FALSE (yoursEnabled);
    EXPECT_FALSE (hasDelete);

    page.applyChain (1, m.presets, m.saved); // Dusty on bus 1
    // The arguments after the page are the bus, the dialog's result (1 for OK, 0 for cancel) and
    // the typed name, which is trimmed before it is stored.
    samplerui::BusPage::answerSaveChain (self, 0, 1, "  Mine  ");
    // Grit goes on the bus before the second "Mine", so the file can show that the newer chain
    // replaced the old one.
    host.studio->loadChain (0, m.presets[5].chain);
    samplerui::BusPage::answerSaveChain (self, 0, 1, "Other");
    samplerui::BusPage::answerSaveChain (self, 0, 1, "Mine"); // replaces, comes last
    const juce::String fifty = juce::String::repeatedString ("x", 50);
    samplerui::BusPage::answerSaveChain (self, 0, 1, fifty);
    // Names are cut to 40 characters. Saving the same long name twice must leave one entry, so the
    // match has to be made on the cut name.
    samplerui::BusPage::answerSaveChain (self, 0, 1, fifty);
    samplerui::BusPage::answerSaveChain (self, 0, 1, "   ");
    samplerui::BusPage::answerSaveChain (self, 0, 0, "Cancelled");
    EXPECT_EQ (jqNames (file), "Other|Mine|" + juce::String::repeatedString ("x", 40));
    // Kinds are stored as words, not numbers: kind 2 in memory is "drive" in the file.
    EXPECT_EQ (run ({ "jq", "-r", ".chains[1].chain[0].kind", file.getFullPathName() }), "drive") << "Grit's first effect";
    EXPECT_EQ (host.studio->loggedFeatures.count ("chain_save"), 1u);

    m = page.chainMenu();
    ASSERT_EQ (m.saved.size(), 3u);
    // A different chain goes on first, so finding Grit afterwards proves that the load did it.
    host.studio->loadChain (0, m.presets[3].chain);
    page.applyChain (samplerui::BusPage::loadChainId (0), m.presets, m.saved);
    EXPECT_EQ (host.shown().chain[0].kind, 2) << "Other holds Grit";
    // Another list written behind the menu's back: deleting goes by name.
    SamplerStudio::saveChains ({ m.saved[0], m.saved[1], m.saved[0] });
    page.applyChain (samplerui::BusPage::deleteChainId (0), m.presets, m.saved);
    EXPECT_EQ (jqNames (file), "Mine");
}

TEST (BusChains, AHundredSavedChainsKeepTheirOwnMenuIds)
{
    BusHost host;
    auto& page = host.page();
    std::vector<StoredChain> chains;
    for (int i = 0; i < 120; ++i)
        chains.push_back ({ "Chain " + juce::String (i), host.shown().chain });
    // Marks one entry beyond the hundredth, so loading a neighbour by mistake would be noticed.
    chains[110].chain[0].kind = 3;
    SamplerStudio::saveChains (chains);

    const auto m = page.chainMenu();
    std::set<int> ids;
    int count = 0;
    // Items with id 0 can't be chosen (separators and submenu titles), so they don't count as
    // clashes.
    for (juce::PopupMenu::MenuItemIterator it (m.menu, true); it.next();)
        if (it.getItem().itemID != 0)
        {
            ids.insert (it.getItem().itemID);
            ++count;
        }
    EXPECT_EQ ((int) ids.size(), count) << "no two items share an id";
    // Six presets, a load and a delete item for each of the 120 chains, and three single commands.
    EXPECT_EQ (count, 6 + 120 + 120 + 3);

    page.applyChain (samplerui::BusPage::loadChainId (110), m.presets, m.saved);
    EXPECT_EQ (host.shown().chain[0].kind, 3);
    page.applyChain (samplerui::BusPage::deleteChainId (100), m.presets, m.saved);
    EXPECT_EQ (SamplerStudio::loadChains().size(), 119u);
    // Entry 100 holds an empty chain, so if its delete id were taken for a load, this kind would
    // be 0.
    EXPECT_EQ (host.shown().chain[0].kind, 3) << "deleting loaded nothing";
}

TEST (BusChains, ADamagedChainsFileGivesNoSavedChains)
{
    BusHost host;
    // The scratch data folder may not hold this directory yet, and the text can't be written
    // without it.
    storedChainsFile().getParentDirectory().createDirectory();
    storedChainsFile().replaceWithText ("{ not json");
    const auto m = host.page().chainMenu();
    EXPECT_TRUE (m.saved.empty());
    // Nothing to compare here: the refresh just has to get through with the damaged file in place.
    host.page().refresh();
}

TEST (BusChains, TheDialogAnsweredAfterThePageIsGoneSavesNothing)
{
    BusHost host;
    // The safe pointer turns null when the page is deleted. answerSaveChain is static, so a late
    // answer can still be delivered and has to check that pointer itself.
    juce::Component::SafePointer<samplerui::BusPage> self (host.bus.get());
    host.bus.reset();
    samplerui::BusPage::answerSaveChain (self, 0, 1, "Late");
    EXPECT_FALSE (storedChainsFile().existsAsFile());
}

TEST (BusChains, ResampleThroughTheChainPutsASampleOnTheNextEmptyPad)
{
    BusHost host;
    auto& page = host.page();
    // The pad plays into bus 1 while the page still shows bus 0, so the resampling has to follow
    // the pad's bus and not the selected tab.
    host.sineOn (0, 1, "Tone");
    host.select (0, 0);
    auto m = page.chainMenu();
    // Starts as false, so a menu without the resample item fails the check below.
    bool enabled = false;
    for (juce::PopupMenu::MenuItemIterator it (m.menu); it.next();)
        if (it.getItem().itemID == 202)
        {
            enabled = it.getItem().isEnabled;
            EXPECT_EQ (it.getItem().text, "Resample pad 1 through its bus");
        }
    EXPECT_TRUE (enabled);
    host.studio->loadChain (1, m.presets[0].chain);
    page.applyChain (202, m.presets, m.saved);
    host.settle();
    const auto& made = host.bank().pads[1];
    // Stops here with the studio's messages if nothing was made, since the file below is found by
    // this name.
    ASSERT_TRUE (made.sample.isNotEmpty()) << host.rig.told.joinIntoString ("; ");
    const auto file = host.rig.samplesFolder().getChildFile (made.sample);
    // soxi -c prints the channel count, so the resampled file has to be stereo.
    EXPECT_EQ (run ({ "soxi", "-c", file.getFullPathName() }), "2");

    host.select (0, 5);
    // The menu is built again because the earlier one was made for pad 1, and its items don't
    // follow a new selection.
    m = page.chainMenu();
    for (juce::PopupMenu::MenuItemIterator it (m.menu); it.next();)
        if (it.getItem().itemID == 202)
        {
            EXPECT_FALSE (it.getItem().isEnabled) << "pad 6 has no sound";
        }
}
