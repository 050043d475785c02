/*
 * Draws the microphone level meters and builds the Microphone group on the General settings tab.
 * Each control writes its value into the mic state held by LiveDecks and then saves the mic
 * preferences, while a new device or channel is also applied at once if a mic is on. In the other
 * direction, refresh() copies the stored state into the controls without notifications, because
 * these would write and save the values again. If no LiveDecks instance exists, the controls still
 * appear but their changes are dropped.
 */
#include "decks/MicSettings.h"

#include "app/AppState.h"
#include "decks/LiveDecks.h"
#include "engine/DeckEngine.h"
#include "settings/SettingsForm.h"
#include "settings/SettingsWidgets.h"
#include "settings/SettingsWindow.h"
#include "ui/Theme.h"

#include <array>
#include <cmath>
#include <utility>

// The mic number is clamped to 0 or 1, so paint can index the engine's mics without a further
// check.
InputMeter::InputMeter (DeckEngine& e, int m) : engine (e), mic (juce::jlimit (0, 1, m))
{
    // Ticks 20 times a second.
    startTimer (50);
}

InputMeter::~InputMeter()
{
    stopTimer();
}

void InputMeter::paint (juce::Graphics& g)
{
    const auto& channel = engine.mics[(size_t) mic];
    const float w = (float) getWidth(), h = (float) getHeight();
    // A component smaller than the margins gives a bar of zero size, not a negative one.
    const float barWidth = juce::jmax (w - 2.0f, 0.0f);
    const float barHeight = juce::jmax (h - 12.0f, 0.0f);

    g.setColour (juce::Colour (0x1affffff));
    g.fillRoundedRectangle (1.0f, 6.0f, barWidth, barHeight, 3.0f);

    const float level = juce::jlimit (0.0f, 1.0f, channel.meter.load());
    g.setColour (level > 0.9f ? juce::Colour (0xffe53935) : juce::Colour (0xff4cf259));
    // The square root lifts quiet levels so they can be seen: a level of 0.25 fills half the bar.
    // The colour turns red above a level of 0.9, about 95 percent of the width.
    g.fillRoundedRectangle (1.0f, 6.0f, juce::jmax (std::sqrt (level) * barWidth, 0.0f), barHeight, 3.0f);

    // A mic that is on shows LIVE even when silent. SIGNAL means sound arrives while the mic is
    // off.
    const char* stateText = channel.on.load() ? "LIVE" : channel.hasSignal.load() ? "SIGNAL" : "OFF";
    g.setColour (juce::Colour (0xff8a8e96));
    g.setFont (Theme::font (9.0f, 4));
    g.drawText (stateText, getLocalBounds(), juce::Justification::centredRight, true);
}

namespace
{
void styleSlider (juce::Slider& slider, double low, double high, double step, const char* suffix)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 56, 20);
    slider.setColour (juce::Slider::trackColourId, juce::Colour (0xff2f7cf6));
    slider.setColour (juce::Slider::backgroundColourId, juce::Colour (0x1fffffff));
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (0xffffffff));
    slider.setRange (low, high, step);
    slider.setTextValueSuffix (suffix);
}

// The settings form for both mics. The rows refer to widgets that are members of this class, so
// the widgets have to live as long as the form does.
class MicSection : public SettingsForm
{
public:
    struct MicRow
    {
        juce::ComboBox channelBox;
        // Held by pointer because a meter needs the engine and its mic number when it's made,
        // while the rows are created empty in an array.
        std::unique_ptr<InputMeter> meter;
        SettingsSwitch speakersSwitch, recordSwitch, phonesSwitch, lowCutSwitch, gateSwitch, compressorSwitch;
        juce::Slider gainSlider, eqLowSlider, eqMidSlider, eqHighSlider;
        // Runs in step with the channel box: the item at index i stands for the pair at index i.
        // The pair holds the left and right input channel, with -1 on the right for mono.
        juce::Array<std::pair<int, int>> channelChoices;
    };

    explicit MicSection (AppState& s) : state (s), engine (s.engine)
    {
        inputBox.onChange = [this] { inputChosen(); };

        for (int m = 0; m < 2; ++m)
        {
            auto& row = mics[(size_t) m];
            row.meter = std::make_unique<InputMeter> (engine, m);
            for (auto* sw : switchesOf (row))
                sw->setMouseCursor (juce::MouseCursor::PointingHandCursor);
            styleSlider (row.gainSlider, -12.0, 24.0, 0.5, " dB");
            for (auto* eq : { &row.eqLowSlider, &row.eqMidSlider, &row.eqHighSlider })
                styleSlider (*eq, -12.0, 12.0, 0.5, " dB");

            row.channelBox.onChange = [this, m] { channelChosen (m); };
            // Wraps a small write function into a handler for mic m. The instance is looked up
            // when the control changes, not here, so the form can outlive or come before it. The
            // handler captures the number m and finds the row again on each call.
            const auto store = [this, m] (auto write)
            {
                return [this, m, write]
                {
                    if (auto* decks = LiveDecks::instance)
                    {
                        write (*decks, decks->mics[(size_t) m], mics[(size_t) m]);
                        // Saved after every change, so dragging a slider saves at each new value.
                        decks->saveMicPrefs();
                    }
                };
            };
            using Mic = LiveDecks::MicState;
            row.speakersSwitch.onClick = store ([] (LiveDecks&, Mic& mic, MicRow& r) { mic.speakers = r.speakersSwitch.getToggleState(); });
            // The switch for recordings and broadcasts is stored in the field named show.
            row.recordSwitch.onClick = store ([] (LiveDecks&, Mic& mic, MicRow& r) { mic.show = r.recordSwitch.getToggleState(); });
            row.phonesSwitch.onClick = store ([] (LiveDecks&, Mic& mic, MicRow& r) { mic.phones = r.phonesSwitch.getToggleState(); });
            row.lowCutSwitch.onClick = store ([] (LiveDecks&, Mic& mic, MicRow& r) { mic.highPass = r.lowCutSwitch.getToggleState(); });
            row.gateSwitch.onClick = store ([] (LiveDecks&, Mic& mic, MicRow& r) { mic.gate = r.gateSwitch.getToggleState(); });
            row.compressorSwitch.onClick =
                store ([] (LiveDecks&, Mic& mic, MicRow& r) { mic.compressor = r.compressorSwitch.getToggleState(); });
            // Gain is stored in dB as shown on the slider, unlike the EQ below.
            row.gainSlider.onValueChange = store ([] (LiveDecks&, Mic& mic, MicRow& r) { mic.gain = (float) r.gainSlider.getValue(); });
            // The EQ is stored from -1 to 1, so 6 dB becomes 0.5. refresh() multiplies by 12
            // again, and the two must change together.
            row.eqLowSlider.onValueChange =
                store ([] (LiveDecks&, Mic& mic, MicRow& r) { mic.low = (float) (r.eqLowSlider.getValue() / 12.0); });
            row.eqMidSlider.onValueChange =
                store ([] (LiveDecks&, Mic& mic, MicRow& r) { mic.mid = (float) (r.eqMidSlider.getValue() / 12.0); });
            row.eqHighSlider.onValueChange =
                store ([] (LiveDecks&, Mic& mic, MicRow& r) { mic.high = (float) (r.eqHighSlider.getValue() / 12.0); });
        }

        for (auto* sw : { &showMic2Switch, &talkoverSwitch })
            sw->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        styleSlider (talkoverDepth, 3.0, 30.0, 1.0, " dB");
        styleSlider (loopOffset, -50.0, 50.0, 1.0, " ms");
        // The same wrapper for settings that belong to both mics, so it passes no mic or row.
        const auto shared = [] (auto write)
        {
            return [write]
            {
                if (auto* decks = LiveDecks::instance)
                {
                    write (*decks);
                    decks->saveMicPrefs();
                }
            };
        };
        showMic2Switch.onClick = shared ([this] (LiveDecks& d) { d.showMic2 = showMic2Switch.getToggleState(); });
        talkoverSwitch.onClick = shared ([this] (LiveDecks& d) { d.talkover = talkoverSwitch.getToggleState(); });
        talkoverDepth.onValueChange = shared ([this] (LiveDecks& d) { d.talkoverDepth = talkoverDepth.getValue(); });
        loopOffset.onValueChange = shared ([this] (LiveDecks& d) { d.micLoopOffsetMs = loopOffset.getValue(); });

        addRow ("Input device", &inputBox, 240, 44);
        for (int m = 0; m < 2; ++m)
        {
            auto& row = mics[(size_t) m];
            const juce::String mic = "MIC " + juce::String (m + 1);
            addRow (mic + " input", &row.channelBox, 240, 44);
            addRow (mic + " level", row.meter.get(), 200, 30);
            addRow (mic + " in the speakers", &row.speakersSwitch, 60, 44);
            addRow (mic + " in recordings and broadcasts", &row.recordSwitch, 60, 44);
            addRow (mic + " in the headphones", &row.phonesSwitch, 60, 44);
            addRow (mic + " gain", &row.gainSlider, 220, 44);
            addRow (mic + " EQ low", &row.eqLowSlider, 220, 44);
            addRow (mic + " EQ mid", &row.eqMidSlider, 220, 44);
            addRow (mic + " EQ high", &row.eqHighSlider, 220, 44);
            addRow (mic + " low cut (80 Hz)", &row.lowCutSwitch, 60, 44);
            addRow (mic + " noise gate", &row.gateSwitch, 60, 44);
            addRow (mic + " compressor", &row.compressorSwitch, 60, 44);
        }
        addRow ("Show MIC 2 on the mixer", &showMic2Switch, 60, 44);
        addRow ("Talkover: lower the music while you speak", &talkoverSwitch, 60, 44);
        addRow ("Talkover depth", &talkoverDepth, 220, 44);
        addRow ("Looper timing for mic loops", &loopOffset, 220, 44);
        addNote (juce::String::fromUTF8 (
            "Turn a mic on with the MIC button on the mixer. Brindlemix opens the microphone only then, so the system asks for access "
            "the first time where it guards the microphone. Leave \xe2\x80\x9cin the speakers\xe2\x80\x9d off when the mic and speakers "
            "are in the same room without a mixer: you'd hear yourself a little late, and it can feed back. Recordings and broadcasts "
            "get the mic either way. If a mic loop lands early or late, nudge the looper timing."));

        // Fills the boxes and values before the form gets its size. The height is asked for only
        // after all rows and the note are added, as it depends on them.
        refresh();
        setSize (520, heightFor (520));
    }

    // Rebuilds the device and channel lists and loads the stored values. It can be called again at
    // any time, as each list is cleared first.
    void refresh()
    {
        auto& manager = engine.deviceManager;
        auto* decks = LiveDecks::instance;

        inputBox.clear (juce::dontSendNotification);
        const auto& types = manager.getAvailableDeviceTypes();
        juce::AudioIODeviceType* type = nullptr;
        for (auto* t : types)
            if (t->getTypeName() == manager.getCurrentAudioDeviceType())
                type = t;
        // If the manager's current type isn't in the list, the first type is used, so the box can
        // still offer devices.
        if (type == nullptr && !types.isEmpty())
            type = types.getFirst();
        inputNames.clear();
        if (type != nullptr)
        {
            // A device type has to be scanned before it can be asked for its names. The argument
            // true asks for inputs.
            type->scanForDevices();
            inputNames = type->getDeviceNames (true);
        }
        // Item ids start at 1 because a combo box uses 0 for "nothing selected". Device i
        // therefore gets id i + 2 and sits at index i + 1.
        inputBox.addItem ("Same as the speakers' device", 1);
        for (int i = 0; i < inputNames.size(); ++i)
            inputBox.addItem (inputNames[i], i + 2);
        // A stored device that isn't connected gives -1, as does no stored device, and the box
        // then shows the first item. The stored name isn't changed by this, so the device is
        // selected again once it returns.
        const int stored = decks != nullptr && decks->micDevice.isNotEmpty() ? inputNames.indexOf (decks->micDevice) : -1;
        inputBox.setSelectedItemIndex (stored + 1, juce::dontSendNotification);

        juce::StringArray channels;
        if (auto* device = manager.getCurrentAudioDevice())
            channels = device->getInputChannelNames();
        // With no open device, or one without inputs, eight numbered names stand in so that
        // channels can still be chosen.
        if (channels.isEmpty())
            for (int i = 1; i <= 8; ++i)
                channels.add ("Input " + juce::String (i));

        for (int m = 0; m < 2; ++m)
        {
            auto& row = mics[(size_t) m];
            row.channelBox.clear (juce::dontSendNotification);
            row.channelChoices.clear();
            // Mono choices come first, then the stereo pairs. Four channels give ids 1 to 4 for
            // mono, 5 for the first two together and 6 for the last two.
            for (int i = 0; i < channels.size(); ++i)
            {
                row.channelBox.addItem (channels[i] + " (mono)", row.channelChoices.size() + 1);
                row.channelChoices.add ({ i, -1 });
            }
            // Pairs don't overlap, and the last of an odd number of channels is offered in mono
            // only.
            for (int i = 0; i + 1 < channels.size(); i += 2)
            {
                row.channelBox.addItem (channels[i] + " + " + channels[i + 1] + " (stereo)", row.channelChoices.size() + 1);
                row.channelChoices.add ({ i, i + 1 });
            }
            // Without decks the channel lists are still filled, but nothing is selected.
            if (decks == nullptr)
                continue;

            const auto& mic = decks->mics[(size_t) m];
            // A stored pair the current device doesn't offer gives -1, so id 0 leaves the box
            // without a selection and the stored channels stay as they were.
            row.channelBox.setSelectedId (row.channelChoices.indexOf ({ mic.left, mic.right }) + 1, juce::dontSendNotification);
            row.speakersSwitch.setToggleState (mic.speakers, juce::dontSendNotification);
            row.recordSwitch.setToggleState (mic.show, juce::dontSendNotification);
            row.phonesSwitch.setToggleState (mic.phones, juce::dontSendNotification);
            row.lowCutSwitch.setToggleState (mic.highPass, juce::dontSendNotification);
            row.gateSwitch.setToggleState (mic.gate, juce::dontSendNotification);
            row.compressorSwitch.setToggleState (mic.compressor, juce::dontSendNotification);
            row.gainSlider.setValue (mic.gain, juce::dontSendNotification);
            row.eqLowSlider.setValue (mic.low * 12.0, juce::dontSendNotification);
            row.eqMidSlider.setValue (mic.mid * 12.0, juce::dontSendNotification);
            row.eqHighSlider.setValue (mic.high * 12.0, juce::dontSendNotification);
        }

        if (decks != nullptr)
        {
            showMic2Switch.setToggleState (decks->showMic2, juce::dontSendNotification);
            talkoverSwitch.setToggleState (decks->talkover, juce::dontSendNotification);
            talkoverDepth.setValue (decks->talkoverDepth, juce::dontSendNotification);
            loopOffset.setValue (decks->micLoopOffsetMs, juce::dontSendNotification);
        }
    }

private:
    static std::array<SettingsSwitch*, 6> switchesOf (MicRow& row)
    {
        return { &row.speakersSwitch, &row.recordSwitch, &row.phonesSwitch, &row.lowCutSwitch, &row.gateSwitch, &row.compressorSwitch };
    }

    // Both mics use the one chosen input device, so either being on is reason enough to apply a
    // change right away.
    static bool eitherMicOn (const LiveDecks& decks) { return decks.mics[0].on || decks.mics[1].on; }

    void inputChosen()
    {
        auto* decks = LiveDecks::instance;
        if (decks == nullptr)
            return;
        const int index = inputBox.getSelectedItemIndex();
        // Index 0 is the speakers' device and is stored as an empty name. Later items are one
        // ahead of inputNames, so index 3 means inputNames[2].
        decks->micDevice = index <= 0 ? juce::String() : inputNames[index - 1];
        decks->saveMicPrefs();
        // With both mics off the choice is only saved, so picking a device here doesn't open the
        // microphone.
        if (eitherMicOn (*decks))
            decks->applyMicInputs();
        // Comes after the inputs are applied, since the channel names are read from the device
        // that is open by then.
        refresh();
    }

    void channelChosen (int m)
    {
        auto* decks = LiveDecks::instance;
        if (decks == nullptr)
            return;
        auto& row = mics[(size_t) m];
        const int index = row.channelBox.getSelectedItemIndex();
        // The index is -1 when nothing is selected, which would be no valid place in the choices.
        if (index < 0 || index >= row.channelChoices.size())
            return;
        auto& mic = decks->mics[(size_t) m];
        mic.left = row.channelChoices[index].first;
        // A mono choice stores -1 here, which refresh() later looks up as part of the same pair.
        mic.right = row.channelChoices[index].second;
        decks->saveMicPrefs();
        if (eitherMicOn (*decks))
            decks->applyMicInputs();
    }

    AppState& state;
    DeckEngine& engine;
    juce::ComboBox inputBox;
    // The names in the order the box shows them. inputChosen() turns an index back into a name
    // with this list, so it has to be refilled whenever the box is.
    juce::StringArray inputNames;
    std::array<MicRow, 2> mics;
    SettingsSwitch showMic2Switch;
    SettingsSwitch talkoverSwitch;
    juce::Slider talkoverDepth;
    juce::Slider loopOffset;
};
} // namespace

// Has to run before the settings window can offer the microphone group. It only registers the
// section and builds no controls itself.
void AudioSettings::registerMicSection()
{
    SettingsWindow::Section section;
    section.tab = "General";
    section.group = "Microphone";
    section.order = 1;
    // Captures nothing and makes a new form on each call, which the caller then owns.
    section.factory = [] (AppState& state) -> std::unique_ptr<juce::Component> { return std::make_unique<MicSection> (state); };
    SettingsWindow::addSection (std::move (section));
}
