/*
 * Connects the sampler's kit and groove state to the two engines that play it. The constructor
 * hands the engines their clock and waiting functions and then publishes the studio through the
 * static instance. After that, the transport calls set engine flags, and the current bank is
 * turned into a bit mask for the pad engine. The bus chains are static and pass straight through
 * to the stored file.
 */
#include "sampler/SamplerStudio.h"

#include "app/AppState.h"

SamplerStudio* SamplerStudio::instance = nullptr;

namespace tunelark::sampler
{
juce::File sessionsFolder()
{
    return {};
}

juce::File sessionFile (const juce::String&)
{
    return {};
}
} // namespace tunelark::sampler

// Each engine gets a function that reads the deck engine's chunk position and one that waits for
// its callbacks. They capture s.engine by reference and not the studio, so the application state
// must outlive both engines.
SamplerStudio::SamplerStudio (AppState& s)
    : state (s), padEngine ([&engine = s.engine] { return (std::int64_t) engine.chunkPosition.load(); },
                            [&engine = s.engine] { return engine.waitForCallbacks(); }),
      grooveEngine ([&engine = s.engine] { return (std::int64_t) engine.chunkPosition.load(); },
                    [&engine = s.engine] { return engine.waitForCallbacks(); })
{
    grooveEngine.capture.wait = [&engine = s.engine] { engine.waitForCallbacks(); };
    // Set last, so whoever finds the pointer finds a studio whose members are built.
    instance = this;
}

SamplerStudio::~SamplerStudio()
{
    stopTimer();
    // If a second studio was made after this one, the pointer is already its own and has to stay
    // when this one goes.
    if (instance == this)
        instance = nullptr;
}

void SamplerStudio::recallScene (int slot)
{
    // The range is tested before the cast, which would turn -1 into a huge index. An unsaved or
    // invalid slot leaves currentScene as it was.
    if (slot >= 0 && slot < (int) kit.scenes.size() && kit.scenes[(size_t) slot].saved)
        currentScene = slot;
}

void SamplerStudio::startGroove()
{
    grooveEngine.playing = true;
}

void SamplerStudio::stopGroove()
{
    grooveEngine.playing = false;
}

void SamplerStudio::rebuildArrangement() {}
void SamplerStudio::publishMonitoring() {}
void SamplerStudio::pushPatternToEngine() {}
void SamplerStudio::pushMixToEngine() {}
void SamplerStudio::pushSamplesToEngine() {}

std::unique_ptr<tunelark::sampler::PadEngine::Sample> SamplerStudio::makePadSample (const tunelark::sampler::Pad&, double)
{
    return {};
}

const tunelark::sampler::Audio* SamplerStudio::loadSample (const juce::String&)
{
    return nullptr;
}

const tunelark::sampler::Audio* SamplerStudio::loadPhraseAudio (const juce::String&)
{
    return nullptr;
}

juce::String SamplerStudio::saveSample (const tunelark::sampler::Audio&, const juce::String&)
{
    return {};
}

void SamplerStudio::setLayered (int, bool) {}

std::uint32_t SamplerStudio::activeBanksMask() const
{
    // Bit n stands for bank n, so bank 2 gives 4. The bank must lie in 0..31, as a shift by the
    // full width or more is undefined.
    return 1u << (unsigned) currentBank;
}

void SamplerStudio::publishActiveBanks()
{
    // Hands over the mask as it is now; a bank change after this needs another call.
    padEngine.activeBanks = activeBanksMask();
}

void SamplerStudio::logFeature (const juce::String& feature)
{
    // The container is a set, so a repeated feature leaves one entry.
    loggedFeatures.insert (feature);
}

void SamplerStudio::logNotesUsed()
{
    notesUsedLogged = true;
}

bool SamplerStudio::saveNow()
{
    return true;
}

void SamplerStudio::timerCallback() {}

std::optional<double> SamplerStudio::deckTempo() const
{
    return std::nullopt;
}

std::optional<std::int64_t> SamplerStudio::deckBeatInfo() const
{
    return std::nullopt;
}

int SamplerStudio::playingDeck (AppState&)
{
    return -1;
}

std::vector<tunelark::sampler::StoredChain> SamplerStudio::loadChains()
{
    return tunelark::sampler::loadStoredChains (tunelark::sampler::storedChainsFile());
}

tunelark::sampler::DocumentSave SamplerStudio::saveChains (const std::vector<tunelark::sampler::StoredChain>& chains)
{
    return tunelark::sampler::saveStoredChains (tunelark::sampler::storedChainsFile(), chains);
}
