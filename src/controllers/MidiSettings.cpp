// The MIDI tab's registration, its action lists, the controllers page and
// the action pages.

#include "controllers/MidiSettings.h"

#include "controllers/MidiController.h"
#include "controllers/MidiSettingsPages.h"
#include "decks/LiveDecks.h"
#include "settings/SettingsWindow.h"
#include "ui/Theme.h"

using tunelark::midi::Action;

namespace
{
const juce::Colour grey{ 0xff8a8e96 }, lightGrey{ 0xffc4c7cd }, green{ 0xff4cf259 };

juce::String dash()
{
    return juce::String::charToString (0x2014);
}

// The factory ignores the AppState it is given, since these pages find what they need through
// service().
void add (const char* group, int order, std::function<std::unique_ptr<juce::Component>()> make)
{
    SettingsWindow::Section s;
    s.tab = "MIDI";
    s.group = group;
    s.order = order;
    s.factory = [make = std::move (make)] (AppState&) { return make(); };
    SettingsWindow::addSection (std::move (s));
}
} // namespace

namespace MidiSettings
{
// Looks the service up anew on each call and may give null, because there are no live decks or
// because they have no controller service. Button handlers and dialog callbacks call it again when
// they run, so none of them acts on a service that has gone since the page was built.
MidiController* service()
{
    return LiveDecks::instance != nullptr ? LiveDecks::instance->midiController() : nullptr;
}

// Only makers are registered here; a page is built when its factory runs. Make converts each
// lambda's own pointer type to the Component pointer that add expects.
void registerSections()
{
    using Make = std::function<std::unique_ptr<juce::Component>()>;
    add ("Controllers", 0, Make ([] { return std::make_unique<ControllersSection>(); }));
    add ("Deck A", 10, Make ([] { return std::make_unique<ActionSection> (deckActions (0)); }));
    add ("Deck B", 20, Make ([] { return std::make_unique<ActionSection> (deckActions (1)); }));
    add ("Mixer and library", 30, Make ([] { return std::make_unique<ActionSection> (mixerActions()); }));
    add ("Mapping", 40, Make ([] { return std::make_unique<MappingSection>(); }));
}

// The order of the pushes is the order of the rows, and param tells actions of one type apart: a
// slot from 0 to 3 for hot cues, a length in beats for loops. For deck 1 the first loop entry is {
// loop, 1, 1 } and the last { loop, 1, 16 }.
std::vector<Action> deckActions (int deck)
{
    std::vector<Action> list;
    const auto push = [&] (Action::Type type, int param = 0) { list.push_back ({ type, deck, param }); };
    for (auto type : { Action::play, Action::cue, Action::sync, Action::syncLock, Action::keyLock, Action::pitch, Action::jog })
        push (type);
    for (int slot = 0; slot < 4; ++slot)
        push (Action::hotCue, slot);
    for (int slot = 0; slot < 4; ++slot)
        push (Action::hotCueDelete, slot);
    for (int beats : { 1, 2, 4, 8, 16 })
        push (Action::loop, beats);
    for (int stem : { 0, 1, 2, 4, 5, 3 })
        push (Action::stem, stem);
    for (auto type :
         { Action::gain, Action::eqHigh, Action::eqMid, Action::eqLow, Action::filter, Action::volume, Action::headphoneCue, Action::load })
        push (type);
    for (int fx = 0; fx < 3; ++fx)
        push (Action::effect, fx);
    for (auto type : { Action::effectAmount, Action::beatJumpBack, Action::beatJumpForward, Action::loopIn, Action::loopOut, Action::reloop,
                       Action::slip, Action::brake, Action::echoShorter, Action::echoLonger })
        push (type);
    return list;
}

std::vector<Action> mixerActions()
{
    std::vector<Action> list;
    const auto push = [&] (Action::Type type, int param = 0) { list.push_back ({ type, 0, param }); };
    for (auto type : { Action::crossfader, Action::cueMix, Action::headphoneVolume, Action::browse, Action::browseUp, Action::browseDown,
                       Action::shift, Action::quantize, Action::record, Action::faderFX, Action::tempoBlend, Action::broadcast })
        push (type);
    for (int mic = 0; mic < 2; ++mic)
    {
        push (Action::micOn, mic);
        push (Action::micLevel, mic);
    }
    for (auto type : { Action::talkover, Action::looperRecord, Action::looperSource, Action::looperUndo })
        push (type);
    for (int pad = 0; pad < 6; ++pad)
        push (Action::soundPad, pad);
    push (Action::padsPlay);
    push (Action::groovePlay);
    for (int pad = 0; pad < 16; ++pad)
        push (Action::samplerPad, pad);
    push (Action::padsFill);
    for (int scene = 0; scene < 8; ++scene)
        push (Action::padsScene, scene);
    return list;
}

// An empty device list can mean two things, so isMidiAvailable tells a working MIDI system with
// nothing connected from none at all.
juce::String connectedText()
{
    const auto* midi = service();
    if (midi == nullptr)
        return "MIDI isn't available";
    const auto names = midi->connectedDevices();
    if (names.isEmpty())
        return midi->isMidiAvailable() ? "None" : "MIDI isn't available";
    return names.joinIntoString (", ");
}

// A preset name wins over the bindings; only without one does the binding list decide between
// "None yet" and "Your own".
juce::String mappingText()
{
    const auto* midi = service();
    if (midi == nullptr)
        return dash();
    const auto preset = midi->preset();
    if (preset.isNotEmpty())
        return preset + " (built in)";
    return midi->mapping().bindings.empty() ? "None yet" : "Your own";
}

juce::String lastMessageText()
{
    const auto* midi = service();
    return midi != nullptr && midi->lastEvent().isNotEmpty() ? midi->lastEvent() : dash();
}

//==============================================================================
ServiceListener::ServiceListener() : listened (service())
{
    if (listened != nullptr)
        listened->addChangeListener (this);
}

ServiceListener::~ServiceListener()
{
    // The service in listened may have been deleted by now, so the pointer is only compared, and
    // followed just when service() still returns the same one.
    if (listened != nullptr && service() == listened)
        listened->removeChangeListener (this);
}

//==============================================================================
ControllersSection::ControllersSection()
{
    addActionRow (
        "Connected", [] { return connectedText(); }, grey);
    addActionRow (
        "Mapping", [] { return mappingText(); }, grey);
    addActionRow (
        "Last message", [] { return lastMessageText(); }, grey);

    auto* midi = service();
    lightsSwitch.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    lightsSwitch.setToggleState (midi == nullptr || midi->lightsEnabled(), juce::dontSendNotification);
    lightsSwitch.onClick = [this]
    {
        if (auto* m = service())
            m->setLightsEnabled (lightsSwitch.getToggleState());
    };
    addRow ("Light up mapped buttons", &lightsSwitch, 60, 44);
    addNote (
        "Pioneer DDJ-400, DDJ-FLX4 and Hercules DJControl Inpulse 200 work as soon as you plug them in (when you haven't mapped a "
        "controller yourself; Mapping > Built-in mapping switches to one any time). No MIDI controller? Plug one in over USB; it shows "
        "up here straight away. To map a control, click Learn, then press, turn or move it on your controller. Controllers that light "
        "their buttons when they receive the same note or CC show play, cue, sync, hot cues, loops and stems.");
    setSize (520, heightFor (520));
}

//==============================================================================
ActionSection::ActionSection (const std::vector<Action>& actions)
{
    for (const auto& action : actions)
    {
        // rows keeps a bare pointer for refreshing while keepComponent takes ownership. Moving the
        // unique_ptr leaves the row at the same address, so the pointers already given to rows and
        // addRow stay valid.
        auto row = std::make_unique<MappingRow> (action);
        rows.push_back (row.get());
        addRow (tunelark::midi::actionLabel (action.type, action.param), row.get(), 330, 40);
        keepComponent (std::move (row));
    }
    setSize (520, heightFor (520));
}

void ActionSection::changeListenerCallback (juce::ChangeBroadcaster*)
{
    for (auto* row : rows)
        row->refresh();
}

//==============================================================================
MappingRow::MappingRow (Action a) : action (a)
{
    removeButton.setTooltip ("Remove this mapping");
    reverseToggle.setColour (juce::ToggleButton::textColourId, lightGrey);
    const bool turns = action.type == Action::jog || action.type == Action::browse;
    reverseToggle.setTooltip (turns ? "Turn the other way" : "Flip the direction, e.g. a pitch fader with + at the top");

    // The handlers only tell the service; the row's texts and visible buttons follow in refresh.
    // One button both starts and cancels learning, hence toggleLearn.
    learnButton.onClick = [this]
    {
        if (auto* midi = service())
            midi->toggleLearn (action);
    };
    removeButton.onClick = [this]
    {
        if (auto* midi = service())
            midi->removeBindings (action);
    };
    reverseToggle.onClick = [this]
    {
        if (auto* midi = service())
            midi->setInvert (action, reverseToggle.getToggleState());
    };
    addAndMakeVisible (learnButton);
    addAndMakeVisible (removeButton);
    addChildComponent (reverseToggle);
    refresh();
}

// Takes the row's state from the service: the first binding whose action equals this row's, and
// whether that action is being learned. Learning wins over a binding in the text and colour, yet
// Remove and Reverse stay visible while a bound control is learned again. Without a service the
// row shows a dash.
void MappingRow::refresh()
{
    const tunelark::midi::Binding* binding = nullptr;
    bool learning = false;
    if (const auto* midi = service())
    {
        for (const auto& b : midi->mapping().bindings)
            if (b.action == action)
            {
                binding = &b;
                break;
            }
        learning = midi->learnTarget() && *midi->learnTarget() == action;
    }

    const juce::String learnText = learning ? "Cancel" : "Learn";
    if (learnButton.getButtonText() != learnText)
    {
        learnButton.setButtonText (learnText);
        learnButton.repaint();
    }
    const bool button = tunelark::midi::isButton (action.type);
    removeButton.setVisible (binding != nullptr);
    reverseToggle.setVisible (binding != nullptr && !button);
    // Follows the binding without a notification, so that onClick doesn't send the same value back
    // to the service.
    if (binding != nullptr)
        reverseToggle.setToggleState (binding->invert, juce::dontSendNotification);

    if (learning)
        statusText = juce::String::fromUTF8 (button ? "Press a button\xe2\x80\xa6" : "Move a control\xe2\x80\xa6");
    else if (binding != nullptr)
        statusText = tunelark::midi::describeControl (binding->kind, binding->channel, binding->number);
    else
        statusText = dash();
    statusColour = learning ? green : binding != nullptr ? lightGrey : grey;
    repaint();
}

// Lays the row out from the right edge, with right marking where the free space ends. In a row 330
// wide, Remove starts at 309, Learn at 238 and Reverse at 144, which leaves the text 136. Room for
// Reverse is kept even while it is hidden, so the text area doesn't change when it appears.
void MappingRow::resized()
{
    const int w = getWidth(), h = getHeight();
    int right = w;
    // From the right; a button that doesn't fit keeps its size, centred on
    // what room there is.
    const auto place = [&right] (int width)
    {
        if (right >= width)
            return right -= width;
        // With 32 pixels left for a width of 64, x is -16: the button overhangs the room equally
        // on both sides, and right becomes 0 for what follows.
        const int x = -(width - right) / 2;
        right = 0;
        return x;
    };
    const auto gap = [&right] (int wanted) { right -= juce::jmin (right, wanted); };

    const int slot = juce::jmin (w, 22);
    removeButton.setBounds (w - slot + (slot - 20) / 2, (h - 20) / 2, 20, 20);
    right -= slot;
    gap (6);
    learnButton.setBounds (place (64), (h - 24) / 2, 64, 24);
    gap (8);
    reverseToggle.setBounds (place (86), (h - 24) / 2, 86, 24);
    // Leaves 8 pixels between the text and Reverse; with fewer than 9 left the width is 0 instead
    // of negative.
    textArea = { 0, 0, right < 9 ? 0 : right - 8, h };
}

void MappingRow::paint (juce::Graphics& g)
{
    g.setColour (statusColour);
    g.setFont (Theme::monoFont (12.5f, 0));
    g.drawText (statusText, textArea, juce::Justification::centredRight, true);
}

// Drawn from the centre, so the 16 pixel disc keeps its size whatever the bounds. In a row's 20 by
// 20 button it starts at 2, and the cross runs from 7 to 13.
void ClearButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto x = (float) getWidth() / 2.0f - 8.0f, y = (float) getHeight() / 2.0f - 8.0f;
    g.setColour (highlighted ? lightGrey : grey);
    g.fillEllipse (x, y, 16.0f, 16.0f);
    g.setColour (juce::Colour (0xff191a1d));
    g.drawLine (x + 5.0f, y + 5.0f, x + 11.0f, y + 11.0f, 1.6f);
    g.drawLine (x + 11.0f, y + 5.0f, x + 5.0f, y + 11.0f, 1.6f);
}
} // namespace MidiSettings
