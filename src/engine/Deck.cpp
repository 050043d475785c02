/*
 * Loads tracks into memory and carries the user's transport actions to the audio thread without
 * locks. A load queues a decode job and a command; other user actions queue a command and record a
 * prediction, which the shown position and play state use until appliedCount reaches
 * predictedUntil. The audio side drains the ring, turns seconds into frames once the media is
 * ready, and publishes position and play state under a sequence counter. The two counts also
 * decide when replaced media may be freed, so a command must be applied before it is counted.
 */
#include "engine/Deck.h"

#include "engine/DeckEngine.h"
#include "engine/NamedThreadPool.h"
#include "library/FormatManager.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr int decodeChunk = 32768;

// Decodes every source of one media into memory, chunk by chunk, so the deck
// can start after the first chunk and a cancelled load stops within one.
void decodeMedia (const std::weak_ptr<Deck::Media>& weak, const std::vector<juce::File>& files)
{
    // This strong reference lasts for the whole job, so the deck may drop its own while decoding
    // runs. A media that has already gone ends the job here.
    const auto media = weak.lock();
    if (media == nullptr)
        return;

    std::vector<std::unique_ptr<juce::AudioFormatReader>> readers;
    for (const auto& f : files)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (tunelark::sharedFormatManager().createReaderFor (f));
        if (reader == nullptr)
        {
            media->failed = true;
            return;
        }
        readers.push_back (std::move (reader));
    }

    // The first source sets the rate for all of them; an unusable rate falls back to 44100.
    const auto rate = readers.front()->sampleRate > 0 ? readers.front()->sampleRate : 44100.0;
    juce::int64 length = 0;
    // The longest source sets the length, and shorter ones stay silent to the end because their
    // buffers are zero-filled.
    for (auto& r : readers)
        length = std::max (length, r->lengthInSamples);

    juce::AudioBuffer<float> buffer;
    try
    {
        // Two samples per frame at 16 bits make 4 bytes a frame: five minutes at 44100 Hz is
        // 13,230,000 frames, about 53 MB for each source.
        for (int s = 0; s < media->sourceCount; ++s)
            media->sources[(size_t) s].assign ((size_t) length * 2, 0);
        buffer.setSize (2, decodeChunk);
    }
    catch (const std::exception&)
    {
        // Not enough memory for the track: it fails like a file that can't be read.
        for (auto& s : media->sources)
            std::vector<std::int16_t>().swap (s);
        media->failed = true;
        std::printf ("[decks] not enough memory to load %s\n", files.front().getFullPathName().toRawUTF8());
        return;
    }
    media->sampleRate = rate;
    media->length = length;
    // Set before any audio is decoded. Sizes, rate and length are final from here, and the buffers
    // must not be resized afterwards, since the audio thread may be reading them. The release
    // pairs with the acquire loads of ready.
    media->ready.store (true, std::memory_order_release);

    // The last chunk may be short: 70000 frames are read as 32768, 32768 and 4464.
    for (juce::int64 p = 0; p < length; p += decodeChunk)
    {
        if (media->cancel.load() || tunelark::NamedThreadPool::currentJobShouldExit())
            break;
        const auto n = (int) std::min<juce::int64> (decodeChunk, length - p);
        for (int s = 0; s < media->sourceCount; ++s)
        {
            auto& reader = *readers[(size_t) s];
            buffer.clear();
            reader.read (&buffer, 0, n, p, true, true);
            // A mono file fills only the left channel, so it is copied across to be heard on both.
            if (reader.numChannels == 1)
                buffer.copyFrom (1, 0, buffer, 0, 0, n);
            const float* l = buffer.getReadPointer (0);
            const float* r = buffer.getReadPointer (1);
            auto* out = media->sources[(size_t) s].data() + p * 2;
            for (int i = 0; i < n; ++i)
            {
                // Clamped before the cast, because converting an out-of-range float to an integer
                // is undefined. A sample of 1.2 gives 39320.4 and is stored as 32767; 0.5 gives
                // 16383.5 and is truncated to 16383.
                out[2 * i] = (std::int16_t) juce::jlimit (-32767.0f, 32767.0f, l[i] * 32767.0f);
                out[2 * i + 1] = (std::int16_t) juce::jlimit (-32767.0f, 32767.0f, r[i] * 32767.0f);
            }
        }
        // Advanced only once every source holds this chunk, so no stem runs ahead of what is
        // announced. After a cancel it stays below length.
        media->decodedFrames.store (p + n, std::memory_order_release);
    }
}

// A clamp that never meets an upper bound below its lower one.
double clampBetween (double v, double lo, double hi)
{
    // With an upper bound below the lower one the result is the lower one: 3 between 0 and -1
    // gives 0. std::clamp is undefined for such bounds.
    return std::min (std::max (v, lo), std::max (lo, hi));
}
} // namespace

Deck::Deck (int deckIndex, DeckEngine& owner) : index (deckIndex), engine (owner)
{
    for (auto& g : stemGain)
        g = 0.0f;
    scratch.setSize (2, chunkSize);
    fxOutput.setSize (2, chunkSize);
    mainInput.setSize (2, stretchInputCapacity);
    fxInput.setSize (2, stretchInputCapacity);
    scratch.clear();
    fxOutput.clear();
    mainInput.clear();
    fxInput.clear();
}

Deck::~Deck()
{
    // A running decode job holds its own reference and would otherwise decode to the end. The flag
    // makes it stop at its next chunk; nothing here waits for that.
    for (auto& m : liveMedia)
        m->cancel = true;
}

//==============================================================================
bool Deck::load (const juce::File& track, const std::optional<std::vector<tunelark::StemFile>>& stems,
                 const std::optional<tunelark::BeatGrid>& grid)
{
    retireMedia();
    // Only this thread posts, so room now is room for the load command below;
    // refusing here keeps the current media exactly as it is.
    if (commandFifo.getFreeSpace() < 1)
        return false;

    // From here the deck's user-side state changes, so every check that can refuse the load has to
    // come before this point.
    auto fresh = std::make_shared<Media>();
    std::vector<juce::File> files;
    stemKinds.clear();
    if (stems.has_value() && stems->size() > 1)
    {
        // Stems beyond maxSources are left out. files and stemKinds grow together, so one index
        // addresses the source, its kind, its mute and its gain.
        for (size_t i = 0; i < stems->size() && i < (size_t) maxSources; ++i)
        {
            files.push_back ((*stems)[i].file);
            stemKinds.push_back ((*stems)[i].kind);
        }
    }
    else
    {
        files.push_back (track);
    }
    fresh->sourceCount = (int) files.size();
    hasStems = !stemKinds.empty();
    file = track;

    // The audio thread may still be playing this media through a plain pointer, so it is kept
    // alive until the new load has been applied.
    auto previous = media;
    media = fresh;
    liveMedia.push_back (fresh);
    // The job captures a weak pointer, so a media that is dropped while the job waits in the queue
    // is never decoded.
    engine.decodePool.addJob ([weak = std::weak_ptr<Media> (fresh), files] { decodeMedia (weak, files); });

    stemMuted.fill (false);
    soloStem = -1;
    stemGains.clear();
    // Must follow the changes to hasStems and stemKinds above, which decide whether the full mix
    // or the stems are audible.
    applyStemGains();
    tempoDelayAmount = 0.0f;
    tempoDelayBeats = 0.75f;
    setBeatGrid (grid);

    const double start = grid.has_value() ? grid->firstBeat : 0.0;
    Command command;
    command.type = CommandType::load;
    command.value = start;
    command.media = fresh.get();
    if (!post (command))
    {
        jassertfalse; // can't happen: the room was checked above
        fresh->cancel = true;
        liveMedia.pop_back();
        media = previous;
        return false;
    }
    // The old media goes only once the audio thread has applied this load.
    if (previous != nullptr)
        retiredMedia.push_back ({ previous, postedCount.load() });

    // Until the command is applied the deck shows the first beat, stopped, whatever the old track
    // was doing.
    predictedPosition = start;
    hasPrediction = true;
    predictedUntil = postedCount.load();
    predictedPlaying = false;
    return true;
}

void Deck::applyStemGains()
{
    // Without stems a single gain has to stand in for the separate ones, so their average is used:
    // gains of 1, 0.5 and 0 give 0.5. An empty map gives 1.
    double average = 1.0;
    if (!stemGains.empty())
    {
        double sum = 0;
        for (auto& [kind, gain] : stemGains)
            sum += gain;
        average = sum / (double) stemGains.size();
    }
    // The full-mix gain and the stem gains exclude each other: with stems this is 0, without them
    // every stem gain below is 0.
    fullGain = hasStems ? 0.0f : (float) average;

    for (int i = 0; i < maxSources; ++i)
    {
        float g = 0.0f;
        // Mute wins over solo, so a stem that is both is silent.
        if (hasStems && (size_t) i < stemKinds.size() && !stemMuted[(size_t) i] && (soloStem < 0 || soloStem == i))
        {
            // A kind missing from the map plays at full gain.
            const auto found = stemGains.find (stemKinds[(size_t) i]);
            g = found != stemGains.end() ? (float) found->second : 1.0f;
        }
        stemGain[(size_t) i] = g;
    }
}

void Deck::setStemGains (const std::map<tunelark::StemKind, double>& gains)
{
    if (&gains != &stemGains)
        stemGains = gains;
    applyStemGains();
}

void Deck::setBeatGrid (const std::optional<tunelark::BeatGrid>& grid)
{
    beatGrid = grid;
    // The audio thread reads only this atomic, never the grid itself; 0 means no tempo.
    bpm = grid.has_value() ? grid->bpm : 0.0;
}

void Deck::retireMedia()
{
    // A replaced media is released once the applied count reaches the posted count taken just
    // after its replacing load. With retireAfter 7 it stays while 6 commands are applied and goes
    // at 7. This runs on the message thread, which keeps these releases out of the audio callback.
    const auto applied = appliedCount.load();
    for (auto it = retiredMedia.begin(); it != retiredMedia.end();)
    {
        if (it->retireAfter <= applied)
        {
            it->media->cancel = true;
            liveMedia.erase (std::remove (liveMedia.begin(), liveMedia.end(), it->media), liveMedia.end());
            it = retiredMedia.erase (it);
        }
        else
        {
            ++it;
        }
    }
}

bool Deck::post (const Command& command)
{
    retireMedia();
    int start1, size1, start2, size2;
    commandFifo.prepareToWrite (1, start1, size1, start2, size2);
    if (size1 + size2 < 1)
        return false;
    // The slot is filled before finishedWrite makes it visible, so the audio thread can't read a
    // half-written command. At the ring's edge the free slot may be in the second block.
    commands[(size_t) (size1 > 0 ? start1 : start2)] = command;
    commandFifo.finishedWrite (1);
    postedCount.fetch_add (1);
    return true;
}

double Deck::duration() const
{
    if (media == nullptr || !media->ready.load (std::memory_order_acquire))
        return 0.0;
    const auto length = media->length.load();
    const auto rate = media->sampleRate.load();
    return length > 0 && rate > 0 ? (double) length / rate : 0.0;
}

std::optional<double> Deck::tempoAtPosition() const
{
    if (!beatGrid.has_value())
        return std::nullopt;
    return 60.0 / beatGrid->secondsPerBeatAt (shownPosition());
}

void Deck::seek (double seconds)
{
    // The upper bound applies only when the duration is known. Before that the target goes through
    // as it is, and drainCommands clamps it when the media is ready.
    auto target = std::max (0.0, seconds);
    if (const auto d = duration(); d > 0)
        target = std::min (target, d);
    // Taken before posting, while it still describes the state this seek starts from.
    const bool wasPlaying = shownPlaying();
    Command command;
    command.type = CommandType::seek;
    command.value = target;
    if (!post (command))
        return;
    predictedPosition = target;
    hasPrediction = true;
    predictedUntil = postedCount.load();
    predictedPlaying = wasPlaying;
}

void Deck::jumpBy (double seconds)
{
    const bool playingNow = shownPlaying();
    const double from = shownPosition();
    Command command;
    command.type = playingNow ? CommandType::jump : CommandType::glide;
    command.value = seconds;
    if (!post (command))
        return;
    // Mirrors applyCommand, where a jump has no upper bound but a glide stops at the end. At 178 s
    // of a 180 s track, moving by 4 s predicts 182 when playing and 180 when stopped.
    predictedPosition = playingNow ? std::max (0.0, from + seconds) : clampBetween (from + seconds, 0.0, duration());
    predictedPlaying = playingNow;
    hasPrediction = true;
    predictedUntil = postedCount.load();
}

void Deck::shiftBy (double seconds)
{
    const bool playingNow = shownPlaying();
    const double from = shownPosition();
    Command command;
    // Unlike jumpBy, a stopped deck moves straight to the new position instead of gliding there.
    command.type = CommandType::jump;
    command.value = seconds;
    if (!post (command))
        return;
    predictedPosition = std::max (0.0, from + seconds);
    predictedPlaying = playingNow;
    hasPrediction = true;
    predictedUntil = postedCount.load();
}

void Deck::play()
{
    // A position prediction the audio thread has already overtaken would
    // otherwise come back into view until this command is applied.
    const bool stale = appliedCount.load() >= predictedUntil;
    Command command;
    command.type = CommandType::play;
    if (!post (command))
        return;
    // A position prediction that is still pending is kept and extended to this command: after a
    // seek to 30 s followed at once by play, 30 s stays shown until both are applied.
    if (stale)
        hasPrediction = false;
    predictedPlaying = true;
    predictedUntil = postedCount.load();
}

void Deck::stop()
{
    const bool stale = appliedCount.load() >= predictedUntil;
    Command command;
    command.type = CommandType::stop;
    if (!post (command))
        return;
    if (stale)
        hasPrediction = false;
    predictedPlaying = false;
    predictedUntil = postedCount.load();
}

double Deck::shownPosition() const
{
    if (hasPrediction && appliedCount.load() < predictedUntil)
        return predictedPosition;
    return publishedPosition.load();
}

bool Deck::shownPlaying() const
{
    // hasPrediction isn't tested, because it covers the position only. Whatever moves
    // predictedUntil also sets predictedPlaying.
    if (appliedCount.load() < predictedUntil)
        return predictedPlaying;
    return publishedPlaying.load();
}

std::optional<Deck::Transport> Deck::readTransport() const
{
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        // An odd count means a write is in progress, and a count that changed during the reads
        // means the fields may be mixed; both cases try again. After eight attempts the result is
        // empty, the same as for a stopped deck.
        const auto before = transportSeq.load (std::memory_order_acquire);
        if ((before & 1u) != 0)
            continue;
        Transport t;
        t.position = publishedPosition.load (std::memory_order_relaxed);
        t.sampleTime = publishedSampleTime.load (std::memory_order_relaxed);
        t.tempoRatio = publishedTempoRatio.load (std::memory_order_relaxed);
        const bool isPlaying = publishedPlaying.load (std::memory_order_relaxed);
        // Keeps the relaxed reads above from moving past the second look at the counter.
        std::atomic_thread_fence (std::memory_order_acquire);
        if (transportSeq.load (std::memory_order_relaxed) != before)
            continue;
        if (!isPlaying)
            return std::nullopt;
        return t;
    }
    return std::nullopt;
}

//==============================================================================
void Deck::drainCommands()
{
    int start1, size1, start2, size2;
    commandFifo.prepareToRead (commandFifo.getNumReady(), start1, size1, start2, size2);
    for (int i = 0; i < size1; ++i)
        applyCommand (commands[(size_t) (start1 + i)]);
    // The ready commands wrap at the end of the ring: four starting at slot 126 are taken from 126
    // and 127, then 0 and 1.
    for (int i = 0; i < size2; ++i)
        applyCommand (commands[(size_t) (start2 + i)]);
    // Raised only after the commands have run. retireMedia frees the old media on this count, so
    // playMedia must already have left it.
    appliedCount.fetch_add ((std::uint32_t) (size1 + size2));

    if (playMedia != nullptr && playMedia->ready.load (std::memory_order_acquire))
    {
        const auto rate = playMedia->sampleRate.load();
        const auto length = playMedia->length.load();
        // A seek or a load's start position waits here, over several calls if need be, until the
        // media's rate and length are known.
        if (hasPendingSeek)
        {
            position = clampBetween (pendingSeek * rate, 0.0, (double) length);
            hasPendingSeek = false;
            discontinuity = true;
        }
        // The loop is held in seconds until the rate is known, then converted once; a start of 10
        // s at 44100 Hz becomes frame 441000.
        if (loopStartSeconds >= 0 && loopStartFrame < 0)
        {
            loopStartFrame = (juce::int64) std::llround (loopStartSeconds * rate);
            loopEndFrame = (juce::int64) std::llround (loopEndSeconds * rate);
            if (loopStartFrame < loopEndFrame)
            {
                // A position at or past the end is folded into the loop: with frames 1000 to 1500,
                // position 2300 becomes 1000 + (1300 mod 500) = 1300. A position before the start
                // is left alone and plays into the loop.
                if (position >= (double) loopEndFrame)
                {
                    position =
                        (double) loopStartFrame + std::fmod (position - (double) loopStartFrame, (double) (loopEndFrame - loopStartFrame));
                    discontinuity = true;
                }
            }
            else
            {
                // An empty or reversed loop goes back to -1, so loopActive stays false.
                loopStartFrame = loopEndFrame = -1;
            }
        }
    }
    // Released last, so that the message thread can't overwrite slots still being read.
    commandFifo.finishedRead (size1 + size2);
}

void Deck::applyCommand (const Command& c)
{
    const bool ready = playMedia != nullptr && playMedia->ready.load (std::memory_order_acquire);
    switch (c.type)
    {
        case CommandType::load:
            playMedia = c.media;
            playing = false;
            position = 0;
            readIndex = 0;
            glideTarget = -1;
            glideVelocity = 0;
            loopStartFrame = loopEndFrame = -1;
            loopStartSeconds = loopEndSeconds = -1;
            syncPending = false;
            // The media may not be ready yet, so its start is left as a pending seek for
            // drainCommands.
            pendingSeek = c.value;
            hasPendingSeek = true;
            clearTempoDelay();
            discontinuity = true;
            break;
        case CommandType::play:
            if (playMedia != nullptr)
            {
                // Play is remembered even before the media is ready; publishTransport reports it
                // as playing only once it is.
                playing = true;
                discontinuity = true;
                brakeRemaining = 0;
                glideTarget = -1;
                glideVelocity = 0;
            }
            break;
        case CommandType::stop:
            playing = false;
            syncPending = false;
            brakeRemaining = 0;
            break;
        case CommandType::seek:
            pendingSeek = c.value;
            hasPendingSeek = true;
            discontinuity = true;
            glideTarget = -1;
            glideVelocity = 0;
            break;
        case CommandType::jump:
            // Moving by seconds needs the media's rate, so a jump before it is ready has no
            // effect.
            if (ready)
            {
                position = std::max (0.0, position + c.value * playMedia->sampleRate.load());
                discontinuity = true;
            }
            break;
        case CommandType::glide:
            if (ready && !playing)
            {
                // Glides add up from the target still being approached: from frame 0 at 44100 Hz,
                // two quick glides of 1 s aim at 88200, not 44100.
                const double from = glideTarget >= 0 ? glideTarget : position;
                glideTarget = clampBetween (from + c.value * playMedia->sampleRate.load(), 0.0, (double) playMedia->length.load());
                discontinuity = true;
            }
            break;
        case CommandType::setLoop:
            loopStartSeconds = c.value;
            loopEndSeconds = c.value2;
            // Resetting the frames makes drainCommands convert the new bounds, even when another
            // loop was active.
            loopStartFrame = loopEndFrame = -1;
            break;
        case CommandType::clearLoop:
            loopStartSeconds = loopEndSeconds = -1;
            loopStartFrame = loopEndFrame = -1;
            break;
        case CommandType::syncedStart:
            // Only records the request and leaves playing unchanged; a stop or load before it is
            // used cancels it.
            syncPartnerPosition = c.value;
            syncStartPosition = c.value2;
            syncPartner = c.partner;
            syncPending = true;
            break;
        case CommandType::brake:
            // Counted in device samples, not media frames: 1.5 s at 48000 Hz is 72000. A stopped
            // deck ignores it.
            if (playing)
                brakeLength = brakeRemaining = c.value * deviceSampleRate;
            break;
    }
}

void Deck::publishTransport (juce::int64 sampleTime)
{
    const bool ready = playMedia != nullptr && playMedia->ready.load (std::memory_order_acquire);
    const auto seq = transportSeq.load (std::memory_order_relaxed);
    // The odd value marks the fields as being written, and the fence keeps their stores from
    // becoming visible before it. This relies on a single writing thread.
    transportSeq.store (seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    // Until the media is ready the pending seek is published, so a freshly loaded deck shows its
    // start position rather than 0.
    publishedPosition.store (ready ? position / playMedia->sampleRate.load() : (hasPendingSeek ? pendingSeek : 0.0),
                             std::memory_order_relaxed);
    publishedSampleTime.store (sampleTime, std::memory_order_relaxed);
    publishedTempoRatio.store (tempoRatio.load(), std::memory_order_relaxed);
    publishedPlaying.store (ready && playing, std::memory_order_relaxed);
    // Even again: a reader that acquires this value sees all the fields written above.
    transportSeq.store (seq + 2, std::memory_order_release);
}

void Deck::prepare (double deviceRate)
{
    deviceSampleRate = deviceRate;
    // Both stretchers spread each frame's work over its hop, so every
    // callback costs about the same.
    const int block = tunelark::SpectralStretcher::blockSamplesFor (deviceRate);
    const int interval = tunelark::SpectralStretcher::intervalSamplesFor (deviceRate);
    mainStretcher.configure (2, block, interval, true);
    fxStretcher.configure (2, block, interval, true);
    // EQ coefficients depend on the sample rate, so this also resets the current EQ gains, which
    // makes the next chunk compute them again.
    prepareEffects (deviceRate);
    discontinuity = true;
}
