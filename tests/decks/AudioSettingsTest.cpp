// The audio output section: its rows, the headphone pairs each device offers,
// and what choosing a device, a pair, a level or the preview switch changes.

#include "decks/SectionsHarness.h"
#include "libraryui/EmptyLibrary.h"
#include "support/AudioFixtures.h"

using namespace sectionstest;

namespace
{
// Each test builds the Audio section from the registry, reaches its controls by row number and
// makes a choice as a user would, then looks at the engine, the stored settings and the section
// itself. The row numbers here hold while a device is open; with none open a sentence takes row 0
// and the others move down by one. makeController() adds the decks controller that stores and
// applies headphone choices, so tests that need this call it before building the section. The
// devices are fakes named after their number of outputs, and "Busy" refuses to open.
enum Row : size_t
{
    output,
    headphones,
    level,
    preview,
    device,
    note
};

// Counts the registrations for a group instead of looking for the first one, so that a section
// registered twice is noticed.
int sectionCount (const juce::String& group)
{
    int n = 0;
    for (const auto& s : SettingsWindow::sections())
        n += s.tab == "General" && s.group == group ? 1 : 0;
    return n;
}
} // namespace

TEST_F (SectionsTest, AudioSectionComesFirstWithItsRows)
{
    AudioSettings::registerSection();
    AudioSettings::registerMicSection();
    EXPECT_EQ (sectionCount ("Audio"), 1);
    EXPECT_EQ (sectionCount ("Microphone"), 1);
    for (const auto& s : SettingsWindow::sections())
    {
        if (s.tab == "General" && (s.group == "Audio" || s.group == "Microphone"))
        {
            EXPECT_EQ (s.order, s.group == "Audio" ? 0 : 1);
        }
    }

    auto section = build ("Audio");
    auto& form = dynamic_cast<SettingsForm&> (*section);
    struct Expected
    {
        const char* label;
        int width, height;
    };
    // The first five rows in the order of the enum. The sixth, the note, has no entry here and is
    // checked by its text below.
    const Expected expected[]{ { "Speakers (master)", 240, 44 },
                               { "Headphones (cue)", 240, 44 },
                               { "Headphone level", 200, 44 },
                               { "Preview library tracks in headphones only", 60, 44 },
                               { "", 230, 36 } };
    const auto& rows = form.getRows();
    ASSERT_EQ (rows.size(), 6u);
    for (size_t i = 0; i < std::size (expected); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (rows[i].label, expected[i].label);
        EXPECT_EQ (rows[i].controlWidth, expected[i].width);
        EXPECT_EQ (rows[i].height, expected[i].height);
    }
    EXPECT_TRUE (rows[device].fullWidth);
    EXPECT_EQ (control<juce::TextButton> (*section, device).getButtonText(), juce::String::fromUTF8 ("Sample rate and buffer size…"));
    EXPECT_TRUE (rows[note].note.startsWith (juce::String::fromUTF8 ("Use outputs 3–4 of a DJ interface")));
    EXPECT_EQ (section->getWidth(), 520);
    // The form works out its height from its width, so the expected height is asked for at the
    // same 520 pixels.
    EXPECT_EQ (section->getHeight(), form.heightFor (520));

    auto& slider = control<juce::Slider> (*section, level);
    EXPECT_EQ (slider.getMinimum(), 0.0);
    EXPECT_EQ (slider.getMaximum(), 1.0);
    EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::NoTextBox);
}

TEST_F (SectionsTest, HeadphonePairsFollowTheOpenDevice)
{
    struct Case
    {
        const char* device;
        juce::StringArray items;
    };
    // The first two outputs belong to the speakers, and the headphones get full pairs from those
    // after them. Three outputs leave one without a partner, so there is no pair; five give 3–4
    // and leave the fifth over; eight give three pairs. Where there is no pair, a heading states
    // the channel count.
    const Case cases[]{
        { "Two", { "Off", "[This output has 2 channels]" } },
        { "Three", { "Off", "[This output has 3 channels]" } },
        { "Four", { "Off", juce::String::fromUTF8 ("Outputs 3–4") } },
        { "Five", { "Off", juce::String::fromUTF8 ("Outputs 3–4") } },
        { "Eight",
          { "Off", juce::String::fromUTF8 ("Outputs 3–4"), juce::String::fromUTF8 ("Outputs 5–6"),
            juce::String::fromUTF8 ("Outputs 7–8") } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.device);
        open (c.device);
        auto section = build ("Audio");
        auto& outputs = control<juce::ComboBox> (*section, output);
        // The list of outputs is the same whichever device is open, and it includes the one that
        // will refuse.
        EXPECT_EQ (entries (outputs), juce::StringArray ({ "Two", "Three", "Four", "Five", "Eight", "Busy" }));
        EXPECT_EQ (outputs.getText(), c.device);
        auto& pairs = control<juce::ComboBox> (*section, headphones);
        EXPECT_EQ (entries (pairs), c.items);
        EXPECT_EQ (pairs.getText(), "Off");
        // With the headphones off there is nowhere to send a preview but the master, so the switch
        // can't be used.
        EXPECT_FALSE (control<SettingsSwitch> (*section, preview).isEnabled());
    }

    // No device open: the card says so first, and the pairs are only "Off"
    // and the heading for no channels.
    state->engine.deviceManager.closeAudioDevice();
    auto section = build ("Audio");
    const auto* said = dynamic_cast<juce::Label*> (dynamic_cast<SettingsForm&> (*section).getRows().at (0).control);
    ASSERT_NE (said, nullptr);
    EXPECT_EQ (said->getText(), DeckEngine::noOutputSentence);
    // The sentence takes row 0, hence the + 1.
    EXPECT_EQ (entries (control<juce::ComboBox> (*section, headphones + 1)), juce::StringArray ({ "Off", "[This output has 0 channels]" }));
}

TEST_F (SectionsTest, ChoosingAPairRoutesTheHeadphonesAndThePreview)
{
    open ("Eight");
    makeController();
    auto section = build ("Audio");
    auto& pairs = control<juce::ComboBox> (*section, headphones);
    auto& switchControl = control<SettingsSwitch> (*section, preview);
    // Finds the engine slot that plays the preview by comparing source pointers. If there is none
    // the test fails, so that the false returned then isn't taken for a real answer.
    const auto previewSlotHeadphonesOnly = [this]
    {
        for (auto& slot : state->engine.sourceSlots)
            if (slot.source.load() == &state->preview.audioSource())
                return slot.headphonesOnly.load();
        ADD_FAILURE() << "the preview is not in the engine";
        return false;
    };

    struct Case
    {
        int item, channel;
        bool previewInPhones;
    };
    // The channel is the zero-based first output of the pair, twice the item's index: item 2,
    // outputs 5–6, gives 4. "Off" gives -1. The order jumps up and down and ends with "Off", so
    // that it is chosen while a pair is in use.
    for (const auto c : { Case{ 2, 4, true }, Case{ 1, 2, true }, Case{ 3, 6, true }, Case{ 0, -1, false } })
    {
        SCOPED_TRACE (c.item);
        // Both cues are turned on before each choice, otherwise the check after "Off" would pass
        // without anything being cleared.
        decks->headphoneCue = { true, true };
        pairs.setSelectedItemIndex (c.item, juce::sendNotificationSync);
        EXPECT_EQ (state->engine.cueChannel.load(), c.channel);
        // No case uses 99, so a key that was not stored fails, for the -1 of "Off" as well.
        EXPECT_EQ (settings().getIntValue ("decks.cueChannel", 99), c.channel);
        EXPECT_EQ (pairs.getSelectedItemIndex(), c.item);
        EXPECT_EQ (switchControl.isEnabled(), c.channel > 0);
        EXPECT_EQ (previewSlotHeadphonesOnly(), c.previewInPhones);
        if (c.channel < 0)
        {
            EXPECT_EQ (decks->headphoneCue, (std::array<bool, 2>{ false, false }));
        }
    }

    // The switch keeps previews on the master even with a pair chosen.
    pairs.setSelectedItemIndex (1, juce::sendNotificationSync);
    // Does by hand what a click does: the state changes first, then the handler reads it.
    switchControl.setToggleState (false, juce::dontSendNotification);
    switchControl.onClick();
    EXPECT_FALSE (decks->previewInHeadphones);
    // The fallback is true, so false proves that the choice was stored.
    EXPECT_FALSE (settings().getBoolValue ("decks.previewInHeadphones", true));
    EXPECT_FALSE (previewSlotHeadphonesOnly());
}

TEST_F (SectionsTest, TheLevelIsTheHeadphoneVolume)
{
    open ("Four");
    makeController();
    auto section = build ("Audio");
    auto& slider = control<juce::Slider> (*section, level);
    // The starting level, with nothing stored yet.
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.8);
    slider.setValue (0.3, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (decks->cueVolume, 0.3);
    // The engine holds the level as a float and the controller as a double, hence the comparison
    // with a float's tolerance.
    EXPECT_FLOAT_EQ (state->engine.cueVolume.load(), 0.3f);
    EXPECT_DOUBLE_EQ (settings().getDoubleValue ("decks.cueVolume"), 0.3);
}

TEST_F (SectionsTest, WithoutAControllerTheControlsStoreNothing)
{
    open ("Eight");
    // makeController() is not called here, so the controls have nothing to pass a choice on to.
    auto section = build ("Audio");
    control<juce::Slider> (*section, level).setValue (0.1, juce::sendNotificationSync);
    auto& sw = control<SettingsSwitch> (*section, preview);
    sw.setToggleState (!sw.getToggleState(), juce::dontSendNotification);
    sw.onClick();
    auto& pairs = control<juce::ComboBox> (*section, headphones);
    pairs.setSelectedItemIndex (2, juce::sendNotificationSync);

    // The engine keeps its starting level, not the 0.1 from the slider.
    EXPECT_FLOAT_EQ (state->engine.cueVolume.load(), 0.8f);
    EXPECT_EQ (state->engine.cueChannel.load(), -1);
    // Asks for the keys themselves, since reading a value with a fallback would not show whether
    // one was stored.
    for (const char* key : { "decks.cueVolume", "decks.previewInHeadphones", "decks.cueChannel" })
        EXPECT_FALSE (settings().containsKey (key)) << key;
    EXPECT_EQ (pairs.getText(), "Off"); // refreshed from the engine
}

TEST_F (SectionsTest, SwitchingOutputStopsTheDecksAndThePreviewAndSavesTheDevice)
{
    testsupport::TempFolder temp;
    // One second of stereo at 44100 Hz, which gives the preview a real file to play.
    juce::AudioBuffer<float> tone (2, 44100);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.25f), tone.setSample (1, i, 0.25f);
    const auto wav = temp.file ("tone.wav");
    ASSERT_TRUE (testsupport::writeWav (wav, tone, 44100.0, 16));

    open ("Eight");
    makeController();
    // Channel 4 is outputs 5–6, a pair that "Eight" has and neither of the devices chosen below
    // has.
    decks->setCueChannel (4);
    auto section = build ("Audio");
    auto& outputs = control<juce::ComboBox> (*section, output);
    const auto xml = data.folder().getChildFile ("audio-device.xml");

    // The second round starts from the device the first one opened, so the switches are from
    // "Eight" to "Four" and from "Four" to "Two".
    for (const juce::String target : { "Four", "Two" })
    {
        SCOPED_TRACE (target);
        // Started anew in each round, because the switch before has stopped the decks and the
        // preview.
        for (auto& deck : state->engine.decks)
            deck->play();
        state->preview.play ("t", wav, 0.0);
        ASSERT_TRUE (state->preview.isPlaying());
        decks->headphoneCue = { true, true };

        // Removed first, so that the file read below must have been written by this switch.
        xml.deleteFile();
        // The index comes from the order in which the box lists the outputs: "Four" is 2 and "Two"
        // is 0.
        outputs.setSelectedItemIndex (juce::StringArray ({ "Two", "Three", "Four", "Five", "Eight", "Busy" }).indexOf (target),
                                      juce::sendNotificationSync);

        for (auto& deck : state->engine.decks)
            EXPECT_FALSE (deck->shownPlaying());
        EXPECT_FALSE (state->preview.isPlaying());
        EXPECT_TRUE (state->preview.currentTrackId().isEmpty());
        ASSERT_NE (state->engine.deviceManager.getCurrentAudioDevice(), nullptr);
        EXPECT_EQ (state->engine.deviceManager.getCurrentAudioDevice()->getName(), target);
        EXPECT_EQ (outputs.getText(), target);
        const auto saved = juce::parseXML (xml);
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (saved->getStringAttribute ("audioOutputDeviceName"), target);
        // The speakers' outputs and every other one of the eight the device has.
        EXPECT_EQ (state->engine.deviceManager.getCurrentAudioDevice()->getActiveOutputChannels().countNumberOfSetBits(),
                   target == "Four" ? 4 : 2);
    }
    // Outputs 5-6 don't exist on the two-output device: the headphone cue is off.
    EXPECT_EQ (decks->headphoneCue, (std::array<bool, 2>{ false, false }));
    EXPECT_EQ (control<juce::ComboBox> (*section, headphones).getText(), "Off");
}

// The warning box needs a display, there before anything asks JUCE for one.
class SectionsOnDisplayTest : public SectionsTest
{
protected:
    void SetUp() override
    {
        juce::String noDisplay;
        // The skip returns from here, so without a display neither the base class's set-up nor the
        // test body runs, and the reason is printed.
        if (testsupport::processDisplay (&noDisplay).isEmpty())
            GTEST_SKIP() << noDisplay;
        // Without an application object JUCE keeps Xlib's fatal error handler,
        // and Xvfb without a window manager lacks atoms JUCE sets on windows.
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        SectionsTest::SetUp();
    }
};

TEST_F (SectionsOnDisplayTest, ARefusedOutputSaysSoAndLeavesEverythingStopped)
{
    open ("Eight");
    makeController();
    auto section = build ("Audio");
    for (auto& deck : state->engine.decks)
        deck->play();
    // Index 5 is "Busy", the last entry of the box.
    control<juce::ComboBox> (*section, output).setSelectedItemIndex (5, juce::sendNotificationSync);

    // A refused switch doesn't start the decks again.
    for (auto& deck : state->engine.decks)
        EXPECT_FALSE (deck->shownPlaying());
    // Looks through the top-level windows for the warning by its title. It searches again on each
    // call, so it can be used to wait for the box to appear and later to go.
    const auto box = []() -> juce::AlertWindow*
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (alert->getName() == "Couldn't switch output")
                    return alert;
        return nullptr;
    };
    // The box comes up through the message loop, so the loop is run until it is there, for at most
    // five seconds.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return box() != nullptr; }, 5000));
    EXPECT_EQ (box()->getDescription(), "Couldn't switch output. The device is in use by another program."); // title. message
    box()->exitModalState (0);
    // Closing isn't immediate either. Waiting for it keeps the window from being left open for the
    // tests that follow.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return box() == nullptr; }, 5000));
}

// With no device open (the one chosen refused), the engine's sentence names
// what to do and the device's reason, the speakers' card shows it above its
// rows, and it goes once a device opens.
TEST_F (SectionsTest, WithoutAnOpenDeviceTheCardSaysWhyUntilOneOpens)
{
    auto& engine = state->engine;
    auto& manager = engine.deviceManager;
    auto setup = manager.getAudioDeviceSetup();
    setup.outputDeviceName = "Busy";
    // Asks the device manager directly and not through the speakers' box, so the reason comes back
    // as text and no warning appears.
    const auto error = manager.setAudioDeviceSetup (setup, true);
    ASSERT_EQ (error, "The device is in use by another program.");
    ASSERT_EQ (manager.getCurrentAudioDevice(), nullptr);
    // Set by hand, because the call above went past the engine. outputProblem() adds this reason
    // in brackets after its own sentence.
    engine.lastDeviceError = error;
    EXPECT_EQ (engine.outputProblem(),
               "No sound output: choose a device in Settings > Audio. (The device is in use by another program.)");

    auto section = build ("Audio");
    auto& form = dynamic_cast<SettingsForm&> (*section);
    // The usual six rows and one more at the top.
    ASSERT_EQ (form.getRows().size(), 7u) << "a row for the sentence";
    auto* sentence = dynamic_cast<juce::Label*> (form.getRows()[0].control);
    ASSERT_NE (sentence, nullptr);
    EXPECT_EQ (sentence->getText(), engine.outputProblem());
    EXPECT_TRUE (form.getRows()[0].fullWidth);
    EXPECT_EQ (form.getRows()[1].label, "Speakers (master)");
    // The speakers' box has moved from row 0 to row 1.
    EXPECT_EQ (control<juce::ComboBox> (*section, 1).getTextWhenNothingSelected(), "No sound output");

    open ("Eight");
    EXPECT_EQ (engine.outputProblem(), "");
    // The row stays in the card already built and its text is emptied, so the pointer taken above
    // can still be read. A card built afterwards has six rows again.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return sentence->getText().isEmpty(); }, 2000)) << "the card follows the device";
    EXPECT_EQ (dynamic_cast<SettingsForm&> (*build ("Audio")).getRows().size(), 6u) << "and a card shown again has no such row";
}

// A computer with no device at all: the speakers' box offers no choices and
// says there is no device, and the card beside it says how to get one.
TEST_F (SectionsTest, WithNoDeviceAtAllTheSpeakersBoxSaysWhyItOffersNothing)
{
    state->engine.deviceManager.closeAudioDevice();
    // Emptied before the section is built, so the fake type has no device to list when the card
    // looks for one.
    fakeType->specs.clear();
    auto section = build ("Audio");
    auto& form = dynamic_cast<SettingsForm&> (*section);
    ASSERT_EQ (form.getRows().size(), 7u) << "a row for the sentence";
    auto* sentence = dynamic_cast<juce::Label*> (form.getRows()[0].control);
    ASSERT_NE (sentence, nullptr);
    EXPECT_TRUE (sentence->getText().startsWith ("No device found: no sound card or JACK server was found")) << sentence->getText();
    EXPECT_TRUE (sentence->getText().contains ("jackd")) << "how to start one here";
    auto& speakers = control<juce::ComboBox> (*section, 1);
    // With no items JUCE shows the text for no choices when the box is opened, and the text for
    // nothing selected in the closed box. Both have to say the same.
    EXPECT_EQ (speakers.getNumItems(), 0);
    EXPECT_EQ (speakers.getTextWhenNoChoicesAvailable(), "No device found");
    EXPECT_EQ (speakers.getTextWhenNothingSelected(), "No device found");
}

// The first screen a new user sees says when there is no sound, and, where
// this computer has no device at all, how to get one.
TEST_F (SectionsTest, TheFirstScreenSaysWhenThereIsNoSound)
{
    open ("Eight");
    // The text is settled when the component is made, so a new one is built after the device has
    // been closed.
    EXPECT_EQ (EmptyLibrary (*state).shownNoSound, "") << "nothing while a device plays";
    state->engine.deviceManager.closeAudioDevice();
    EmptyLibrary empty (*state);
    EXPECT_TRUE (empty.shownNoSound.startsWith (DeckEngine::noOutputSentence)) << empty.shownNoSound;
    EXPECT_EQ (empty.shownNoSound, state->engine.outputProblem()) << "devices to choose from: the engine's sentence alone";

    // The second argument is the number of devices. Passing 0 directly tests the longer text
    // without emptying the list of fakes.
    const auto none = EmptyLibrary::noSoundText (DeckEngine::noOutputSentence, 0);
    EXPECT_TRUE (none.startsWith (DeckEngine::noOutputSentence));
    EXPECT_TRUE (none.contains ("No sound card or JACK server was found")) << none;
    EXPECT_TRUE (none.contains ("jackd")) << "how to start one here";
    // With no problem to report the text stays empty, even when no device is counted.
    EXPECT_EQ (EmptyLibrary::noSoundText ({}, 0), "");
}

// A device that comes while none is open (a JACK server started after the
// program, of another kind than the one current) is offered on the card at
// once, and choosing it opens it.
TEST_F (SectionsTest, ADeviceThatComesWhileNoneIsOpenIsOfferedAndOpens)
{
    auto& manager = state->engine.deviceManager;
    manager.closeAudioDevice();
    fakeType->specs.clear();
    // A second device type named "Server", with one device of two outputs, beside the fixture's
    // "Fake" type, which now has none.
    auto server = std::make_unique<testsupport::FakeDeviceType> (std::vector<Spec>{ { "system", 2, {}, {} } }, "Server");
    // The manager takes ownership of the type in the next step. The plain pointer is kept to read
    // its scan count, and stays valid as long as the manager holds the type.
    auto* started = server.get();
    manager.addAudioDeviceType (std::move (server));
    // Adding a type doesn't make it the current one, so the new device belongs to a type that
    // isn't in use.
    ASSERT_EQ (manager.getCurrentAudioDeviceType(), "Fake");
    // Scans made up to here don't count, so the check below compares with this number and not with
    // zero.
    const int scansBefore = started->scans;

    auto section = build ("Audio");
    EXPECT_GT (started->scans, scansBefore) << "the card looks for devices again while none is open";
    auto& speakers = control<juce::ComboBox> (*section, 1);
    ASSERT_EQ (entries (speakers), juce::StringArray ({ "system" }));
    // There is a device to choose, so the text is "No sound output" and not the "No device found"
    // of an empty list.
    EXPECT_EQ (speakers.getTextWhenNothingSelected(), "No sound output");

    speakers.setSelectedItemIndex (0, juce::sendNotificationSync);
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    // Choosing the device has also changed the current type, which opening a device of another
    // type needs.
    EXPECT_EQ (manager.getCurrentAudioDeviceType(), "Server");
    EXPECT_EQ (manager.getCurrentAudioDevice()->getName(), "system");
    EXPECT_EQ (state->engine.outputProblem(), "");
}
