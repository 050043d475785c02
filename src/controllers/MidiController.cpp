// The controller service: devices, the hand-over from the MIDI thread,
// processing and learning, and the mapping's operations.

#include "controllers/MidiController.h"

#include "app/Analytics.h"
#include "controllers/GamepadInput.h"
#include "library/DataFolder.h"

#include <algorithm>
#include <cstdio>

using namespace tunelark::midi;

namespace
{
// Told once per run: it doesn't change while the program runs.
std::atomic<bool> toldMidiMissing{ false };
} // namespace

// The stored mapping is read before refreshDevices runs, because that call applies a built-in
// mapping whenever the bindings are empty. In the other order, a plugged-in controller's built-in
// would be saved over the user's own mapping. The timer starts last, once the device list it
// compares against has been taken.
MidiController::MidiController (juce::PropertiesFile& s, MidiPorts& p) : settings (s), ports (p)
{
    const auto stored = settings.getValue ("midi.mapping");
    if (stored.isNotEmpty())
    {
        if (const auto m = parseMapping (stored))
            current = *m;
        else
            setAsideDamagedMapping (stored);
    }
    lights = settings.getBoolValue ("midi.lights", true);

    refreshDevices();
    startTimer (100);
}

MidiController::~MidiController()
{
    // Events already posted to the message thread test this flag before they call process, so
    // clearing it first turns them into no-ops. The pads go before the ports, since they still
    // report to the members while they close.
    alive->store (false);
    stopTimer();
    pads.reset();
    // Closing an input waits for a callback in progress, so none runs after this.
    inputs.clear();
    outputs.clear();
}

void MidiController::setAsideDamagedMapping (const juce::String& text)
{
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M-%S");
    auto kept = tunelark::appDataFolder().getChildFile ("midi mapping (damaged " + stamp + ").json");
    if (kept.exists())
        kept = kept.getNonexistentSibling (false);

    // Written as UTF-8 without a byte order mark, with LF line ends.
    if (!kept.replaceWithText (text, false, false, "\n"))
    {
        notice = "Your controller mapping couldn't be read, and couldn't be copied to " + kept.getFullPathName() +
                 ". The controller starts without a mapping.";
        std::printf ("[midi] the stored mapping is damaged and couldn't be copied to %s\n", kept.getFullPathName().toRawUTF8());
        std::fflush (stdout);
        return;
    }
    // Reached only once the copy is on disk. Removing the setting keeps the next start from
    // meeting the same damaged text, and the preset is emptied because sendLight would otherwise
    // go on using the light table of a mapping that isn't loaded.
    settings.removeValue ("midi.mapping");
    setPreset ({});
    notice = "Your controller mapping couldn't be read. It was kept as \"" + kept.getFileName() +
             "\" in the data folder, and the controller starts without a mapping.";
    std::printf ("[midi] the stored mapping was damaged; kept as %s\n", kept.getFullPathName().toRawUTF8());
    std::fflush (stdout);
}

//==============================================================================
juce::String MidiController::preset() const
{
    return settings.getValue ("midi.preset");
}

void MidiController::setPreset (const juce::String& name)
{
    settings.setValue ("midi.preset", name);
}

juce::StringArray MidiController::deviceList()
{
    // The timer compares this list as a whole with devicesSeen, so a changed name or order counts
    // as a change just as a plug or unplug does. The prefixes keep an input and an output with
    // equal identifiers apart.
    juce::StringArray list;
    for (const auto& d : ports.inputs())
        list.add ("in " + d.identifier + " " + d.name);
    for (const auto& d : ports.outputs())
        list.add ("out " + d.identifier + " " + d.name);
    return list;
}

void MidiController::refreshDevices()
{
    // Ports are closed before they are opened again. This also ends the life of every pointer
    // outputFor has handed out, and forgets its failed lookups, so a newly arrived output gets
    // another chance.
    inputs.clear();
    outputs.clear();

    midiAvailable = ports.isAvailable();
    if (!midiAvailable && !toldMidiMissing.exchange (true))
    {
        std::printf ("[midi] MIDI isn't available on this computer (no ALSA sequencer); MIDI controllers can't be used\n");
        std::fflush (stdout);
    }

    for (const auto& device : ports.inputs())
    {
        if (device.name == "Network Session 1")
            continue;
        if (auto port = ports.openInput (device.identifier, *this))
            inputs.push_back ({ device.identifier, device.name, std::move (port) });
    }
    sentLights.clear();

    std::map<juce::String, const BuiltInMapping*> found;
    for (const auto& device : ports.inputs())
        if (const auto* entry = findBuiltIn (device.name))
            found[device.identifier] = entry;

    for (const auto& [identifier, entry] : found)
    {
        // Only an empty mapping is filled in. With two known controllers, the first in identifier
        // order supplies the bindings, and the second then finds them taken.
        if (current.bindings.empty())
            useDetected (*entry);
        // The greeting goes out once per arrival: an identifier stays in detected until a refresh
        // no longer finds it, so a controller that was unplugged is greeted again when it returns.
        if (detected.count (identifier) == 0)
        {
            std::printf ("[midi] %s: built-in mapping \"%s\"\n", identifier.toRawUTF8(), entry->name.toRawUTF8());
            std::fflush (stdout);
            if (preset() == entry->name)
                lightTargets.insert (identifier);
            sendSysEx (identifier, entry->connectSysEx);
            // Only channel messages of one to three bytes pass, with a status from 0x80 to 0xef.
            // The emptiness test has to come before message[0] is read.
            for (const auto& message : entry->initMessages)
                if (!message.empty() && message.size() <= 3 && message[0] >= 0x80 && message[0] <= 0xef)
                    if (auto* out = outputFor (identifier))
                        out->send (juce::MidiMessage (message.data(), (int) message.size()));
        }
    }
    detected = std::move (found);
    devicesSeen = deviceList();
    sendChangeMessage();
}

void MidiController::useDetected (const BuiltInMapping& entry)
{
    // Analytics hears only of mappings applied by detection; a direct call to applyMapping reports
    // nothing.
    applyMapping (entry);
    if (Analytics::isEnabled())
    {
        juce::NamedValueSet params;
        params.set ("controller", entry.name);
        Analytics::send ("midi_preset", params);
    }
}

void MidiController::addGamepad (const juce::String& name)
{
    gamepadNames.addIfNotAlreadyThere (name);
    if (const auto* entry = findBuiltIn (name))
    {
        if (current.bindings.empty())
            useDetected (*entry);
        // A pad has no MIDI output, so it gets no lights; it is a target all the same.
        if (preset() == entry->name)
            lightTargets.insert (name);
    }
    sendChangeMessage();
}

void MidiController::removeDevice (const juce::String& name)
{
    gamepadNames.removeString (name);
    lightTargets.erase (name);
    sendChangeMessage();
}

void MidiController::setGamepad (std::unique_ptr<GamepadInput> input)
{
    pads = std::move (input);
}

juce::StringArray MidiController::connectedDevices() const
{
    juce::StringArray names;
    for (const auto& input : inputs)
        names.add (input.name);
    names.addArray (gamepadNames);
    return names;
}

//==============================================================================
void MidiController::handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message)
{
    // Without a source there is no identifier to use as the device key, so the message is dropped.
    if (source != nullptr)
        handleIncomingMidi (source->getIdentifier(), message);
}

void MidiController::handleIncomingMidi (const juce::String& deviceId, const juce::MidiMessage& message)
{
    // Every message decoded here has a status and two data bytes.
    if (message.getRawDataSize() < 3)
        return;
    const auto* raw = message.getRawData();
    ControlEvent event;
    event.channel = raw[0] & 0x0f;
    const int first = raw[1] & 0x7f, second = raw[2] & 0x7f;
    // The upper four bits of the status give the message type, the lower four the channel. A note
    // on with velocity 0 needs no case of its own, as it yields the same event as a note off.
    switch (raw[0] & 0xf0)
    {
        case 0x90:
            event = { ControlKind::note, event.channel, first, second };
            break;
        case 0x80:
            event = { ControlKind::note, event.channel, first, 0 };
            break;
        case 0xb0:
            event = { ControlKind::cc, event.channel, first, second };
            break;
        case 0xe0:
            // Pitch bend sends its low seven bits first: data bytes 0 and 64 give 64 * 128 + 0 =
            // 8192, the centre, and 127 and 127 give 16383.
            event = { ControlKind::pitchBend, event.channel, 0, second * 128 + first };
            break;
        default: return;
    }

    // The event and the identifier are captured by value, since the message belongs to the MIDI
    // callback. The flag is held weakly, so an event run after the controller is gone finds it
    // expired and never touches this.
    juce::MessageManager::callAsync (
        [this, event, deviceId, flag = std::weak_ptr<std::atomic<bool>> (alive)]
        {
            const auto living = flag.lock();
            if (living != nullptr && living->load())
                process (event, deviceId);
        });
}

//==============================================================================
void MidiController::process (const ControlEvent& event, const juce::String& deviceKey)
{
    lastEventText = describeEvent (event);

    if (learning)
    {
        // A note off doesn't teach anything and leaves learning armed, so letting go of a key that
        // was already held can't be taken for the user's choice. A control change of value 0 is
        // accepted.
        if (event.kind == ControlKind::note && event.value == 0)
            return;

        Binding b;
        b.kind = event.kind;
        b.channel = event.channel;
        b.number = event.number;
        b.action = *learning;
        // The encoding is guessed from the first movement. Small steps around 64, such as 63 or
        // 65, mean offset 64, while two's complement steps lie near the ends, such as 1 for
        // forward and 127 for back.
        if (isRelative (b.action.type) && event.kind == ControlKind::cc)
            b.encoding = event.value >= 33 && event.value <= 95 ? Encoding::relativeOffset64 : Encoding::relativeTwosComplement;

        auto& list = current.bindings;
        // The helper only moves the matching bindings to the end and returns where they start;
        // erase then drops that tail.
        list.erase (removeSameControlOrAction (list.begin(), list.end(), b), list.end());
        list.push_back (b);

        setPreset ({});
        learning.reset();
        lightTargets.insert (deviceKey);
        sentLights.clear();
        saveMapping();
        sendChangeMessage();
        return;
    }

    // Sent whether or not the event is bound, so that listeners can show the new lastEvent.
    // Delivery is asynchronous, so listeners run after process has returned.
    sendChangeMessage();
    if (const auto command = translate (current.bindings, event))
    {
        lightTargets.insert (deviceKey);
        if (onCommand)
            onCommand (*command);
    }
    else if (event.kind == ControlKind::note && onSamplerPad)
    {
        // The velocity is passed on as it came, so releases arrive here too, with 0.
        onSamplerPad (event.number, event.value);
    }
}

//==============================================================================
void MidiController::sendOffForButtons()
{
    // Must run while the old bindings and preset are still in place: the loop reads the first, and
    // sendLight picks its message by the second.
    for (const auto& b : current.bindings)
        if (isButton (b.action.type))
            sendLight (b, false);
}

void MidiController::applyMapping (const BuiltInMapping& entry)
{
    sendOffForButtons();
    current = entry.mapping;
    saveMapping();
    setPreset (entry.name);
    sentLights.clear();
    // Compares addresses, not contents, so entry has to be the very object that findBuiltIn
    // returned. During refreshDevices the map still holds the previous devices, which is why that
    // method adds the newcomers itself.
    for (const auto& [identifier, e] : detected)
        if (e == &entry)
            lightTargets.insert (identifier);
    sendChangeMessage();
}

juce::String MidiController::loadMappingFile (const juce::File& file)
{
    // The file is parsed before anything is changed, so a refused one leaves mapping, preset and
    // lights as they were.
    const auto loaded = parseMappingFile (file);
    if (!loaded)
        return "That file isn't a Brindlemix controller mapping.";

    sendOffForButtons();
    current = *loaded;
    setPreset ({});
    saveMapping();
    sendChangeMessage();
    return {};
}

void MidiController::saveMapping()
{
    settings.setValue ("midi.mapping", mappingToJson (current));
}

void MidiController::clearMapping()
{
    sendOffForButtons();
    // The mapping's name and multi flag stay. No bindings counts as having no mapping, so the next
    // refreshDevices that finds a known controller applies its built-in.
    current.bindings.clear();
    setPreset ({});
    saveMapping();
    sendChangeMessage();
}

void MidiController::removeBindings (const Action& action)
{
    auto& list = current.bindings;
    const auto first = std::find_if (list.begin(), list.end(), [&] (const Binding& b) { return b.action == action; });
    // The light is sent before the erase, which would leave this iterator pointing at another
    // binding or past the end.
    if (first != list.end())
        sendLight (*first, false);
    list.erase (std::remove_if (list.begin(), list.end(), [&] (const Binding& b) { return b.action == action; }), list.end());
    saveMapping();
    sendChangeMessage();
}

void MidiController::setInvert (const Action& action, bool invert)
{
    // Changes each binding of the action. The preset name is kept, so the built-in's light table
    // stays in use.
    for (auto& b : current.bindings)
        if (b.action == action)
            b.invert = invert;
    saveMapping();
    sendChangeMessage();
}

void MidiController::toggleLearn (const Action& action)
{
    // Asking twice for the same action cancels it, while another action simply takes over. Once
    // armed, learning lasts until process stores a binding or it is cancelled here.
    if (learning && *learning == action)
        learning.reset();
    else
        learning = action;
    sendChangeMessage();
}

void MidiController::armLearn (const Action& action)
{
    learning = action;
    sendChangeMessage();
}
