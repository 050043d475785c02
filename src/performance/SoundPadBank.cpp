// The sound pads' assignments: reading and writing `soundPads`, putting
// files and built-in sounds on pads, renaming, and holding pads.

#include "performance/SoundPadBank.h"

namespace
{
// Keeps the six assignments in step in three places: the pads array, the samples loaded into the
// player and the stored JSON. The constructor reads the stored text and runs each pad through
// apply, which falls back to a built-in sound when a file won't load. Later changes update the
// pad, drop its kept entry and end in save, which writes all six and notifies listeners. Presses
// and releases go by the player's held flags and touch no settings.
bool validPad (int pad)
{
    return pad >= 0 && pad < 6;
}

// Reverses builtInId by trying each kind: "riser" gives 3. An unknown id gives nullopt, which the
// constructor treats as no built-in at all.
std::optional<int> kindOfId (const juce::String& id)
{
    for (int kind = 0; kind < 6; ++kind)
        if (id == SoundPadBank::builtInId (kind))
            return kind;
    return std::nullopt;
}
} // namespace

juce::String SoundPadBank::builtInName (int kind)
{
    static const char* const names[]{ "Air horn", "Siren", "Laser", "Riser", "Noise sweep", "Boom" };
    return kind >= 0 && kind < 6 ? juce::String (names[kind]) : juce::String();
}

// These ids are what the settings hold, so changing one makes pads saved under the old id
// unrecognisable. The order has to match builtInName.
juce::String SoundPadBank::builtInId (int kind)
{
    static const char* const ids[]{ "airHorn", "siren", "laser", "riser", "noise", "boom" };
    return kind >= 0 && kind < 6 ? juce::String (ids[kind]) : juce::String();
}

SoundPadBank::Pad SoundPadBank::defaultPad (int pad)
{
    return { pad, {}, builtInName (pad) };
}

SoundPadBank::SoundPadBank (zimo::SoundPads& s, juce::PropertiesFile& store) : sounds (s), settings (store)
{
    // Defaults go in first, so missing or malformed stored text still leaves six usable pads.
    for (int i = 0; i < 6; ++i)
        pads[(size_t) i] = defaultPad (i);

    const auto text = settings.getValue ("soundPads");
    if (text.isNotEmpty())
    {
        juce::var parsed;
        // Anything but an array of exactly six is ignored as a whole; inside a good array, a bad
        // element only costs its own pad.
        if (juce::JSON::parse (text, parsed).wasOk() && parsed.isArray() && parsed.size() == 6)
        {
            for (int i = 0; i < 6; ++i)
            {
                const auto& element = parsed[i];
                Pad pad;
                if (element.isObject())
                {
                    const auto& b = element["builtIn"];
                    if (b.isString())
                        pad.builtIn = kindOfId (b.toString());
                    const auto& f = element["file"];
                    if (f.isString())
                        pad.file = f.toString();
                    const auto& n = element["name"];
                    if (n.isString())
                        pad.name = n.toString();
                }
                // An entry with neither sound nor file becomes the default, even if it had a name.
                // One lacking just the name gets it from its source: a file Clap.wav gives "Clap".
                if (!pad.builtIn && pad.file.isEmpty())
                    pad = defaultPad (i);
                else if (pad.name.isEmpty())
                    pad.name = pad.builtIn ? builtInName (*pad.builtIn) : juce::File (pad.file).getFileNameWithoutExtension();
                pads[(size_t) i] = pad;
            }
        }
    }

    level = settings.getDoubleValue ("soundPadLevel", 0.8);
    sounds.level.store ((float) juce::jlimit (0.0, 1.0, level));
    // apply neither saves nor broadcasts, so starting up leaves the stored text as it was.
    for (int i = 0; i < 6; ++i)
        apply (i);
}

// The file dialog's callback can outlive the bank; it checks this flag before touching any member.
SoundPadBank::~SoundPadBank()
{
    *alive = false;
}

// Loads the pad's assignment into the player. A built-in wins if both are set; a file that fails
// to load is replaced by the built-in with the pad's own number.
void SoundPadBank::apply (int pad)
{
    if (!validPad (pad))
        return;
    auto& p = pads[(size_t) pad];
    if (p.builtIn)
    {
        sounds.makeBuiltIn (*p.builtIn, pad);
        keptEntries[(size_t) pad].reset();
        return;
    }
    if (p.file.isNotEmpty() && sounds.loadFile (juce::File (p.file), pad).isEmpty())
    {
        keptEntries[(size_t) pad].reset();
        return;
    }
    // Copied before the pad is overwritten below, so save can still write the user's file.
    if (p.file.isNotEmpty())
        keptEntries[(size_t) pad] = p;
    p = defaultPad (pad);
    sounds.makeBuiltIn (pad, pad);
}

juce::String SoundPadBank::toJson (const std::array<Pad, 6>& list)
{
    juce::Array<juce::var> array;
    for (const auto& p : list)
    {
        auto* object = new juce::DynamicObject();
        if (p.builtIn)
            object->setProperty ("builtIn", builtInId (*p.builtIn));
        if (p.file.isNotEmpty())
            object->setProperty ("file", p.file);
        object->setProperty ("name", p.name);
        array.add (juce::var (object));
    }
    return juce::JSON::toString (juce::var (array), true);
}

// Overlays the kept entries on a copy, so pads goes on describing what really plays.
void SoundPadBank::save()
{
    auto stored = pads;
    for (int i = 0; i < 6; ++i)
        if (keptEntries[(size_t) i])
            stored[(size_t) i] = *keptEntries[(size_t) i];
    settings.setValue ("soundPads", toJson (stored));
    sendChangeMessage();
}

// Loads before changing anything: on failure the pad keeps its assignment and its sound, and
// listeners are told so they can pick up lastError.
bool SoundPadBank::setFile (const juce::File& file, int pad)
{
    if (!validPad (pad))
        return false;
    const auto err = sounds.loadFile (file, pad);
    if (err.isEmpty())
    {
        pads[(size_t) pad] = { std::nullopt, file.getFullPathName(), file.getFileNameWithoutExtension() };
        keptEntries[(size_t) pad].reset();
        lastError.clear();
        save();
        return true;
    }
    lastError = "Couldn't use " + file.getFileName() + ": " + err;
    sendChangeMessage();
    return false;
}

void SoundPadBank::rename (int pad, const juce::String& text)
{
    if (!validPad (pad))
        return;
    const auto name = text.trim().substring (0, longestName);
    if (name.isEmpty())
        return;
    pads[(size_t) pad].name = name;
    // Without this, save would write the kept entry over the new name.
    keptEntries[(size_t) pad].reset();
    save();
}

void SoundPadBank::setBuiltIn (int pad, int kind)
{
    if (!validPad (pad))
        return;
    pads[(size_t) pad] = { kind, {}, builtInName (kind) };
    keptEntries[(size_t) pad].reset();
    apply (pad);
    save();
}

void SoundPadBank::reset()
{
    // Released first, while the held flags are still set, so each held pad's release is published
    // and broadcast.
    releaseAll();
    for (int i = 0; i < 6; ++i)
    {
        pads[(size_t) i] = defaultPad (i);
        keptEntries[(size_t) i].reset();
    }
    for (int i = 0; i < 6; ++i)
        apply (i);
    save();
}

void SoundPadBank::chooseFile (int pad)
{
    if (!validPad (pad))
        return;
    // Held as a member because the dialog is asynchronous and has to outlive this call.
    chooser = std::make_unique<juce::FileChooser> (
        "Choose a sound for pad " + juce::String (pad + 1) + " (up to " + juce::String ((int) zimo::SoundPads::longestSeconds)
            + " seconds)",
        juce::File::getSpecialLocation (juce::File::userMusicDirectory), "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.m4a;*.aac;*.caf;*.ogg");
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [this, guard = std::weak_ptr<bool> (alive), pad] (const juce::FileChooser& fc)
                          {
                              const auto live = guard.lock();
                              if (live == nullptr || !*live)
                                  return;
                              const auto result = fc.getResult();
                              // Cancelling gives an empty result, which leaves the pad alone.
                              if (result.getFullPathName().isNotEmpty() && result.existsAsFile())
                                  setFile (result, pad);
                          });
}

// A pad already held ignores a second press, so a repeat doesn't restart it. A pad without a
// sample is never marked held, which makes its later release do nothing.
void SoundPadBank::press (int pad)
{
    if (!validPad (pad) || sounds.held[(size_t) pad])
        return;
    if (sounds.samples[(size_t) pad] != nullptr)
    {
        sounds.publishPress (pad);
        sounds.held[(size_t) pad] = true;
    }
    sendChangeMessage();
}

void SoundPadBank::release (int pad)
{
    if (!validPad (pad) || !sounds.held[(size_t) pad])
        return;
    sounds.held[(size_t) pad] = false;
    sounds.publishRelease (pad);
    sendChangeMessage();
}

void SoundPadBank::releaseAll()
{
    for (int i = 0; i < 6; ++i)
        release (i);
}

void SoundPadBank::setLevel (double value)
{
    level = juce::jlimit (0.0, 1.0, value);
    sounds.level.store ((float) level);
    settings.setValue ("soundPadLevel", level);
}
