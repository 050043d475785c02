/*
 * Drives the duck box as a user would and checks both what it shows and what it stores. Each test
 * builds a DuckHost over a studio, acts through the duckbox helpers or a value box's onChange, and
 * then reads the bus's Duck in the kit or the box's child components. Edits and change messages
 * are followed by settle() before the stored or shown values are read. Tests that write a Duck
 * directly bypass the studio, which is how values read from a file are imitated. The last test
 * keeps the box after its host has gone.
 */
#include "sampler/pages/MixPagesHost.h"

#include <gtest/gtest.h>

using namespace tunelark::sampler;
using pagetest::MixPagesHost;
namespace duckbox = samplerui::duckbox;

namespace
{
// Owns the box for one bus. As a member of the derived struct, the box is destroyed before
// anything MixPagesHost holds.
struct DuckHost : MixPagesHost
{
    explicit DuckHost (int bus = 0) { box = samplerui::makeDuckBox (*studio, bus); }

    // The first two children are the caption label and the source control, so value box 0 is child
    // 2 and value box 4 is child 6.
    samplerui::ValueBox& valueBox (int i) { return *dynamic_cast<samplerui::ValueBox*> (box->getChildComponent (2 + i)); }
    // Gives a reference into the kit, so a test can also write a Duck without going through the
    // studio.
    Duck& duck (int bus = 0) { return studio->kit.buses[(size_t) bus].duck; }

    std::unique_ptr<juce::Component> box;
};

struct Item
{
    int id;
    juce::String text;
    bool enabled;
    bool sub;
};

// Flattens the menu in display order: a submenu becomes a heading with id 0, followed at once by
// its own items, marked sub by the recursive call. The indexes used below count these headings
// too.
std::vector<Item> itemsOf (const juce::PopupMenu& menu, bool sub = false)
{
    std::vector<Item> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
        {
            items.push_back ({ 0, item.text, true, false });
            for (const auto& inner : itemsOf (*item.subMenu, true))
                items.push_back (inner);
        }
        else
            items.push_back ({ item.itemID, item.text, item.isEnabled, sub });
    }
    return items;
}
} // namespace

TEST (DuckBox, TheSourceMenuListsOtherBusesAndTheBanksPads)
{
    DuckHost host;
    host.soundOn (0, 0).name = "Kick";
    const auto items = itemsOf (duckbox::menuOf (*host.box));
    // "None", three other buses and the submenu heading make 5, so the first of the 16 pads is
    // item 5.
    ASSERT_EQ (items.size(), 5u + 16u);
    const std::vector<std::pair<int, juce::String>> top = {
        { 1, "None" }, { 11, "Bass bus" }, { 12, "Music bus" }, { 13, "Vox bus" }, { 0, "A pad of bank A" }
    };
    for (size_t i = 0; i < top.size(); ++i)
    {
        EXPECT_EQ (items[i].id, top[i].first);
        EXPECT_EQ (items[i].text, top[i].second);
    }
    // Ids encode the source: 10 plus the bus index, or 100 plus the pad's index in its bank. A3 is
    // index 2, hence 102.
    EXPECT_EQ (items[5].id, 100);
    EXPECT_EQ (items[5].text, "A1 Kick");
    EXPECT_TRUE (items[5].enabled);
    EXPECT_EQ (items[7].id, 102);
    EXPECT_EQ (items[7].text, "A3");
    EXPECT_FALSE (items[7].enabled) << "a pad without a sound";

    // Bus 3 leaves itself out at the end of the list, so the Drums bus appears and item 3 is
    // Music, where the first host had Vox.
    DuckHost vox (3);
    const auto voxItems = itemsOf (duckbox::menuOf (*vox.box));
    EXPECT_EQ (voxItems[1].text, "Drums bus");
    EXPECT_EQ (voxItems[3].text, "Music bus") << "its own bus is left out";
}

TEST (DuckBox, ChoosingAPadOfBankBStoresItsSlotAndNamesIt)
{
    DuckHost host (1);
    host.soundOn (1, 2).name = "Snare";
    host.select (1, 0);
    // The id counts within the selected bank, while the stored index counts over the whole kit:
    // pad 2 of bank 1 is slot 1 * 16 + 2 = 18.
    duckbox::choose (*host.box, 102);
    host.settle();
    EXPECT_EQ (host.duck (1).fromKind, 2);
    EXPECT_EQ (host.duck (1).fromIndex, 18);
    EXPECT_EQ (duckbox::sourceText (*host.box), "Pad B3 Snare");

    duckbox::choose (*host.box, 0); // dismissed
    EXPECT_EQ (host.duck (1).fromIndex, 18);
    duckbox::choose (*host.box, 10);
    EXPECT_EQ (host.duck (1).fromKind, 1);
    EXPECT_EQ (duckbox::sourceText (*host.box), "Drums bus");

    // A pad source whose bank is gone keeps its letter and number only.
    host.duck (1).fromKind = 2;
    // Slot 83 is bank index 5, letter F, and pad index 3, shown as 4. The text is read from the
    // kit on the call, with no settle() in between.
    host.duck (1).fromIndex = 5 * 16 + 3;
    EXPECT_EQ (duckbox::sourceText (*host.box), "Pad F4");
    duckbox::choose (*host.box, 1);
    EXPECT_EQ (host.duck (1).fromKind, 0);
    EXPECT_EQ (duckbox::sourceText (*host.box), "None");
}

TEST (DuckBox, LaysOutAt420By200)
{
    DuckHost host;
    EXPECT_EQ (host.box->getBounds().getWidth(), 420);
    host.box->resized();
    EXPECT_EQ (host.box->getChildComponent (0)->getBounds(), juce::Rectangle<int> (10, 8, 150, 26));
    EXPECT_EQ (host.box->getChildComponent (1)->getBounds(), juce::Rectangle<int> (160, 8, 250, 26));
    // Five boxes at a pitch of 80 and 76 wide leave gaps of 4: they start at 12 and the last one
    // ends at 408.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (host.valueBox (i).getBounds(), juce::Rectangle<int> (12 + 80 * i, 42, 76, 40));
    EXPECT_EQ (duckbox::graphOf (*host.box).getBounds(), juce::Rectangle<int> (10, 90, 400, 102));
    EXPECT_EQ (dynamic_cast<juce::Label*> (host.box->getChildComponent (0))->getText(), "Drums: duck from");
}

TEST (DuckBox, ValuesGoThroughTheStudioAndFileValuesShowClamped)
{
    DuckHost host;
    host.valueBox (0).onChange (-30.0);
    host.settle();
    EXPECT_EQ (host.duck().threshold, -30.0);

    // Written straight into the kit, because an out-of-range ratio has to get past the studio's
    // edit path.
    host.duck().ratio = 30;
    host.duck().fromKind = 1; // a self-duck read from a file
    host.duck().fromIndex = 0;
    // JUCE delivers a change message later, on the message thread, so the box refreshes only
    // during settle().
    host.studio->sendChangeMessage();
    host.settle();
    // The box shows the clamped 20 while the kit keeps 30. Showing a file's value must not alter
    // it.
    EXPECT_EQ (host.valueBox (1).value, 20.0);
    EXPECT_EQ (host.duck().ratio, 30.0) << "a refresh writes nothing back";
    host.valueBox (4).onChange (6.0);
    host.settle();
    EXPECT_EQ (host.duck().fromKind, 0) << "the next edit drops the self-duck";
}

TEST (DuckBox, TheGraphDrawsTheEnginesMetersWhileAPadDucksABus)
{
    DuckHost host (1);
    host.rig.playByHand();
    host.sineOn (0, 0, "Kick");
    host.sineOn (1, 1, "Bass");
    // Kind 2 with index 0 makes pad slot 0 the trigger for bus 1.
    host.studio->editDuck (1,
                           [] (Duck& d)
                           {
                               d.fromKind = 2;
                               d.fromIndex = 0;
                               d.threshold = -30;
                           });
    host.settle();
    auto& graph = duckbox::graphOf (*host.box);
    // Painted before any sample is taken, as the empty graph that the later picture must differ
    // from.
    const auto before = uitest::paintComponent (graph, 400, 102);
    EXPECT_EQ (duckbox::readout (*host.box), "REDUCTION 0.0 DB");

    host.studio->padEngine.trigger (0, 1.0f, 0.0);
    host.studio->padEngine.trigger (1, 1.0f, 0.0);
    // One sampleGraph() after each rendered block gives the graph ten readings in a row, taken by
    // hand at fixed points.
    for (int i = 0; i < 10; ++i)
    {
        host.rig.render (1536);
        duckbox::sampleGraph (*host.box);
    }
    const float reduction = host.studio->padEngine.duckReductionDb[1].load();
    ASSERT_LT (reduction, -1.0f) << "the engine ducks bus 1";
    // The engine's figure is negative decibels and the readout is positive: -6.04 would read
    // "REDUCTION 6.0 DB".
    EXPECT_EQ (duckbox::readout (*host.box), "REDUCTION " + juce::String (-reduction, 1) + " DB");

    // Red bars hang from the top edge at the right, where the newest samples are.
    const auto image = uitest::paintComponent (graph, 400, 102);
    const auto c = image.getPixelAt (395, 4);
    EXPECT_GT (c.getRed(), c.getGreen() + 40) << "a reduction bar";
    EXPECT_FALSE (uitest::sameImage (before, image));

    // Amount 0 switches ducking off: the engine reports no reduction.
    host.studio->editDuck (1, [] (Duck& d) { d.amount = 0; });
    // The readout changes only after the engine has rendered with the new amount and the graph has
    // been sampled again.
    host.rig.render (1536);
    duckbox::sampleGraph (*host.box);
    EXPECT_EQ (duckbox::readout (*host.box), "REDUCTION 0.0 DB");
}

TEST (DuckBox, OutlivesItsStudioSafely)
{
    std::unique_ptr<juce::Component> box;
    {
        DuckHost host;
        // Moving the pointer out leaves the host's own one null, so the host's destructor takes
        // the studio away but not the box.
        box = std::move (host.box);
    }
    // There are no expectations here: sampling, choosing, editing and deleting must simply do
    // nothing harmful once the studio is gone, and a crash is the failure.
    duckbox::sampleGraph (*box);
    duckbox::choose (*box, 11);
    dynamic_cast<samplerui::ValueBox*> (box->getChildComponent (2))->onChange (-10.0);
    box.reset();
}
