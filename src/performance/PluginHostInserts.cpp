// Each deck's insert: loading a plug-in onto it, bypass and removal, the
// entry kept in the settings, the restore at start-up and the editor window.

#include "performance/PluginHost.h"

#include "engine/DeckEngine.h"

#include <cstdio>

namespace
{
// Flushed at once, so the line isn't still sitting in the buffer if a plug-in brings the program
// down right after it.
void diagnostic (const juce::String& line)
{
    std::printf ("[zimo] %s\n", line.toRawUTF8());
    std::fflush (stdout);
}

juce::String deckLetter (int deck)
{
    return deck == 0 ? "A" : "B";
}

// A stored entry with this format name skips the known-list and crash-file checks in
// restoreInserts and is loaded without the guard.
const juce::String builtinFormatName{ "Tunelark" };
} // namespace

//==============================================================================
PluginHost::Insert::Insert (std::unique_ptr<juce::AudioPluginInstance> instance)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("In", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
      plugin (std::move (instance))
{
}

PluginHost::Insert::~Insert() = default;

const juce::String PluginHost::Insert::getName() const
{
    return plugin != nullptr ? plugin->getName() : juce::String();
}

// Needs a plug-in, as do the calls below; only getName copes with none. completeLoad makes an
// Insert only from an instance that loaded.
void PluginHost::Insert::prepareToPlay (double rate, int samplesPerBlock)
{
    plugin->setRateAndBufferSizeDetails (rate, samplesPerBlock);
    plugin->prepareToPlay (rate, samplesPerBlock);
    const int c = juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
    numChannels = juce::jmax (1, c);
    // At least two channels even for a mono plug-in, since processBlock addresses channel 1 as
    // well: 1 in and 1 out gives numChannels 1 but a scratch of 2. Sizing it here spares the audio
    // thread the allocation.
    scratch.setSize (juce::jmax (2, c), samplesPerBlock);
    scratch.clear();
    midi.ensureSize (256);
}

void PluginHost::Insert::releaseResources()
{
    plugin->releaseResources();
}

void PluginHost::Insert::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // A bypassed plug-in still runs, its output discarded: a plug-in whose
    // editor hands its changes to its processor through the host only passes
    // them on while it processes, and its saved state would miss them.
    const bool bypass = bypassed.load();
    const int n = buffer.getNumSamples();
    // A block longer than prepared for, or one without two channels, stays as it came: the deck
    // plays on without the effect rather than running past the end of scratch.
    if (n > scratch.getNumSamples() || buffer.getNumChannels() < 2)
        return;
    // scratch still holds the last block's output and the view below hands the plug-in all of its
    // channels, so one that isn't filled again would feed old sound back in.
    for (int ch = 0; ch < scratch.getNumChannels(); ++ch)
        juce::FloatVectorOperations::clear (scratch.getWritePointer (ch), n);

    const int outs = plugin->getTotalNumOutputChannels();
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);
    float* s0 = scratch.getWritePointer (0);
    // A mono main input or a single output gets the half sum in channel 0: left 0.8 and right 0.4
    // give 0.6. With 1 in and 2 outs, channel 1 goes in silent and comes back as the right side.
    const bool monoInput = plugin->getBusCount (true) > 0 && plugin->getChannelCountOfBus (true, 0) == 1;
    if (outs == 1 || monoInput)
    {
        for (int i = 0; i < n; ++i)
            s0[i] = 0.5f * (left[i] + right[i]);
    }
    else
    {
        juce::FloatVectorOperations::copy (s0, left, n);
        if (numChannels > 1)
            juce::FloatVectorOperations::copy (scratch.getWritePointer (1), right, n);
    }

    midi.clear();
    // Up to 31 channels the view keeps its pointers in its own fixed room.
    juce::AudioBuffer<float> view (scratch.getArrayOfWritePointers(), scratch.getNumChannels(), n);
    plugin->processBlock (view, midi);

    // Without outputs, or under bypass, the deck's own samples stay in buffer. A single output
    // goes to both sides; of more than two, just the first two are heard.
    if (outs > 0 && !bypass)
    {
        juce::FloatVectorOperations::copy (left, scratch.getReadPointer (0), n);
        juce::FloatVectorOperations::copy (right, scratch.getReadPointer (outs == 1 ? 0 : 1), n);
    }
}

double PluginHost::Insert::getTailLengthSeconds() const
{
    return plugin->getTailLengthSeconds();
}

void PluginHost::Insert::getStateInformation (juce::MemoryBlock& data)
{
    plugin->getStateInformation (data);
}

void PluginHost::Insert::setStateInformation (const void* data, int size)
{
    plugin->setStateInformation (data, size);
}

//==============================================================================
PluginHost::Window::Window (const juce::String& title, std::function<void()> onClose)
    : juce::DocumentWindow (title, juce::Colour (0xff292929), juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton,
                            false),
      closeCallback (std::move (onClose))
{
    setUsingNativeTitleBar (true);
}

PluginHost::Window::~Window()
{
    clearContentComponent();
}

void PluginHost::Window::closeButtonPressed()
{
    // Closing destroys this window, so the callback is posted to run after this method has
    // returned. Called directly, it would delete the object it was called from.
    juce::MessageManager::callAsync (closeCallback);
}

//==============================================================================
void PluginHost::load (const juce::PluginDescription& description, int deck, std::function<void()> onLoaded, const juce::MemoryBlock* state,
                       bool bypass)
{
    if (deck < 0 || deck > 1)
        return;
    // Each load and unload is a chance to free stalled inserts whose callback has ended by now.
    releaseStalled();
    loading[(size_t) deck] = true;
    sendChangeMessage();

    // The caller's block may be gone before the instance is ready (restoreInserts passes a local
    // one), so the callback carries its own copy.
    const juce::MemoryBlock copy = state != nullptr ? *state : juce::MemoryBlock();
    // A restored plug-in that takes its state is named in the crash file
    // until it has, so that one whose state brings the program down is
    // skipped on the next start instead of crashing every start.
    const bool guarded = guardNextLoad;
    // The flag holds for one load: restoreInserts sets it right before the call, and clearing it
    // here keeps later loads from the menu unguarded.
    guardNextLoad = false;
    if (guarded)
        ++guardedLoads;

    // The fallback for when no device is open or the open one reports no rate.
    // Insert::prepareToPlay passes on the rate it is given later.
    double rate = 44100.0;
    if (auto* device = engine.deviceManager.getCurrentAudioDevice())
        if (device->getCurrentSampleRate() > 0)
            rate = device->getCurrentSampleRate();

    formatManager.createPluginInstanceAsync (description, rate, DeckEngine::chunkSize,
                                             [this, guard = std::weak_ptr<bool> (alive), deck, description, onLoaded, copy, bypass,
                                              guarded] (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error)
                                             {
                                                 // Checked before any member is touched, since the
                                                 // instance may arrive after the host has gone.
                                                 const auto live = guard.lock();
                                                 if (live == nullptr || !*live)
                                                     return; // the instance goes with this call
                                                 completeLoad (std::move (instance), error, deck, description, onLoaded, copy, bypass,
                                                               guarded);
                                             });
}

// Finishes what load began, on failure too. The order matters: buses, state, guard off, old editor
// closed, insert swapped, entry saved. After a failure the deck keeps its former insert and stored
// entry, and onLoaded isn't run.
void PluginHost::completeLoad (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error, int deck,
                               const juce::PluginDescription& description, const std::function<void()>& onLoaded,
                               const juce::MemoryBlock& state, bool bypass, bool guarded)
{
    const auto d = (size_t) deck;
    loading[d] = false;
    if (instance == nullptr)
    {
        // A load that fails in good order is no crash. If the name stayed in the file, the next
        // start would skip the plug-in; if the count stayed up, a waiting scan would not begin.
        if (guarded)
            guardLifted (description.fileOrIdentifier);
        lastError = "Couldn't open " + description.name + ": " + (error.isNotEmpty() ? error : juce::String ("the plug-in didn't load."));
        sendChangeMessage();
        return;
    }

    // Only the main buses, stereo where the plug-in takes it.
    auto layout = instance->getBusesLayout();
    for (int i = 1; i < layout.inputBuses.size(); ++i)
        layout.inputBuses.set (i, juce::AudioChannelSet::disabled());
    for (int i = 1; i < layout.outputBuses.size(); ++i)
        layout.outputBuses.set (i, juce::AudioChannelSet::disabled());
    instance->setBusesLayout (layout);
    // Read back rather than assumed, because the plug-in may refuse a layout; the try for stereo
    // builds on what it really has.
    const auto first = instance->getBusesLayout();
    auto stereo = first;
    // Array::set appends when the index is past the end, so without the size checks a plug-in with
    // no input bus would be offered one.
    if (stereo.inputBuses.size() > 0)
        stereo.inputBuses.set (0, juce::AudioChannelSet::stereo());
    if (stereo.outputBuses.size() > 0)
        stereo.outputBuses.set (0, juce::AudioChannelSet::stereo());
    // Stereo is taken for input and output together or not at all: a plug-in that only does mono
    // keeps 1 in and 1 out, and the insert then feeds it the half sum.
    if (stereo.inputBuses.size() == first.inputBuses.size() && stereo.outputBuses.size() == first.outputBuses.size() &&
        instance->checkBusesLayoutSupported (stereo))
        instance->setBusesLayout (stereo);

    // Done before swapInsert, while the audio thread can't reach the plug-in yet.
    if (state.getSize() > 0)
        instance->setStateInformation (state.getData(), (int) state.getSize());
    if (guarded)
        guardLifted (description.fileOrIdentifier);

    // The old editor refers to the old plug-in, so it must go before swapInsert may delete that.
    // The entry written here is replaced by saveInsertState below.
    if (editorWindows[d] != nullptr)
        closeEditor (deck, true);

    auto fresh = std::make_unique<Insert> (std::move (instance));
    fresh->bypassed = bypass;
    // Cleared before the swap, not after, because swapInsert may leave an error of its own about
    // the old insert.
    lastError.clear();
    swapInsert (deck, std::move (fresh));
    // saveInsertState reads both inserts and this flag, so it has to come after the two are set.
    bypassed[d] = bypass;
    saveInsertState (deck);
    sendChangeMessage();
    if (onLoaded)
        onLoaded();
}

void PluginHost::swapInsert (int deck, std::unique_ptr<Insert> fresh)
{
    const auto d = (size_t) deck;
    juce::uint64 mark = 0;
    // The engine gets a bare pointer while inserts keeps the ownership, so the old insert must
    // outlive this call. A null fresh leaves the deck without an insert.
    const bool released = engine.setInsert (deck, fresh.get(), &mark);
    auto old = std::move (inserts[d]);
    inserts[d] = std::move (fresh);
    if (old == nullptr)
        return;
    if (released)
        return; // old goes here, with its plug-in

    // The audio thread is stuck inside it: freeing it now would pull it from
    // under that callback, and waiting would freeze the screen.
    lastError = old->getName() + " on deck " + deckLetter (deck) +
                " stopped responding. It was taken off the deck and is let go of once it returns.";
    diagnostic ("plug-in " + old->getName() + " on deck " + deckLetter (deck) + " stopped responding");
    // The mark filled in by setInsert goes along, so that releaseStalled can ask the engine
    // whether the callbacks from then have ended.
    stalled.push_back ({ std::move (old), mark });
}

// Erasing an entry destroys the insert and its plug-in. Those whose callback hasn't ended stay for
// the next call.
void PluginHost::releaseStalled()
{
    stalled.erase (
        std::remove_if (stalled.begin(), stalled.end(), [this] (const Stalled& s) { return engine.callbacksEndedSince (s.mark); }),
        stalled.end());
}

void PluginHost::unload (int deck)
{
    if (deck < 0 || deck > 1)
        return;
    releaseStalled();
    // As in completeLoad, the editor goes before the plug-in it shows.
    if (editorWindows[(size_t) deck] != nullptr)
        closeEditor (deck, true);
    swapInsert (deck, nullptr);
    bypassed[(size_t) deck] = false;
    // Must follow closeEditor, which may just have written the entry. The other way round, the
    // entry would survive and bring the removed plug-in back at the next start.
    settings.removeValue (settingsKey (deck));
    sendChangeMessage();
}

void PluginHost::toggleBypass (int deck)
{
    if (deck < 0 || deck > 1 || inserts[(size_t) deck] == nullptr)
        return;
    const bool now = !bypassed[(size_t) deck];
    bypassed[(size_t) deck] = now;
    // Two flags, changed together: the host's array serves the display and the stored entry, the
    // insert's atomic is the one the audio thread reads.
    inserts[(size_t) deck]->bypassed = now;
    saveInsertState (deck);
    sendChangeMessage();
}

// With no insert on the deck the stored entry is left alone, so a plug-in that restoreInserts
// passed over keeps its settings until another is loaded or the deck is unloaded.
void PluginHost::saveInsertState (int deck)
{
    if (deck < 0 || deck > 1)
        return;
    auto* insert = inserts[(size_t) deck].get();
    if (insert == nullptr || insert->plugin == nullptr)
        return;
    juce::XmlElement root ("TUNELARKPLUGIN");
    root.setAttribute ("bypassed", bypassed[(size_t) deck] ? 1 : 0);
    juce::PluginDescription description;
    insert->plugin->fillInPluginDescription (description);
    root.addChildElement (description.createXml().release());
    juce::MemoryBlock state;
    insert->plugin->getStateInformation (state);
    // No state means no STATE element. On restore the block then stays empty and completeLoad
    // doesn't call setStateInformation.
    if (state.getSize() > 0)
        root.createNewChildElement ("STATE")->addTextElement (state.toBase64Encoding());
    settings.setValue (settingsKey (deck), root.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
}

// The blacklist outweighs the list of types. File, id and format must all match, so another
// plug-in from the same file doesn't count as this one.
bool PluginHost::isKnown (const juce::PluginDescription& description) const
{
    if (knownPlugins.getBlacklistedFiles().contains (description.fileOrIdentifier))
        return false;
    for (const auto& known : knownPlugins.getTypes())
        if (known.fileOrIdentifier == description.fileOrIdentifier && known.uniqueId == description.uniqueId &&
            known.pluginFormatName == description.pluginFormatName)
            return true;
    return false;
}

// One name per line; a missing file gives an empty list.
juce::StringArray PluginHost::crashNames() const
{
    juce::StringArray names;
    names.addLines (crashFile.loadFileAsString());
    names.removeEmptyStrings();
    return names;
}

void PluginHost::nameInCrashFile (const juce::String& fileOrIdentifier, bool add)
{
    auto names = crashNames();
    // Removed even when adding, so that a name stands in the file once at most. When the last one
    // goes, the file goes too.
    names.removeString (fileOrIdentifier);
    if (add)
        names.add (fileOrIdentifier);
    if (names.isEmpty())
        crashFile.deleteFile();
    else
        crashFile.replaceWithText (names.joinIntoString ("\n"));
}

// The name leaves the file before a scan may start, since the scan would blacklist whatever is
// still named there. With two guarded loads the count runs 2, 1, 0, and the waiting scan starts at
// 0.
void PluginHost::guardLifted (const juce::String& fileOrIdentifier)
{
    nameInCrashFile (fileOrIdentifier, false);
    guardedLoads = juce::jmax (0, guardedLoads - 1);
    if (guardedLoads == 0 && scanWaiting)
    {
        scanWaiting = false;
        startScan();
    }
}

void PluginHost::restoreInserts()
{
    // Read once, before the loop adds names of its own. With the same plug-in on both decks, a
    // fresh read for deck 1 would find the name deck 0 had just put there and skip it as crashed.
    const auto crashed = crashNames();
    for (int deck = 0; deck < 2; ++deck)
    {
        const auto text = settings.getValue (settingsKey (deck));
        // Here and below, an entry that can't be used is passed over but not deleted, so it is
        // tried again at the next start.
        if (text.isEmpty())
            continue;
        const auto root = tunelark::parsePlainXml (text);
        if (root == nullptr)
            continue;
        const juce::XmlElement* pluginXml = nullptr;
        for (const auto* child : root->getChildIterator())
        {
            if (child->getTagName().equalsIgnoreCase ("PLUGIN"))
            {
                pluginXml = child;
                break;
            }
        }
        juce::PluginDescription description;
        if (pluginXml == nullptr || !description.loadFromXml (*pluginXml))
            continue;

        juce::AudioPluginFormat* format = nullptr;
        for (auto* f : formatManager.getFormats())
        {
            if (f->getName() == description.pluginFormatName)
            {
                format = f;
                break;
            }
        }
        // A format this program doesn't have, or a plug-in since uninstalled, ends here without an
        // error message.
        if (format == nullptr || !format->doesPluginStillExist (description))
            continue;

        // The settings file alone never chooses code to run: a plug-in
        // reopens only when the scan found that very file and id.
        const bool isBuiltin = description.pluginFormatName == builtinFormatName;
        if (!isBuiltin && !isKnown (description))
        {
            diagnostic ("deck " + deckLetter (deck) + "'s plug-in " + description.name +
                        " isn't among the plug-ins found on this computer, so it was not opened");
            continue;
        }
        if (!isBuiltin && crashed.contains (description.fileOrIdentifier))
        {
            lastError = description.name + " crashed the program the last time it was opened on deck " + deckLetter (deck) +
                        ", so it was not opened this time.";
            diagnostic ("plug-in " + description.name + " on deck " + deckLetter (deck) + " was skipped: it crashed when last opened");
            continue;
        }

        juce::MemoryBlock state;
        if (const auto* stateXml = root->getChildByName ("STATE"))
            state.fromBase64Encoding (stateXml->getAllSubText());
        const bool bypass = root->getIntAttribute ("bypassed", 0) != 0;
        if (!isBuiltin)
        {
            // Written to disk before the load begins, because a crash leaves no later chance.
            // completeLoad takes the name out again through guardLifted.
            nameInCrashFile (description.fileOrIdentifier, true);
            guardNextLoad = true;
        }
        load (description, deck, {}, &state, bypass);
    }
}

//==============================================================================
void PluginHost::openEditor (int deck)
{
    if (deck < 0 || deck > 1)
        return;
    auto* insert = inserts[(size_t) deck].get();
    if (insert == nullptr || insert->plugin == nullptr)
        return;
    if (auto& window = editorWindows[(size_t) deck]; window != nullptr)
    {
        window->toFront (true);
        return;
    }

    auto& plugin = *insert->plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    // createEditorIfNeeded returns an editor that is already open, and that one would belong to
    // someone else, hence the check. An editor under 50 pixels in either direction is dropped for
    // the generic one.
    if (plugin.hasEditor() && plugin.getActiveEditor() == nullptr)
    {
        editor.reset (plugin.createEditorIfNeeded());
        if (editor != nullptr && (editor->getWidth() < 50 || editor->getHeight() < 50))
            editor.reset();
    }
    if (editor == nullptr)
    {
        auto generic = std::make_unique<juce::GenericAudioProcessorEditor> (plugin);
        // At least 520 wide and between 380 and 600 high: a list of parameters 900 high is held to
        // 600.
        generic->setSize (juce::jmax (generic->getWidth(), 520), juce::jlimit (380, 600, generic->getHeight()));
        editor = std::move (generic);
    }

    const auto title = "Deck " + deckLetter (deck) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + plugin.getName();
    // Asked now, since release() below leaves editor null.
    const bool resizable = editor->isResizable();
    auto window = std::make_unique<Window> (title,
                                            [this, guard = std::weak_ptr<bool> (alive), deck]
                                            {
                                                const auto live = guard.lock();
                                                // The close button's call arrives later, so a load
                                                // or unload may have closed the window in the
                                                // meantime.
                                                if (live == nullptr || !*live || editorWindows[(size_t) deck] == nullptr)
                                                    return;
                                                closeEditor (deck, true);
                                            });
    // The window owns the editor from here on and takes its size from it, which the centring below
    // relies on.
    window->setContentOwned (editor.release(), true);
    window->setResizable (resizable, false);
    window->centreWithSize (window->getWidth(), window->getHeight());
    // Put on the desktop once finished, so one window appears, not one
    // replaced by the next at each setting.
    window->addToDesktop();
    window->setVisible (true);
    window->toFront (true);
    editorWindows[(size_t) deck] = std::move (window);
    sendChangeMessage();
}

void PluginHost::closeEditor (int deck, bool writeEntry)
{
    // Saved first, so that what was changed in the editor reaches the settings.
    if (writeEntry)
        saveInsertState (deck);
    editorWindows[(size_t) deck].reset();
    sendChangeMessage();
}
