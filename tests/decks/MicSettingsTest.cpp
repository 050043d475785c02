// The microphone section: its rows, the input and channel lists each device
// offers, what its controls store through the controller, and the meters.

#include "decks/SectionsHarness.h"

using namespace sectionstest;

namespace
{
// Row indexes: the input device, twelve rows per microphone, then the shared ones.
constexpr size_t inputRow = 0;
// The last microphone row is micRow (1, compressor) = 1 + 12 + 11 = 24, so the shared rows start
// at 25. A row added per microphone changes the 12 here, the enum below and each shared index.
constexpr size_t micRow (int mic, size_t offset)
{
    return 1 + (size_t) mic * 12 + offset;
}
// The order is the order of the rows in the form. MicSectionRows walks its suffixes and widths by
// the same numbers, so the enum and both arrays must be reordered together.
enum MicOffset : size_t
{
    channel,
    meter,
    speakers,
    record,
    phones,
    gain,
    eqLow,
    eqMid,
    eqHigh,
    lowCut,
    gate,
    compressor
};
constexpr size_t showMic2Row = 25, talkoverRow = 26, depthRow = 27, offsetRow = 28, noteRow = 29;

// Mono entries come first, then the pairs, and the tests select by that position: with four
// inputs, 0 to 3 are single channels, 4 is A + B and 5 is C + D.
juce::StringArray channelList (std::initializer_list<const char*> mono, std::initializer_list<const char*> stereo)
{
    juce::StringArray out;
    for (auto* m : mono)
        out.add (juce::String (m) + " (mono)");
    for (auto* s : stereo)
        out.add (juce::String (s) + " (stereo)");
    return out;
}

// Acts as a user's click without the message loop. The state is flipped first, silently, so that
// the handler called by hand finds the new state and runs once.
void click (SettingsSwitch& sw)
{
    sw.setToggleState (!sw.getToggleState(), juce::dontSendNotification);
    sw.onClick();
}
} // namespace

TEST_F (SectionsTest, MicSectionRows)
{
    open ("Four");
    auto section = build ("Microphone");
    auto& form = dynamic_cast<SettingsForm&> (*section);
    const auto& rows = form.getRows();
    // One input row, 2 * 12 microphone rows and 5 shared ones. It asserts because the lines below
    // index up to row 29.
    ASSERT_EQ (rows.size(), 30u);
    EXPECT_EQ (rows[inputRow].label, "Input device");
    const char* suffixes[]{ " input",
                            " level",
                            " in the speakers",
                            " in recordings and broadcasts",
                            " in the headphones",
                            " gain",
                            " EQ low",
                            " EQ mid",
                            " EQ high",
                            " low cut (80 Hz)",
                            " noise gate",
                            " compressor" };
    const int widths[]{ 240, 200, 60, 60, 60, 220, 220, 220, 220, 60, 60, 60 };
    for (int m = 0; m < 2; ++m)
        for (size_t i = 0; i < 12; ++i)
        {
            // Names the row in a failure, since the checks below run 24 times with the same text.
            SCOPED_TRACE (rows[micRow (m, i)].label);
            EXPECT_EQ (rows[micRow (m, i)].label, "MIC " + juce::String (m + 1) + suffixes[i]);
            EXPECT_EQ (rows[micRow (m, i)].controlWidth, widths[i]);
            EXPECT_EQ (rows[micRow (m, i)].height, i == meter ? 30 : 44);
        }
    EXPECT_EQ (rows[showMic2Row].label, "Show MIC 2 on the mixer");
    EXPECT_EQ (rows[talkoverRow].label, "Talkover: lower the music while you speak");
    EXPECT_EQ (rows[depthRow].label, "Talkover depth");
    EXPECT_EQ (rows[offsetRow].label, "Looper timing for mic loops");
    EXPECT_TRUE (rows[noteRow].note.startsWith ("Turn a mic on with the MIC button on the mixer."));
    EXPECT_EQ (section->getWidth(), 520);
    // The section is as tall as its rows at this width, with no space of its own around the form.
    EXPECT_EQ (section->getHeight(), form.heightFor (520));
    EXPECT_EQ (rows[micRow (0, meter)].control->getHeight(), 18);

    struct SliderRange
    {
        size_t row;
        double low, high, step;
        const char* suffix;
    };
    // One row stands for each kind of slider: gain reaches +24 dB, an EQ band stops at +12, and
    // both shared sliders move in whole steps. The bounds are exact in binary, so plain equality
    // works.
    for (const auto& r : { SliderRange{ micRow (1, gain), -12, 24, 0.5, " dB" }, SliderRange{ micRow (0, eqMid), -12, 12, 0.5, " dB" },
                           SliderRange{ depthRow, 3, 30, 1, " dB" }, SliderRange{ offsetRow, -50, 50, 1, " ms" } })
    {
        auto& slider = control<juce::Slider> (*section, r.row);
        EXPECT_EQ (slider.getMinimum(), r.low);
        EXPECT_EQ (slider.getMaximum(), r.high);
        EXPECT_EQ (slider.getInterval(), r.step);
        EXPECT_EQ (slider.getTextValueSuffix(), r.suffix);
        EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxRight);
    }
}

TEST_F (SectionsTest, ChannelListsFollowTheOpenDevicesInputs)
{
    struct Case
    {
        const char* device;
        juce::StringArray items;
    };
    // "Three" shows that an odd last input gets no pair. "Five" isn't among the devices with
    // inputs listed below and gets the same eight numbered placeholders as when no device is open.
    const Case cases[]{
        { "Four", channelList ({ "A", "B", "C", "D" }, { "A + B", "C + D" }) },
        { "Three", channelList ({ "A", "B", "C" }, { "A + B" }) },
        { "Five", channelList ({ "Input 1", "Input 2", "Input 3", "Input 4", "Input 5", "Input 6", "Input 7", "Input 8" },
                               { "Input 1 + Input 2", "Input 3 + Input 4", "Input 5 + Input 6", "Input 7 + Input 8" }) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.device);
        open (c.device);
        // Built anew for each device, after it is open, because the check is on what a fresh
        // section offers.
        auto section = build ("Microphone");
        for (int m = 0; m < 2; ++m)
            EXPECT_EQ (entries (control<juce::ComboBox> (*section, micRow (m, channel))), c.items);
        // Every device with inputs, rescanned for the section.
        EXPECT_EQ (entries (control<juce::ComboBox> (*section, inputRow)),
                   juce::StringArray ({ "Same as the speakers' device", "Two", "Three", "Four", "Eight" }));
        EXPECT_EQ (control<juce::ComboBox> (*section, inputRow).getSelectedItemIndex(), 0);
    }
    // Three sections were built, so three scans at least; further scans from elsewhere don't fail
    // the test.
    EXPECT_GE (fakeType->scans, 3);

    // No device open: eight placeholders and their four pairs.
    state->engine.deviceManager.closeAudioDevice();
    auto section = build ("Microphone");
    EXPECT_EQ (entries (control<juce::ComboBox> (*section, micRow (1, channel))), cases[2].items);
}

TEST_F (SectionsTest, ChoosingChannelsAndInputsStoresThemAndReopensOnlyForAMicThatIsOn)
{
    open ("Four");
    // The controller comes before the section: without one the controls store nothing, as
    // WithoutAControllerTheMicSectionStoresNothing checks.
    makeController();
    auto section = build ("Microphone");
    auto& mic1 = control<juce::ComboBox> (*section, micRow (0, channel));
    auto& mic2 = control<juce::ComboBox> (*section, micRow (1, channel));
    EXPECT_EQ (mic1.getText(), "A (mono)"); // the defaults: MIC 1 on the first input, MIC 2 on the second
    EXPECT_EQ (mic2.getText(), "B (mono)");

    // Entry 5 follows four single inputs and A + B, so it gives left 2 and right 3, counted from
    // 0. The synchronous notification makes the handler finish before the checks that follow.
    mic1.setSelectedItemIndex (5, juce::sendNotificationSync); // C + D
    EXPECT_EQ (decks->mics[0].left, 2);
    EXPECT_EQ (decks->mics[0].right, 3);
    EXPECT_EQ (settings().getIntValue ("mic1.left"), 2);
    EXPECT_EQ (settings().getIntValue ("mic1.right"), 3);
    auto* device = state->engine.deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_TRUE (device->getActiveInputChannels().isZero()) << "both mics off: nothing is opened";

    // The microphone isn't taken to be on when the call returns: messages are pumped until the
    // flag is set, for at most five seconds.
    decks->setMicOn (1, true);
    ASSERT_TRUE (testsupport::pumpUntil ([this] { return decks->mics[1].on; }, 5000));
    mic2.setSelectedItemIndex (0, juce::sendNotificationSync); // A alone
    EXPECT_EQ (decks->mics[1].left, 0);
    // A right channel of -1 marks a single input.
    EXPECT_EQ (decks->mics[1].right, -1);
    // Fetched again rather than reusing the earlier pointer, since a reopening may have replaced
    // the device object.
    device = state->engine.deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    // The value is a bit per channel: 1 is input A alone. MIC 1 is still set to C + D, which would
    // add bits 2 and 3 (4 + 8), but it is off and so opens nothing.
    EXPECT_EQ (device->getActiveInputChannels().toInteger(), 1) << "MIC 2 is on: its new input is open";

    // The input device: a name, then back to the speakers' device.
    auto& inputs = control<juce::ComboBox> (*section, inputRow);
    // Entry 0 is the speakers' device, then come Two, Three, Four and, at 4, Eight.
    inputs.setSelectedItemIndex (4, juce::sendNotificationSync);
    EXPECT_EQ (decks->micDevice, "Eight");
    EXPECT_EQ (settings().getValue ("mic.device"), "Eight");
    EXPECT_EQ (inputs.getText(), "Eight");
    inputs.setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_EQ (decks->micDevice, "");
    // "unset" would come back if the key were missing, so this also shows that the choice is
    // written rather than the key removed.
    EXPECT_EQ (settings().getValue ("mic.device", "unset"), "");

    // A stored device that is gone shows as the speakers' device and stays stored.
    decks->micDevice = "Gone";
    auto again = build ("Microphone");
    EXPECT_EQ (control<juce::ComboBox> (*again, inputRow).getSelectedItemIndex(), 0);
    // Building the section only reads: falling back to the first entry mustn't write over the
    // name, or the choice would be lost while the device is unplugged.
    EXPECT_EQ (decks->micDevice, "Gone");
    // A stored channel the device lacks selects nothing and stays stored.
    decks->mics[0].left = 9;
    auto third = build ("Microphone");
    // Id 0 is JUCE's "nothing selected". Device "Four" has channels 0 to 3, so no entry matches 9.
    EXPECT_EQ (control<juce::ComboBox> (*third, micRow (0, channel)).getSelectedId(), 0);
    EXPECT_EQ (decks->mics[0].left, 9);
}

TEST_F (SectionsTest, SwitchesAndSlidersStoreTheMicrophoneValues)
{
    open ("Four");
    makeController();
    // Set before the section is built, so that the slider starts from it. EQ is kept as -1 to 1
    // and shown as -12 to 12 dB: 0.5 * 12 = 6 dB, and -12 dB is stored as -1.
    decks->mics[1].low = 0.5f;
    auto section = build ("Microphone");
    auto& low = control<juce::Slider> (*section, micRow (1, eqLow));
    EXPECT_DOUBLE_EQ (low.getValue(), 6.0);
    low.setValue (-12.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (decks->mics[1].low, -1.0f);
    EXPECT_DOUBLE_EQ (settings().getDoubleValue ("mic2.low"), -1.0);

    struct SwitchCase
    {
        size_t row;
        const char* key;
        std::function<bool (const LiveDecks&)> value;
    };
    // Rows of both microphones are mixed to catch a control tied to the wrong one. The names
    // differ in places: the recordings row is stored as "show" and the low cut as "highPass".
    const SwitchCase switches[]{
        { micRow (0, speakers), "mic1.speakers", [] (const LiveDecks& d) { return d.mics[0].speakers; } },
        { micRow (0, record), "mic1.show", [] (const LiveDecks& d) { return d.mics[0].show; } },
        { micRow (1, phones), "mic2.phones", [] (const LiveDecks& d) { return d.mics[1].phones; } },
        { micRow (1, lowCut), "mic2.highPass", [] (const LiveDecks& d) { return d.mics[1].highPass; } },
        { micRow (0, gate), "mic1.gate", [] (const LiveDecks& d) { return d.mics[0].gate; } },
        { micRow (1, compressor), "mic2.compressor", [] (const LiveDecks& d) { return d.mics[1].compressor; } },
        { showMic2Row, "mic.showMic2", [] (const LiveDecks& d) { return d.showMic2; } },
        { talkoverRow, "mic.talkover", [] (const LiveDecks& d) { return d.talkover; } },
    };
    for (const auto& c : switches)
    {
        SCOPED_TRACE (c.key);
        auto& sw = control<SettingsSwitch> (*section, c.row);
        const bool before = c.value (*decks);
        EXPECT_EQ (sw.getToggleState(), before);
        click (sw);
        EXPECT_EQ (c.value (*decks), !before);
        // The old state is the fallback, so a key that was never written fails here instead of
        // passing by its default.
        EXPECT_EQ (settings().getBoolValue (c.key, before), !before);
    }

    struct SliderCase
    {
        size_t row;
        double value;
        const char* key;
        std::function<double (const LiveDecks&)> stored;
    };
    // Each function gives back the slider's own unit, so one comparison serves them all; the EQ
    // band is multiplied by 12 to return to dB.
    const SliderCase sliders[]{
        { micRow (0, gain), 7.5, "mic1.gain", [] (const LiveDecks& d) { return (double) d.mics[0].gain; } },
        { micRow (0, eqHigh), 3.0, "mic1.high", [] (const LiveDecks& d) { return (double) d.mics[0].high * 12.0; } },
        { depthRow, 20.0, "mic.talkoverDepth", [] (const LiveDecks& d) { return d.talkoverDepth; } },
        { offsetRow, -15.0, "mic.loopOffsetMs", [] (const LiveDecks& d) { return d.micLoopOffsetMs; } },
    };
    for (const auto& c : sliders)
    {
        SCOPED_TRACE (c.key);
        control<juce::Slider> (*section, c.row).setValue (c.value, juce::sendNotificationSync);
        EXPECT_NEAR (c.stored (*decks), c.value, 1e-6);
    }
    // 3 dB / 12 = 0.25: the settings keep the scaled value, not the decibels.
    EXPECT_DOUBLE_EQ (settings().getDoubleValue ("mic1.high"), 0.25);
    EXPECT_DOUBLE_EQ (settings().getDoubleValue ("mic.talkoverDepth"), 20.0);
    // Handed to the engine too.
    EXPECT_FLOAT_EQ (state->engine.talkoverDepthDb.load(), 20.0f);
}

// Every kind of control is moved with no controller made: the handlers must cope with that and
// leave the settings untouched.
TEST_F (SectionsTest, WithoutAControllerTheMicSectionStoresNothing)
{
    open ("Four");
    auto section = build ("Microphone");
    EXPECT_EQ (control<juce::ComboBox> (*section, inputRow).getSelectedItemIndex(), 0);
    control<juce::ComboBox> (*section, micRow (0, channel)).setSelectedItemIndex (3, juce::sendNotificationSync);
    control<juce::ComboBox> (*section, inputRow).setSelectedItemIndex (2, juce::sendNotificationSync);
    click (control<SettingsSwitch> (*section, talkoverRow));
    control<juce::Slider> (*section, depthRow).setValue (25.0, juce::sendNotificationSync);
    // Asks for the key itself, since reading a value would give a default and hide the difference
    // between unset and stored.
    for (const char* key : { "mic1.left", "mic.device", "mic.talkover", "mic.talkoverDepth" })
        EXPECT_FALSE (settings().containsKey (key)) << key;
}

TEST_F (SectionsTest, MeterShowsTheLevelAndTheMicrophoneState)
{
    auto& mic = state->engine.mics[0];
    InputMeter meter (state->engine, 0);
    meter.setSize (200, 18);
    // Sets the engine's values for the microphone and paints at once into a cleared image, so each
    // picture depends on these three arguments alone. No timer or message loop is needed.
    const auto paint = [&] (float level, bool on, bool signal)
    {
        mic.meter = level;
        mic.on = on;
        mic.hasSignal = signal;
        juce::Image image (juce::Image::ARGB, 200, 18, true);
        juce::Graphics g (image);
        meter.paintEntireComponent (g, true);
        return image;
    };
    const auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };

    struct Case
    {
        float level;
        juce::uint32 barColour;
    };
    // The bar turns red above 0.9, not at it: 0.9 is still green and 0.91 is red. A level over 1
    // must still draw a red bar.
    for (const auto c : { Case{ 0.91f, 0xffe53935 }, Case{ 0.9f, 0xff4cf259 }, Case{ 1.5f, 0xffe53935 } })
    {
        SCOPED_TRACE (c.level);
        EXPECT_EQ (paint (c.level, false, false).getPixelAt (20, 9).getARGB(), c.barColour);
    }
    // The bar's width is the square root of the level: a quarter fills half.
    const auto quarter = paint (0.25f, false, false);
    // The square root of 0.25 is 0.5, so the bar ends near 100 of 200 pixels, between the two
    // points probed. A linear bar would end near 50 and fail here.
    EXPECT_EQ (quarter.getPixelAt (90, 9).getARGB(), 0xff4cf259u);
    EXPECT_NE (quarter.getPixelAt (110, 9).getARGB(), 0xff4cf259u);

    // "LIVE" whenever the microphone is on, "SIGNAL" or "OFF" only when it is off.
    EXPECT_TRUE (same (paint (0, true, false), paint (0, true, true)));
    // The level is 0 in all of these, so the pictures can differ only by what the state draws.
    EXPECT_FALSE (same (paint (0, false, true), paint (0, false, false)));
    EXPECT_FALSE (same (paint (0, true, false), paint (0, false, true)));
}

TEST_F (SectionsTest, PicturesOfBothSections)
{
    open ("Eight");
    makeController();
    decks->setCueChannel (4);
    // Gives the meters something to show: a level on MIC 1 and a signal on MIC 2, both microphones
    // being off.
    state->engine.mics[0].meter = 0.5f;
    state->engine.mics[1].hasSignal = true;
    for (const char* group : { "Audio", "Microphone" })
    {
        SCOPED_TRACE (group);
        auto section = build (group);
        const auto image = snapshot (*section, juce::String (group).toLowerCase() + "-section");
        // Something is drawn in every row band of the form.
        int drawnRows = 0;
        const auto& form = dynamic_cast<SettingsForm&> (*section);
        int top = 0;
        // Adds up the row heights to find each band, so the height must be asked for at the width
        // the section is drawn at, 520.
        for (const auto& row : form.getRows())
        {
            const int h = row.heightFor (520);
            bool drawn = false;
            for (int y = top; y < top + h && !drawn; ++y)
                for (int x = 0; x < 520 && !drawn; x += 2)
                    drawn = image.getPixelAt (x, y).getARGB() != 0xff191a1du;
            drawnRows += drawn ? 1 : 0;
            top += h;
        }
        EXPECT_EQ (drawnRows, (int) form.getRows().size());
    }
}
