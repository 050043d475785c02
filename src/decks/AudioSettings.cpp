#include "decks/AudioSettings.h"

#include "app/AppState.h"
#include "decks/LiveDecks.h"
#include "engine/DeckEngine.h"
#include "settings/SettingsForm.h"
#include "settings/SettingsWidgets.h"
#include "settings/SettingsWindow.h"
#include "ui/ErrorBox.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace
{
// The speakers always play on outputs 1 and 2, so a headphone pair starts at
// the third output and needs both of its channels on the open device.
bool pairAvailable (DeckEngine& engine, int first)
{
    if (first <= 1)
        return false;
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return false;
    const auto active = device->getActiveOutputChannels();
    return active[first] && active[first + 1];
}

// The output devices this computer offers, of every kind.
int outputDevicesFound (DeckEngine& engine)
{
    int found = 0;
    for (auto* type : engine.deviceManager.getAvailableDeviceTypes())
        found += type->getDeviceNames (false).size();
    return found;
}

// What the card says beside an empty speakers' box: why it is empty and how to fill it.
// Without a card a JACK server on its own driver (jackd -d alsa) has nothing
// to drive; one on the dummy driver runs the program silently.
const char* const noDeviceSentence = "No device found: no sound card or JACK server was found on this computer. Connect a sound card, "
                                     "or to use Brindlemix without sound start a JACK server on its dummy driver "
                                     "(jackd -d dummy), and it appears under Speakers.";

void styleSlider (juce::Slider& slider)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setColour (juce::Slider::trackColourId, juce::Colour (0xff2f7cf6));
    slider.setColour (juce::Slider::backgroundColourId, juce::Colour (0x1fffffff));
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (0xffffffff));
}

class AudioSection : public SettingsForm, private juce::ChangeListener
{
public:
    explicit AudioSection (AppState& s) : state (s), engine (s.engine)
    {
        styleSlider (headphoneLevel);
        headphoneLevel.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        headphoneLevel.setRange (0.0, 1.0, 0.0);
        previewSwitch.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        deviceButton.setButtonText (juce::String::fromUTF8 ("Sample rate and buffer size\xe2\x80\xa6"));

        outputBox.onChange = [this] { switchOutput(); };
        headphonesBox.onChange = [this] { choosePair(); };
        headphoneLevel.onValueChange = [this] { levelChanged(); };
        previewSwitch.onClick = [this] { previewSwitched(); };
        deviceButton.onClick = [this] { openDeviceDialog(); };

        // Without a device the speakers' box is empty: the card says why, above it.
        if (const auto problem = problemText(); problem.isNotEmpty())
        {
            problemLabel.setText (problem, juce::dontSendNotification);
            problemLabel.setColour (juce::Label::textColourId, juce::Colour (0xffff8a80));
            problemLabel.setFont (juce::Font (14.0f));
            problemLabel.setJustificationType (juce::Justification::centredLeft);
            addWideRow (&problemLabel, problem.length() > 120 ? 72 : 52);
        }
        outputBox.setTextWhenNothingSelected ("No sound output");
        outputBox.setTextWhenNoChoicesAvailable ("No device found");
        addRow ("Speakers (master)", &outputBox, 240, 44);
        addRow ("Headphones (cue)", &headphonesBox, 240, 44);
        addRow ("Headphone level", &headphoneLevel, 200, 44);
        addRow ("Preview library tracks in headphones only", &previewSwitch, 60, 44);
        addWideRow (&deviceButton, 36, 230);
        addNote (juce::String::fromUTF8 ("Use outputs 3\xe2\x80\x93"
                                         "4 of a DJ interface (or any device with four or more outputs) for headphones, so you can "
                                         "pre-listen without the audience hearing. The speakers play on outputs 1\xe2\x80\x93"
                                         "2."));

        engine.deviceManager.addChangeListener (this);
        refresh();
        setSize (520, heightFor (520));
    }

    ~AudioSection() override { engine.deviceManager.removeChangeListener (this); }

    void refresh()
    {
        auto& manager = engine.deviceManager;
        outputBox.clear (juce::dontSendNotification);
        outputNames.clear();

        const auto& types = manager.getAvailableDeviceTypes();
        const bool noDevice = manager.getCurrentAudioDevice() == nullptr;
        // Without a device, look again: a card plugged in or a JACK server
        // started since the program did is offered at once.
        if (noDevice)
            for (auto* t : types)
                t->scanForDevices();
        juce::AudioIODeviceType* type = nullptr;
        for (auto* t : types)
            if (t->getTypeName() == manager.getCurrentAudioDeviceType())
                type = t;
        if (type == nullptr && !types.isEmpty())
            type = types.getFirst();
        // Nothing open and nothing of this kind: the devices of a kind that has some.
        if (noDevice && type != nullptr && type->getDeviceNames (false).isEmpty())
            for (auto* t : types)
                if (!t->getDeviceNames (false).isEmpty())
                {
                    type = t;
                    break;
                }
        listedType = type != nullptr ? type->getTypeName() : juce::String();
        if (type != nullptr)
        {
            outputNames = type->getDeviceNames (false);
            for (int i = 0; i < outputNames.size(); ++i)
                outputBox.addItem (outputNames[i], i + 1);
            outputBox.setSelectedId (outputNames.indexOf (manager.getAudioDeviceSetup().outputDeviceName) + 1, juce::dontSendNotification);
        }
        outputBox.setTextWhenNothingSelected (outputNames.isEmpty() ? "No device found" : "No sound output");

        headphonesBox.clear (juce::dontSendNotification);
        headphonePairs.clear();
        headphonesBox.addItem ("Off", 1);
        headphonePairs.add (-1);
        auto* device = manager.getCurrentAudioDevice();
        const int n = device != nullptr ? device->getOutputChannelNames().size() : 0;
        for (int c = 2; c + 1 < n; c += 2)
        {
            headphonesBox.addItem ("Outputs " + juce::String (c + 1) + juce::String::fromUTF8 ("\xe2\x80\x93") + juce::String (c + 2),
                                   headphonePairs.size() + 1);
            headphonePairs.add (c);
        }
        if (n <= 3)
            headphonesBox.addSectionHeading ("This output has " + juce::String (n) + " channels");

        const int h = engine.cueChannel.load();
        const bool valid = pairAvailable (engine, h);
        const int listed = valid ? headphonePairs.indexOf (h) : -1;
        headphonesBox.setSelectedItemIndex (juce::jmax (0, listed), juce::dontSendNotification);

        if (auto* decks = LiveDecks::instance)
        {
            headphoneLevel.setValue (decks->cueVolume, juce::dontSendNotification);
            previewSwitch.setToggleState (decks->previewInHeadphones, juce::dontSendNotification);
        }
        previewSwitch.setEnabled (valid);
        // Without an open device the framework's dialog would offer an empty
        // choice and nothing to set.
        deviceButton.setEnabled (device != nullptr);
        deviceButton.setTooltip (device != nullptr ? juce::String()
                                                   : juce::String ("No sound device is open: choose one under Speakers first."));
        // An empty text once a device opens; the row stays until the card is shown again.
        problemLabel.setText (problemText(), juce::dontSendNotification);
    }

private:
    // Why there is no sound: no device on this computer at all, or the engine's reason.
    juce::String problemText()
    {
        if (outputDevicesFound (engine) == 0)
            return noDeviceSentence;
        return engine.outputProblem();
    }

    void changeListenerCallback (juce::ChangeBroadcaster*) override { refresh(); }

    void switchOutput()
    {
        const int index = outputBox.getSelectedItemIndex();
        if (index < 0 || index >= outputNames.size())
            return;

        // Nothing keeps playing into a device that is about to go.
        for (auto& deck : engine.decks)
            deck->stop();
        state.preview.stop();

        auto& manager = engine.deviceManager;
        // A device of another kind than the current one (a JACK server found
        // while no card was open): the manager changes kind first.
        if (listedType.isNotEmpty() && listedType != manager.getCurrentAudioDeviceType())
            manager.setCurrentAudioDeviceType (listedType, true);
        auto setup = manager.getAudioDeviceSetup();
        setup.outputDeviceName = outputNames[index];
        setup.outputChannels.clear();
        setup.outputChannels.setRange (0, 8, true);
        setup.useDefaultOutputChannels = false;
        const auto error = manager.setAudioDeviceSetup (setup, true);
        if (error.isNotEmpty())
            engine.lastDeviceError = error;
        if (error.isNotEmpty())
            tunelark::showBox (juce::MessageBoxOptions()
                                   .withIconType (juce::MessageBoxIconType::WarningIcon)
                                   .withTitle ("Couldn't switch output")
                                   .withMessage (error)
                                   .withButton ("OK"));

        engine.saveDeviceState();
        // The headphone pair may not exist on the new device.
        if (auto* decks = LiveDecks::instance)
            decks->setCueChannel (engine.cueChannel.load());
        refresh();
    }

    void choosePair()
    {
        const int index = headphonesBox.getSelectedItemIndex();
        if (index < 0 || index >= headphonePairs.size())
            return;
        if (auto* decks = LiveDecks::instance)
            decks->setCueChannel (headphonePairs[index]);
        refresh();
    }

    void levelChanged()
    {
        auto* decks = LiveDecks::instance;
        if (decks == nullptr)
            return;
        const double v = juce::jlimit (0.0, 1.0, headphoneLevel.getValue());
        decks->cueVolume = v;
        engine.cueVolume = (float) v;
        decks->saveSettings();
    }

    void previewSwitched()
    {
        auto* decks = LiveDecks::instance;
        if (decks == nullptr)
            return;
        decks->previewInHeadphones = previewSwitch.getToggleState();
        engine.setSourceHeadphonesOnly (&state.preview.audioSource(),
                                        pairAvailable (engine, engine.cueChannel.load()) && decks->previewInHeadphones);
        decks->saveSettings();
    }

    void openDeviceDialog()
    {
        if (engine.deviceManager.getCurrentAudioDevice() == nullptr)
            return;
        auto selector = std::make_unique<juce::AudioDeviceSelectorComponent> (engine.deviceManager, 0, 0, 2, 8, false, false, true, false);
        selector->setSize (520, 420);
        juce::DialogWindow::LaunchOptions options;
        options.content.setOwned (selector.release());
        options.dialogTitle = "Audio device";
        options.dialogBackgroundColour = juce::Colour (0xff191a1d);
        options.escapeKeyTriggersCloseButton = true;
        options.useNativeTitleBar = true;
        options.resizable = false;
        options.useBottomRightCornerResizer = false;
        options.componentToCentreAround = nullptr;
        options.launchAsync();
    }

    AppState& state;
    DeckEngine& engine;
    juce::ComboBox outputBox;
    juce::ComboBox headphonesBox;
    juce::StringArray outputNames;
    juce::String listedType; // the kind of device outputNames are
    juce::Array<int> headphonePairs;
    juce::Slider headphoneLevel;
    SettingsSwitch previewSwitch;
    juce::TextButton deviceButton;
    juce::Label problemLabel;
};
} // namespace

void AudioSettings::registerSection()
{
    SettingsWindow::Section section;
    section.tab = "General";
    section.group = "Audio";
    section.order = 0;
    section.factory = [] (AppState& state) -> std::unique_ptr<juce::Component> { return std::make_unique<AudioSection> (state); };
    SettingsWindow::addSection (std::move (section));
}
