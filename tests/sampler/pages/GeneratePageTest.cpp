// The generate page: its options, captions, the stored mode, Generate and
// Again, routing to Rebound and Texture, the generator's undo, the menus and
// the layout.

#include "GeneratePageRig.h"


using namespace tunelark::sampler;
using generatetest::GeneratePageTest;

namespace
{
// Drives the generate page over a studio: a test presses the page's controls through their
// callbacks, then reads back the studio's options, the stored settings, the captions and the
// component bounds. Menus are answered by item id, with 0 standing for a dismissal. Change
// messages arrive later, so a test that alters the studio by hand calls changes() before it looks
// at the page again. Tests that generate also watch the length of the studio's undo list, which
// tells a real generation from a press that was routed elsewhere.
juce::Rectangle<int> at (const juce::Component& c)
{
    return c.getBounds();
}
} // namespace

// One page and one set of options serve the whole table, so the rows must run in order: the tempo
// row expects 80 because the style row has left style 5 picked. Percentages are compared exactly,
// so a handler has to arrive at the same double as the literal, 0.7 for 70. Styles run on over two
// rows of keys with four in the first, which makes key 1 of the second row style 4 + 1 = 5.
TEST_F (GeneratePageTest, HandlersWriteTheirOptions)
{
    makeKit();
    auto& p = makePage();
    auto& o = studio->generateOptions;
    const struct
    {
        const char* what;
        std::function<void()> act;
        // Asked straight after act, before the next row changes the shared options.
        std::function<bool()> holds;
    } cases[] = {
        { "density", [&] { p.densityBox.onChange (30); }, [&] { return o.density == 0.3; } },
        { "complexity", [&] { p.complexityBox.onChange (70); }, [&] { return o.complexity == 0.7; } },
        { "pulse pads", [&] { p.pulsePadsBox.onChange (5); }, [&] { return o.pulsePads == 5; } },
        { "chop pads", [&] { p.chopPadsBox.onChange (12); }, [&] { return o.chops == 12; } },
        { "voices", [&] { p.voicesBox.onChange (4); }, [&] { return o.voices == 4; } },
        { "variations", [&] { p.variationsBox.onChange (2); }, [&] { return o.variations == 2; } },
        { "amount", [&] { p.amountBox.onChange (25); }, [&] { return o.amount == 0.25; } },
        { "octaves", [&] { p.octavesChoice.buttons[1]->onClick(); }, [&] { return o.octaves == 2; } },
        { "bassline", [&] { p.basslineToggle.onClick(); }, [&] { return o.bassline && p.basslineToggle.on; } },
        { "style from the second row", [&] { p.stylesB.buttons[1]->onClick(); },
          [&] { return o.style == 5 && p.stylesA.selected == -1 && p.stylesB.selected == 1; } },
        { "scale", [&] { p.scalesA.buttons[2]->onClick(); }, [&] { return o.scale == 2 && p.scalesB.selected == -1; } },
        { "chord style", [&] { p.chordStylesB.buttons[0]->onClick(); },
          [&] { return o.chordStyle == 3 && p.chordStylesA.selected == -1; } },
        { "tempo of the style", [&] { p.tempoButton.onClick(); }, [&] { return studio->kit.bpm == 80; } },
    };
    for (const auto& c : cases)
    {
        c.act();
        EXPECT_TRUE (c.holds()) << c.what;
    }
}

TEST_F (GeneratePageTest, CaptionsFollowTheOptions)
{
    makeKit();
    // Set before the page is made, so its first captions are built from known values.
    studio->generateOptions.lockedPads = 0;
    studio->selectedPad = 0;
    auto& p = makePage();

    EXPECT_EQ (p.statusLabel.getText(), "Drums  .  seed 1");
    EXPECT_EQ (p.tempoButton.label, "Tempo 90");
    EXPECT_EQ (p.lockButton.label, "Lock pads");
    EXPECT_EQ (p.keyButton.label, "Key 8A");
    EXPECT_EQ (p.titleLabel.getText(), "DRUMS");
    EXPECT_FALSE (p.undoButton.isEnabled());

    // The key follows the selected pad's own key...
    studio->selectedPad = 3;
    // JUCE delivers a change message from the message loop and not inside this call, so the
    // caption can only be read after changes().
    studio->sendChangeMessage();
    changes();
    EXPECT_EQ (p.keyButton.label, "Key 5A");

    // ...until one is picked.
    p.showKeyMenu();
    const auto items = menuItems();
    ASSERT_EQ (items.size(), 24u);
    EXPECT_EQ (items[0].text, "1A");
    EXPECT_EQ (items[23].text, "12B");
    EXPECT_TRUE (items[4].ticked); // 5A
    // The menu lists the twelve A keys first and then the twelve B keys, with ids one above the
    // index: 8B sits at 12 + 7 = 19 and so answers as 20.
    answerMenu (20);               // 8B
    EXPECT_EQ (p.keyButton.label, "Key 8B");
    // Gives pad 1 a key unlike the picked one; a page that still followed the pad would now read
    // 3A.
    bank().pads[0].sourceKey = "3A";
    studio->selectedPad = 0;
    studio->sendChangeMessage();
    changes();
    EXPECT_EQ (p.keyButton.label, "Key 8B");

    // Pads 1 and 3 locked.
    p.showLockMenu();
    answerMenu (1);
    p.showLockMenu();
    answerMenu (3);
    EXPECT_EQ (p.lockButton.label, "Locked: 2");
    // Ids count from 1 and the mask's bits from 0, so answers 1 and 3 set bits 0 and 2. The
    // caption shows the number of set bits, not the pads.
    EXPECT_EQ (studio->generateOptions.lockedPads, 0b101);

    p.stylesA.buttons[2]->onClick();
    EXPECT_EQ (p.tempoButton.label, "Tempo 140");
}

// Making a page reads the stored key into the options and writes the accepted key back, so a
// missing or unknown value is replaced by "drums" in the settings too.
TEST_F (GeneratePageTest, TheStoredModeOnFirstStartAndWhenUnknown)
{
    auto& settings = state->settings();
    const struct
    {
        const char* stored; // null: nothing stored
        int mode;
        const char* after;
    } cases[] = {
        { nullptr, 0, "drums" }, { "chords", 3, "chords" }, { "vox", 5, "vox" }, { "Chords", 0, "drums" }, // keys compare exactly
        { "bogus", 0, "drums" },
    };
    for (const auto& c : cases)
    {
        // The options outlive the page of the previous row, so mode is put back first; otherwise a
        // row expecting 0 could see a mode left over from the row before.
        studio->generateOptions.mode = 0;
        if (c.stored == nullptr)
            settings.removeValue ("pads.genMode");
        else
            settings.setValue ("pads.genMode", c.stored);
        makePage();
        EXPECT_EQ (studio->generateOptions.mode, c.mode) << (c.stored ? c.stored : "(none)");
        EXPECT_EQ (settings.getValue ("pads.genMode"), c.after);
        // Modes 0 to 3 light the first row and the later ones the second, less four: "vox" is mode
        // 5, so the first row has -1 and the second 5 - 4 = 1.
        EXPECT_EQ (page->modesA.selected, c.mode < 4 ? c.mode : -1);
        EXPECT_EQ (page->modesB.selected, c.mode < 4 ? -1 : c.mode - 4);
    }

    page->modesB.buttons[3]->onClick();
    EXPECT_EQ (settings.getValue ("pads.genMode"), "texture");
    EXPECT_EQ (page->titleLabel.getText(), "TEXTURE");
    // Compares in both directions: a control that belongs to the mode must show, and one that
    // doesn't must hide. The expected list comes from the page itself, so two controls are also
    // checked by name below.
    for (auto* c : page->switchable())
    {
        const auto shown = page->shownIn (modeTexture);
        EXPECT_EQ (c->isVisible(), std::find (shown.begin(), shown.end(), c) != shown.end());
    }
    EXPECT_TRUE (page->textureButton.isVisible());
    EXPECT_FALSE (page->densityBox.isVisible());
}

TEST_F (GeneratePageTest, GenerateKeepsTheSeedAndAgainDrawsNewOnes)
{
    makeKit();
    auto& p = makePage();
    const auto before = studio->generateUndo.size();
    p.generate();
    EXPECT_EQ (studio->generateOptions.seed, 1u);
    p.generate();
    EXPECT_EQ (studio->generateOptions.seed, 1u) << "Generate passes the same seed";
    EXPECT_EQ (studio->generateUndo.size(), before + 2);
    // The newest undo entry holds the bank as the first press left it, so equality with the live
    // bank means the second press wrote the same steps.
    EXPECT_EQ (studio->kit.banks[0].steps, studio->generateUndo.back().banks[0].bank.steps)
        << "the same seed on the same bank writes the same pattern";

    // Again: the system random's next int shifted right by two, plus one.
    randoms = { 0u, 0xFFFFFFFFu, 0x12345678u };
    // Worked through: 0 gives 0 + 1 = 1, and 0xFFFFFFFF gives 0x3FFFFFFF + 1 = 2^30. Drawn seeds
    // therefore lie between 1 and 2^30, and never come out as the zero that Generate treats as
    // missing.
    const std::uint32_t expected[] = { 1u, 1u << 30, (0x12345678u >> 2) + 1 };
    for (const auto seed : expected)
    {
        p.again();
        EXPECT_EQ (studio->generateOptions.seed, seed);
        EXPECT_EQ (p.statusLabel.getText(), "Drums  .  seed " + juce::String (seed));
    }

    // A zero seed is never passed on.
    studio->generateOptions.seed = 0;
    // One draw is queued for the replacement seed: 40 shifted right by two is 10, plus one is 11.
    randoms = { 40u };
    p.generate();
    EXPECT_EQ (studio->generateOptions.seed, 11u);
}

// In these two modes neither Generate nor Again adds an undo entry, so the list's length is the
// proof that nothing was generated into the bank.
TEST_F (GeneratePageTest, ReboundAndTextureRouteElsewhere)
{
    makeKit();
    auto& p = makePage();
    p.setMode (modeRebound);
    const auto undoBefore = studio->generateUndo.size();
    p.generate();
    ASSERT_NE (p.reboundWindow, nullptr) << "Generate opens the Rebound window";
    EXPECT_EQ (studio->generateUndo.size(), undoBefore) << "and doesn't generate";
    p.reboundWindow.reset();

    p.setMode (modeTexture);
    p.again();
    // Nothing may have happened when again() returns; the notice only turns up once the message
    // loop runs, hence the bounded wait that follows.
    EXPECT_TRUE (notices.isEmpty()) << "the texture press is posted";
    testsupport::pumpUntil ([&] { return !notices.isEmpty(); }, 2000);
    EXPECT_EQ (notices.joinIntoString ("|"), "Texture: The texture of pad 1 is on pad 5.");
    EXPECT_EQ (studio->generateUndo.size(), undoBefore);
}

// The progression menu's ids are two above the stored value: 1 is Random and stores -1, 2 stores 0
// and 3 stores 1. A real progression is picked first so that the later reset to -1 can be seen.
TEST_F (GeneratePageTest, BluesResetsTheProgression)
{
    auto& p = makePage();
    p.setMode (modeChords);
    p.showProgressionMenu();
    auto items = menuItems();
    ASSERT_EQ (items.size(), 5u);
    EXPECT_EQ (items[0].text, "Random");
    EXPECT_TRUE (items[0].ticked);
    EXPECT_EQ (items[2].text, "i iv v i");
    answerMenu (3);
    EXPECT_EQ (studio->generateOptions.progression, 1);
    EXPECT_EQ (p.progressionButton.label, "i iv v i");

    p.scalesB.buttons[2]->onClick();
    // The first row holds scales 0 to 3, so key 2 of the second row is 4 + 2 = 6. Picking it also
    // drops the chosen progression and renames its button.
    EXPECT_EQ (studio->generateOptions.scale, 6);
    EXPECT_EQ (studio->generateOptions.progression, -1);
    EXPECT_EQ (p.progressionButton.label, "Any progression");
    EXPECT_EQ (p.scalesA.selected, -1);
    for (auto* key : p.scalesA.buttons)
        EXPECT_FALSE (key->on);
    EXPECT_TRUE (p.scalesB.buttons[2]->on);

    // Picking Random stores -1; a dismissed menu changes nothing.
    p.showProgressionMenu();
    // Moves away from -1 first, so the dismissal and the Random pick each have a value to keep or
    // to change.
    answerMenu (2);
    EXPECT_EQ (studio->generateOptions.progression, 0);
    p.showProgressionMenu();
    answerMenu (0);
    EXPECT_EQ (studio->generateOptions.progression, 0);
    p.showProgressionMenu();
    answerMenu (1);
    EXPECT_EQ (studio->generateOptions.progression, -1);
}

// Sixteen pads answer with ids 1 to 16, and the unlocking item has id 100, well clear of them. It
// is enabled only while a pad is locked, and its answer clears the whole mask.
TEST_F (GeneratePageTest, TheLockMenu)
{
    makeKit();
    studio->generateOptions.lockedPads = 0;
    auto& p = makePage();
    p.showLockMenu();
    EXPECT_EQ (menuAnchor, &p.lockButton);
    auto items = menuItems();
    ASSERT_EQ (items.size(), 17u);
    EXPECT_EQ (items[0].text, "1  Kick");
    EXPECT_EQ (items[3].text, "4  Keys");
    EXPECT_EQ (items[6].text, "7  (empty)");
    EXPECT_EQ (items[16].id, 100);
    EXPECT_FALSE (items[16].enabled) << "nothing to unlock";
    answerMenu (4);
    p.showLockMenu();
    items = menuItems();
    EXPECT_TRUE (items[3].ticked);
    EXPECT_TRUE (items[16].enabled);
    answerMenu (100);
    EXPECT_EQ (studio->generateOptions.lockedPads, 0);
    EXPECT_EQ (p.lockButton.label, "Lock pads");

    // An answer that arrives after the page has gone is dropped.
    p.showLockMenu();
    // The studio outlives the page, so the mask can still be read afterwards; a late answer that
    // got through would have set bit 1.
    page.reset();
    answerMenu (2);
    EXPECT_EQ (studio->generateOptions.lockedPads, 0);
}

// Asking for two variations adds two banks to the one there, and undo has to take both away again
// as well as restore the steps.
TEST_F (GeneratePageTest, UndoPutsBackAVariationsRun)
{
    makeKit();
    auto& p = makePage();
    bank().steps[0][0] = 100;
    // A copy, so it keeps the steps as they were before the run.
    const auto original = bank().steps;
    p.setMode (modeVariations);
    p.variationsBox.onChange (2);
    p.generate();
    changes();
    ASSERT_EQ (studio->kit.banks.size(), 3u);
    EXPECT_TRUE (p.undoButton.isEnabled());

    // The user moves to the last variation, then undoes.
    studio->currentBank = 2;
    p.undoButton.onClick();
    changes();
    EXPECT_EQ (studio->kit.banks.size(), 1u);
    // With one bank left, index 2 would point past the end, so undo has to bring the current bank
    // back as well.
    EXPECT_EQ (studio->currentBank, 0);
    EXPECT_EQ (bank().steps, original);
    EXPECT_TRUE (studio->generateUndo.empty());
    EXPECT_FALSE (p.undoButton.isEnabled());
    EXPECT_TRUE (errors.isEmpty());
}

// Undo compares the banks with what the generation left. Once one has been added it must touch
// nothing, since deleting or overwriting could cost the user work done by hand.
TEST_F (GeneratePageTest, UndoRefusesWhenABankWasAddedSince)
{
    makeKit();
    auto& p = makePage();
    p.generate();
    changes();
    // Taken by value: emplace_back below may move the banks in memory, which would leave a
    // reference dangling.
    const auto generated = bank();
    studio->kit.banks.emplace_back(); // added by hand
    studio->kit.banks[1].steps[2][3] = 90;

    p.undoButton.onClick();
    changes();
    ASSERT_EQ (errors.size(), 1);
    EXPECT_EQ (errors[0], "The banks changed since that generation, so it can't be undone here; Undo on the pads may still bring it "
                          "back.");
    EXPECT_EQ (studio->kit.banks.size(), 2u) << "nothing deleted";
    EXPECT_EQ (bank().steps, generated.steps) << "nothing overwritten";
    EXPECT_EQ (studio->kit.banks[1].steps[2][3], 90);
    EXPECT_TRUE (studio->generateUndo.empty()) << "the entry is dropped";
}

// Two widths show both ends of the rules. At 600 the left column is a third, 200; at 1800 it stops
// at 330. Each divider stands 12 from its side column, and the middle begins 12 beyond: 200 + 24 =
// 224, and it ends at 463 - 12 = 451, which leaves 227.
TEST_F (GeneratePageTest, LayoutsToTheirNumbers)
{
    const struct
    {
        int w;
        int left, render, renderX, divider1, divider2, middleX, middleW;
    } cases[] = {
        { 600, 200, 125, 475, 212, 463, 224, 227 },
        { 1800, 330, 200, 1600, 342, 1588, 354, 1222 },
    };
    for (const auto& c : cases)
    {
        auto& p = makePage (c.w, 130);
        p.setMode (modeDrums);
        EXPECT_EQ (at (p.modesA), juce::Rectangle<int> (0, 0, c.left, 24)) << c.w;
        EXPECT_EQ (at (p.modesB), juce::Rectangle<int> (0, 28, c.left, 24));
        EXPECT_EQ (at (p.generateButton), juce::Rectangle<int> (0, 60, std::min (c.w / 3, 118), 30));
        EXPECT_EQ (at (p.statusLabel), juce::Rectangle<int> (0, 94, c.left, 20));
        EXPECT_EQ (at (p.renderLabel), juce::Rectangle<int> (c.renderX, 0, c.render, 16));
        EXPECT_EQ (at (p.barsChoice), juce::Rectangle<int> (c.renderX, 16, c.render, 22));
        EXPECT_EQ (p.dividers, (std::vector<int>{ c.divider1, c.divider2 }));
        EXPECT_EQ (at (p.titleLabel), juce::Rectangle<int> (c.middleX, 0, c.middleW, 16));
        EXPECT_EQ (at (p.stylesA), juce::Rectangle<int> (c.middleX, 16, c.middleW, 24));
        EXPECT_EQ (at (p.stylesB), juce::Rectangle<int> (c.middleX, 44, c.middleW, 24));
        EXPECT_EQ (at (p.densityBox), juce::Rectangle<int> (c.middleX, 74, 100, 34));
        EXPECT_EQ (at (p.complexityBox), juce::Rectangle<int> (c.middleX + 108, 74, 100, 34));

        p.setMode (modeChords);
        // Two halves with a gap of 8: for 227 the left gets 113 - 4 = 109, the right starts 117
        // along and takes the odd pixel, 110.
        const int a = c.middleW / 2 - 4;
        EXPECT_EQ (at (p.scalesA), juce::Rectangle<int> (c.middleX, 16, a, 24));
        EXPECT_EQ (at (p.chordStylesA), juce::Rectangle<int> (c.middleX + a + 8, 16, c.middleW - a - 8, 24));

        p.setMode (modeTexture);
        // S is 130 at both widths, so the centring term is 0 and the button ends flush with the
        // middle column: 224 + 227 - 130 = 321.
        const int S = std::min (c.middleW, 130);
        EXPECT_EQ (at (p.textureButton), juce::Rectangle<int> (c.middleX + c.middleW - S - (130 - S) / 2, 76, 130, 30));
        EXPECT_EQ (at (p.grainBox), juce::Rectangle<int> (c.middleX, 16, 84, 34));
    }

    // 100 high: the render buttons are raised to 22 and the third gets what is left.
    auto& p = makePage (600, 100);
    p.setMode (modeDrums);
    // Rows step by 22 + 4, so the third starts at 96 and only 4 of the 100 remain. The density box
    // is cut in the same way, 100 - 74 = 26.
    EXPECT_EQ (at (p.renderPatternButton), juce::Rectangle<int> (475, 44, 125, 22));
    EXPECT_EQ (at (p.renderVariationsButton), juce::Rectangle<int> (475, 70, 125, 22));
    EXPECT_EQ (at (p.renderChordsButton), juce::Rectangle<int> (475, 96, 125, 4));
    EXPECT_EQ (at (p.densityBox).getHeight(), 26);

    // Nothing goes below zero on a tiny page.
    auto& tiny = makePage (30, 10);
    for (auto* c : tiny.getChildren())
        EXPECT_TRUE (c->getWidth() >= 0 && c->getHeight() >= 0);
}
