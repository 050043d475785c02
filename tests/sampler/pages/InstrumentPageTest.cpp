// The instrument page over a real studio on a fixture kit: lighting, preset
// keys, knob undo, prints (their files, levels and failures) and the kit menu.

#include "GeneratePageRig.h"

#include "sampler/instruments/DrumStyles.h"
#include "sampler/instruments/InstrumentEngines.h"
#include "sampler/pages/InstrumentPage.h"

using generatetest::samplesFolder;
using samplerui::InstrumentPage;
using namespace tunelark::sampler;

namespace
{
// Puts an instrument page on the fixture's studio and replaces the page's two static hooks, so the
// kit menu and the question before loading are captured instead of shown. A test makes the kit,
// makes the page, picks a pad with select(), presses keys or knobs, and then reads the pad, the
// undo list and the collected errors and notices. For a menu it calls showKitMenu, reads the
// copied items and answers through menuAnswer and, if a question came up, askAnswer. Printed files
// are examined with command-line audio tools where these are installed.
class InstrumentPageTest : public generatetest::GeneratePageTest
{
protected:
    void SetUp() override
    {
        GeneratePageTest::SetUp();
        savedMenu = InstrumentPage::showMenu;
        savedAsk = InstrumentPage::askToLoad;
        // The hooks are static and these lambdas hold this, so they must not outlive the test;
        // TearDown puts the saved ones back.
        InstrumentPage::showMenu = [this] (juce::PopupMenu& menu, juce::Component*, std::function<void (int)> answer)
        {
            // A copy, since the menu handed in may be gone by the time a test reads its items.
            kitMenu = menu;
            menuAnswer = std::move (answer);
        };
        InstrumentPage::askToLoad = [this] (const juce::String& title, const juce::String& message, juce::Component*,
                                            std::function<void (bool)> answer)
        {
            questions.add (title + " " + message);
            askAnswer = std::move (answer);
        };
    }

    void TearDown() override
    {
        // The page refers to the studio, so it goes before the base class clears up.
        inst.reset();
        InstrumentPage::showMenu = savedMenu;
        InstrumentPage::askToLoad = savedAsk;
        GeneratePageTest::TearDown();
    }

    InstrumentPage& makeInstrumentPage()
    {
        inst = std::make_unique<InstrumentPage> (*studio);
        inst->setSize (440, 330);
        select (0);
        return *inst;
    }

    // Refreshes directly, without waiting for a change message, so a test can check the page on
    // the next line. Writing selectedPad alone leaves the page showing the previous pad, which one
    // test relies on.
    void select (int pad)
    {
        studio->selectedPad = pad;
        if (inst != nullptr)
            inst->refresh();
    }

    juce::StringArray menuTexts() const
    {
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (kitMenu); it.next();)
            texts.add (it.getItem().text);
        return texts;
    }

    // Returns one property of an audio file as text. The program ends its output with a newline,
    // which trim() removes so the result compares with a plain string.
    static juce::String soxi (const juce::String& option, const juce::File& file)
    {
        juce::String out;
        testsupport::runProgram ({ "soxi", option, file.getFullPathName() }, &out);
        return out.trim();
    }

    std::unique_ptr<InstrumentPage> inst;
    juce::PopupMenu kitMenu;
    // Kept after use, so a test can answer late, or answer the same question twice.
    std::function<void (int)> menuAnswer;
    std::function<void (bool)> askAnswer;
    juce::StringArray questions;

private:
    std::function<void (juce::PopupMenu&, juce::Component*, std::function<void (int)>)> savedMenu;
    std::function<void (const juce::String&, const juce::String&, juce::Component*, std::function<void (bool)>)> savedAsk;
};
} // namespace

// Engines are spread over two rows of keys, melodic and drum, and the row without the pad's engine
// must have no selection. Moving from Bell to Tom therefore has to put out a key in one row as
// well as light one in the other.
TEST_F (InstrumentPageTest, LightsTheEngineOfThePadAndHidesTheRestWithout)
{
    makeKit();
    auto& page = makeInstrumentPage();
    EXPECT_EQ (page.engineChoice.selected, -1);
    EXPECT_EQ (page.drumChoice.selected, -1);
    for (auto* k : page.knobs)
        EXPECT_FALSE (k->isVisible());
    EXPECT_TRUE (page.presetKeys.isEmpty());
    EXPECT_FALSE (page.presetsCaption.isVisible() || page.printButton.isVisible());
    EXPECT_TRUE (page.info.getText().startsWith ("Pick an engine"));

    studio->setInstrument (7, engineBell);
    studio->setInstrument (8, engineTom);
    select (7);
    EXPECT_EQ (page.engineChoice.selected, 6);
    EXPECT_TRUE (page.engineChoice.buttons[6]->on);
    EXPECT_EQ (page.drumChoice.selected, -1);
    EXPECT_EQ (page.knobs[2]->label, "Brightness");
    EXPECT_FALSE (page.knobs[3]->isVisible()) << "Bell has three knobs";
    EXPECT_TRUE (page.printButton.isVisible());
    select (8);
    EXPECT_EQ (page.drumChoice.selected, 5);
    EXPECT_TRUE (page.drumChoice.buttons[5]->on);
    EXPECT_FALSE (page.engineChoice.buttons[6]->on);
    EXPECT_EQ (page.knobs[1]->getTooltip(), "Decay 50% (double-click: default)");
}

// Keys are rebuilt only when the engine changes; between two pads with the same engine they stay
// the same objects and only their lights change.
TEST_F (InstrumentPageTest, PresetKeysFollowTheEngineAndLightOnlyOnExactValues)
{
    makeKit();
    auto& page = makeInstrumentPage();
    studio->setInstrument (9, enginePoly);
    select (3); // Keys, a Poly
    ASSERT_EQ (page.presetKeys.size(), (int) instrumentPresets (enginePoly).size());
    // Held to compare addresses. Pads 4 and 10 are both Poly, so the same key must still be there
    // after the switch.
    auto* first = page.presetKeys[0];
    select (9); // another Poly
    EXPECT_EQ (page.presetKeys[0], first) << "the same engine keeps its keys";

    page.presetKeys[1]->onClick();
    const auto preset = instrumentPresets (enginePoly)[1];
    EXPECT_EQ (bank().pads[9].instrument->params, preset.values);
    EXPECT_TRUE (page.presetKeys[1]->on);
    EXPECT_FALSE (page.presetKeys[0]->on);

    // A step of 0.01 is enough to put the light out, so there is no tolerance around a preset.
    page.knobs[0]->onChange (preset.values[0] + 0.01);
    page.refresh();
    EXPECT_FALSE (page.presetKeys[1]->on) << "moved off the preset's value";

    studio->setInstrument (10, engineBass);
    select (10);
    EXPECT_EQ (page.presetKeys.size(), (int) instrumentPresets (engineBass).size());
    EXPECT_EQ (page.presetKeys[0]->caption, juce::String (instrumentPresets (engineBass)[0].name));
}

// Moves of one knob in a row share an undo step, and a move of another knob starts the next: three
// moves of knob 2 add one step, and knob 3 makes it two.
TEST_F (InstrumentPageTest, KnobDragsAreOneUndoStepAndPickingTheEngineAgainResets)
{
    makeKit();
    auto& page = makeInstrumentPage();
    select (3);
    const auto undoBefore = studio->padsUndo.size();
    for (double v : { 0.2, 0.3, 0.4 })
        page.knobs[2]->onChange (v);
    EXPECT_EQ (studio->padsUndo.size(), undoBefore + 1) << "one drag, one step";
    EXPECT_FLOAT_EQ (bank().pads[3].instrument->params[2], 0.4f);
    page.knobs[3]->onChange (0.9);
    EXPECT_EQ (studio->padsUndo.size(), undoBefore + 2) << "another knob, another step";
    // Past the top of the range: the stored value is held at 1, not refused.
    page.knobs[2]->onChange (1.5);
    EXPECT_FLOAT_EQ (bank().pads[3].instrument->params[2], 1.0f);

    // Pressing the key that is already lit isn't ignored: it puts the engine's defaults back over
    // the knob moves made above.
    page.engineChoice.buttons[1]->onClick(); // Poly again
    EXPECT_EQ (bank().pads[3].instrument->params, engineDefaults (enginePoly));
    EXPECT_EQ (page.engineChoice.selected, 1);
    page.drumChoice.buttons[0]->onClick();
    EXPECT_EQ (bank().pads[3].instrument->engine, engineKick);
    EXPECT_EQ (page.engineChoice.selected, -1);
    EXPECT_EQ (page.drumChoice.selected, 0);
}

TEST_F (InstrumentPageTest, WithTheInstrumentOffPresetsKnobsAndPrintDoNothing)
{
    makeKit();
    auto& page = makeInstrumentPage();
    select (3);
    ASSERT_FALSE (page.presetKeys.isEmpty());
    // Set without refresh(), so the keys still belong to pad 4 while the studio already points at
    // pad 1. The handlers have to look at the pad's instrument when pressed, not trust what is on
    // show.
    studio->selectedPad = 0; // a sample pad, the keys still shown
    const auto undoBefore = studio->padsUndo.size();
    // Cleared so that a handler which marks the kit as changed without changing anything would be
    // noticed too.
    studio->dirty = false;
    page.presetKeys[0]->onClick();
    page.knobs[0]->onChange (0.7);
    page.printToSample();
    EXPECT_EQ (studio->padsUndo.size(), undoBefore);
    EXPECT_FALSE (studio->dirty);
    EXPECT_EQ (bank().pads[0].sample, "kick.wav");
    EXPECT_FALSE (bank().pads[0].instrument.has_value());
    EXPECT_TRUE (errors.isEmpty() && notices.isEmpty());
}

// Printing swaps the pad's instrument for a recording of it. The pad gets a file, a play mode and
// the note's key, loses its instrument and its knob locks, and has its sample loaded into the
// engine at once.
TEST_F (InstrumentPageTest, ABassPrintIsAGateSampleOfItsNote)
{
    makeKit();
    auto& page = makeInstrumentPage();
    studio->setInstrument (7, engineBass);
    // One lock is set beforehand; without it the loop below would pass even if printing left the
    // locks alone. 0xFF is the value of a step without a lock.
    bank().knobLocks[7][3][1] = 40;
    select (7);
    page.printButton.onClick();
    ASSERT_TRUE (errors.isEmpty()) << errors.joinIntoString ("|");
    EXPECT_EQ (notices, juce::StringArray ("Printed: Pad 8 now plays a sample of its instrument."));
    const auto& pad = bank().pads[7];
    EXPECT_FALSE (pad.instrument.has_value());
    EXPECT_EQ (pad.mode, 1);
    EXPECT_EQ (pad.sourceKey, "8B");
    EXPECT_TRUE (pad.sample.startsWith ("Bass print "));
    for (const auto& step : bank().knobLocks[7])
        for (auto lock : step)
            ASSERT_EQ (lock, 0xFF);
    EXPECT_NE (studio->padEngine.samples[7].load(), nullptr);

    const auto file = samplesFolder().getChildFile (pad.sample);
    ASSERT_TRUE (file.existsAsFile());
    // Without the tool the checks above still count; only the file's format goes unchecked. 51904
    // frames at 48000 a second are about 1.08 seconds.
    if (testsupport::haveProgram ("soxi"))
    {
        EXPECT_EQ (soxi ("-r", file), "48000");
        EXPECT_EQ (soxi ("-c", file), "2");
        EXPECT_EQ (soxi ("-s", file), "51904");
    }
}

TEST_F (InstrumentPageTest, APolyPrintSoundsItsC3)
{
    if (!testsupport::haveProgram ("aubiopitch"))
        GTEST_SKIP() << "needs aubio-tools";
    makeKit();
    auto& page = makeInstrumentPage();
    studio->setInstrument (3, enginePoly); // its own defaults
    select (3);
    page.printToSample();
    ASSERT_TRUE (errors.isEmpty());
    juce::String out;
    ASSERT_TRUE (testsupport::runProgram ({ "aubiopitch", "-i", samplesFolder().getChildFile (bank().pads[3].sample).getFullPathName() }, &out));
    // The median of the pitches found while the note is held.
    std::vector<double> pitches;
    for (auto line : juce::StringArray::fromLines (out))
    {
        const auto parts = juce::StringArray::fromTokens (line, " ", "");
        // Each useful line is a time and a pitch. The window from 0.1 to 0.9 seconds leaves out
        // the attack and the release, and a pitch of 0 means none was found.
        if (parts.size() == 2 && parts[0].getDoubleValue() > 0.1 && parts[0].getDoubleValue() < 0.9 && parts[1].getDoubleValue() > 0)
            pitches.push_back (parts[1].getDoubleValue());
    }
    ASSERT_FALSE (pitches.empty());
    // The median isn't moved by a few stray readings, such as octave jumps, as a mean would be.
    // nth_element puts only the middle value in place, which is all that is read.
    std::nth_element (pitches.begin(), pitches.begin() + (long) pitches.size() / 2, pitches.end());
    // C3 is 130.81 Hz and the next semitone about 7.8 Hz higher, so a tolerance of 2 can't accept
    // a neighbouring note.
    EXPECT_NEAR (pitches[pitches.size() / 2], 130.81, 2.0) << out.substring (0, 600);
}

TEST_F (InstrumentPageTest, PrintLevelsAndFailures)
{
    struct Level
    {
        float peak, after;
    } levels[] = { { 0.5f, 0.5f }, { 0.891f, 0.891f }, { 1.2f, 0.891f } };
    for (const auto& c : levels)
    {
        // The largest value is negative, so the peak has to be taken from absolute values.
        std::vector<float> s{ 0.1f, -c.peak, 0.2f };
        EXPECT_FLOAT_EQ (InstrumentPage::levelPrint (s), c.peak);
        EXPECT_NEAR (-s[1], c.after, 1e-6) << c.peak;
    }

    makeKit();
    auto& page = makeInstrumentPage();
    // An engine this program doesn't have renders nothing.
    bank().pads[9].instrument = Instrument{ 13, {} };
    bank().pads[9].name = "Odd";
    select (9);
    page.printToSample();
    EXPECT_EQ (errors, juce::StringArray ("This instrument's note is silent."));
    EXPECT_TRUE (bank().pads[9].instrument.has_value());

    // A print that can't be written leaves the pad as it was.
    errors.clear();
    select (3);
    const auto undoBefore = studio->padsUndo.size();
    ASSERT_TRUE (samplesFolder().deleteRecursively());
    // A plain file now stands where the folder was, so the folder can't simply be made again and
    // the write has to fail.
    ASSERT_TRUE (samplesFolder().replaceWithText ("not a folder"));
    page.printToSample();
    EXPECT_EQ (errors, juce::StringArray ("Couldn't save the printed sound."));
    EXPECT_TRUE (bank().pads[3].instrument.has_value());
    EXPECT_TRUE (bank().pads[3].sample.isEmpty());
    // A failed print must not leave an undo step that would undo nothing.
    EXPECT_EQ (studio->padsUndo.size(), undoBefore);
    EXPECT_TRUE (notices.isEmpty());
}

// Answers are ids one above the style's index, because the menu starts with a heading: Trap is
// style 2, text 3 and id 3. The question counts the pads that have a sound, and its wording
// changes for a single one.
TEST_F (InstrumentPageTest, TheKitMenuAsksOnlyWhenSoundingPadsWouldBeReplaced)
{
    makeKit();
    makeInstrumentPage();
    const auto& styles = drumStyles();
    const int trap = 2;
    ASSERT_EQ (styles[(size_t) trap].name, "Trap");
    ASSERT_EQ (styles[(size_t) trap].pads.size(), 13u);

    InstrumentPage::showKitMenu (*studio, inst.get());
    auto texts = menuTexts();
    ASSERT_EQ (texts.size(), 9);
    EXPECT_EQ (texts[0], "Load a kit into bank A");
    EXPECT_EQ (texts[3], "Trap");
    EXPECT_EQ (texts[8], "Classic analog");

    // Five pads of the fixture have sounds.
    menuAnswer (trap + 1);
    ASSERT_EQ (questions.size(), 1);
    EXPECT_EQ (questions[0], "Load Trap? 5 pads of bank A have a sound now. The kit replaces pads 1 to 13 (the pattern stays; Undo brings "
                             "them back).");
    // A refusal must leave the pads alone. The stored answer is then called again with true, which
    // saves opening the menu a second time.
    askAnswer (false);
    EXPECT_EQ (bank().pads[0].sample, "kick.wav");
    askAnswer (true);
    for (int k = 0; k < 13; ++k)
        EXPECT_TRUE (bank().pads[(size_t) k].instrument.has_value()) << k;

    // One sounding pad.
    for (auto& pad : bank().pads)
        pad = {};
    bank().pads[2].sample = "hat.wav";
    questions.clear();
    InstrumentPage::showKitMenu (*studio, inst.get());
    menuAnswer (1);
    ASSERT_EQ (questions.size(), 1);
    EXPECT_TRUE (questions[0].fromFirstOccurrenceOf ("? ", false, false).startsWith ("1 pad of bank A have a sound now."));

    // Empty pads load at once; a dismissed menu does nothing.
    for (auto& pad : bank().pads)
        pad = {};
    questions.clear();
    InstrumentPage::showKitMenu (*studio, inst.get());
    menuAnswer (0);
    EXPECT_FALSE (bank().pads[0].instrument.has_value());
    InstrumentPage::showKitMenu (*studio, inst.get());
    menuAnswer (1);
    EXPECT_TRUE (questions.isEmpty());
    EXPECT_TRUE (bank().pads[0].instrument.has_value());

    // Bank 26 is Z.
    while (studio->kit.banks.size() < 26)
        studio->kit.banks.emplace_back();
    // Banks count from 0, so index 25 is the twenty-sixth letter.
    studio->currentBank = 25;
    InstrumentPage::showKitMenu (*studio, inst.get());
    EXPECT_EQ (menuTexts()[0], "Load a kit into bank Z");

    // An answer after the page went away is dropped.
    studio->currentBank = 0;
    InstrumentPage::showKitMenu (*studio, inst.get());
    inst.reset();
    // Emptied so that no question would be asked: if the late answer weren't dropped, the kit
    // would load at once and show in the check.
    for (auto& pad : bank().pads)
        pad = {};
    menuAnswer (1);
    EXPECT_FALSE (bank().pads[0].instrument.has_value());
}

// The rows stack downwards and fill the height: the print button ends at 258 + 30 = 288, and the
// text takes the last 34 after a gap of 8, down to 330.
TEST_F (InstrumentPageTest, LayoutsToTheirNumbers)
{
    makeKit();
    auto& page = makeInstrumentPage(); // 440 x 330
    studio->setInstrument (3, enginePoly);
    select (3);
    ASSERT_EQ (page.presetKeys.size(), 3);
    EXPECT_EQ (page.engineCaption.getBounds(), juce::Rectangle<int> (0, 0, 440, 16));
    EXPECT_EQ (page.kitsButton.getBounds(), juce::Rectangle<int> (360, 0, 80, 22));
    EXPECT_EQ (page.engineChoice.getBounds(), juce::Rectangle<int> (0, 20, 440, 24));
    EXPECT_EQ (page.drumChoice.getBounds(), juce::Rectangle<int> (0, 48, 378, 24));
    EXPECT_EQ (page.presetsCaption.getBounds(), juce::Rectangle<int> (0, 80, 440, 14));
    // Three keys share the width with gaps of 6: (440 - 12) / 3 rounds down to 142, so the second
    // starts at 148.
    EXPECT_EQ (page.presetKeys[1]->getBounds(), juce::Rectangle<int> (148, 94, 142, 24));
    EXPECT_EQ (page.knobs[0]->getBounds(), juce::Rectangle<int> (0, 126, 110, 62));
    // Knobs stand four to a row, each 110 by 62. Knob 7 is column 3 of the second row: 3 * 110 =
    // 330 and 126 + 62 = 188.
    EXPECT_EQ (page.knobs[7]->getBounds(), juce::Rectangle<int> (330, 188, 110, 62));
    EXPECT_EQ (page.printButton.getBounds(), juce::Rectangle<int> (0, 258, 440, 30));
    EXPECT_EQ (page.info.getBounds(), juce::Rectangle<int> (0, 296, 440, 34));

    select (0); // no keys: the knobs move up by the key row
    // The row of keys was 24 high, so 126 becomes 102.
    EXPECT_EQ (page.knobs[0]->getBounds(), juce::Rectangle<int> (0, 102, 110, 62));
}

// While a modulator waits, the first knob move names its target and changes no parameter; the wait
// then ends, and the same move made again sets the value.
TEST_F (InstrumentPageTest, AKnobTeachesAWaitingModulatorItsParameter)
{
    makeKit();
    while (studio->kit.banks.size() < 3)
        studio->kit.banks.emplace_back();
    studio->currentBank = 2;
    studio->setInstrument (5, engineFm);
    auto& page = makeInstrumentPage();
    select (5);
    const auto before = bank (2).pads[5].instrument->params;
    studio->learningMod = 1;
    page.knobs[3]->onChange (0.9);
    EXPECT_EQ (studio->learningMod, -1);
    EXPECT_EQ (studio->kit.mods[1].target.kind, ModTargetKind::instParam);
    // Bank, pad and knob packed into one number, with 8 knobs to a pad and 16 pads to a bank: 256
    // + 40 + 3 = 299. Using bank 2 makes sure that the bank takes part.
    EXPECT_EQ (studio->kit.mods[1].target.index, 2 * 128 + 5 * 8 + 3);
    EXPECT_EQ (bank (2).pads[5].instrument->params, before) << "the learning move sets nothing";
    page.knobs[3]->onChange (0.9);
    EXPECT_FLOAT_EQ (bank (2).pads[5].instrument->params[3], 0.9f);
}

TEST_F (InstrumentPageTest, APrintIsSavedAtItsOwnPeakUnderTheCeiling)
{
    if (!testsupport::haveProgram ("sox"))
        GTEST_SKIP() << "needs sox";
    // The engine whose default note peaks highest: saved at that peak, or at
    // 0.891 had it gone past, so the printed pad plays as loud as the instrument.
    int loud = 0;
    float loudest = 0;
    for (int e = 0; e < engineCount; ++e)
    {
        auto s = InstrumentPage::renderPrint (e, engineDefaults (e));
        // levelPrint gives the peak from before any scaling, so engines that go past the ceiling
        // can still be told apart.
        if (const float peak = InstrumentPage::levelPrint (s); peak > loudest)
        {
            loudest = peak;
            loud = e;
        }
    }
    // Keeps the test from passing on silence, when the file and the expected level would both be
    // near zero.
    ASSERT_GT (loudest, 0.1f);
    makeKit();
    auto& page = makeInstrumentPage();
    studio->setInstrument (7, loud);
    select (7);
    page.printToSample();
    ASSERT_TRUE (errors.isEmpty());
    juce::String out;
    const auto file = samplesFolder().getChildFile (bank().pads[7].sample);
    // sox writes its statistics to the error stream, so a shell is needed to join that to the
    // output being read.
    ASSERT_TRUE (testsupport::runProgram ({ "sh", "-c", "sox \"" + file.getFullPathName() + "\" -n stats 2>&1" }, &out));
    double peak = 0;
    for (auto line : juce::StringArray::fromLines (out))
        if (line.startsWith ("Min level") || line.startsWith ("Max level"))
            peak = std::max (peak, std::abs (line.fromFirstOccurrenceOf ("level", false, false).trim().getDoubleValue()));
    EXPECT_NEAR (peak, std::min (loudest, 0.891f), 0.001) << engineNames[(size_t) loud];
}
