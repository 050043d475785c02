/*
 * Works out where the clips of a groove sound, in samples, and gathers the audio they need for the
 * engine to play. Phrase audio is taken from the cache, or loaded and fitted to tempo and pitch,
 * and a clip's trims and fades become a placement on its track's lane. Cache entries are found by
 * a text key, so a changed tempo, rate or pitch leads to a fresh fit.
 */
#include "sampler/engine/GrooveArranger.h"

#include <cmath>
#include <iomanip>
#include <sstream>

namespace tunelark::sampler
{
juce::String GrooveArranger::versionKey (const Phrase& phrase, double bpm, double sampleRate, double semitones)
{
    std::ostringstream rate;
    rate << sampleRate;
    std::ostringstream key;
    key << phrase.id.toStdString() << "@" << phrase.file.toStdString() << "@" << phrase.bars << "@" << std::fixed << std::setprecision (3)
        << bpm << "@" << rate.str() << "@" << std::setprecision (2) << semitones;
    return juce::String (key.str());
}

void buildArrangement (PhraseCache& cache, std::unique_ptr<GrooveEngine::Arrangement>& result, const Groove& groove, double sampleRate,
                       const PhraseLoader& loader, GrooveArranger::Options options)
{
    using Arrangement = GrooveEngine::Arrangement;
    // A bar is four beats or 240 / bpm seconds: at 120 bpm and 48000 Hz that is 96000 samples,
    // with 24000 to a beat and 96 in the shortest fade.
    const double samplesPerBar = 240.0 / groove.bpm * sampleRate;
    const double samplesPerBeat = 0.25 * samplesPerBar;
    const int minFade = (int) std::llround (0.002 * sampleRate);

    auto arr = std::make_unique<Arrangement>();
    arr->length = std::llround (groove.bars * samplesPerBar);
    arr->bpm = groove.bpm;
    arr->sampleRate = sampleRate;
    arr->masterVolume = (float) groove.masterVolume;
    arr->limiter = groove.limiter;

    cache.missing.clear();
    std::map<juce::String, std::shared_ptr<juce::AudioBuffer<float>>> used;

    bool anySolo = false;
    for (const auto& track : groove.tracks)
        anySolo = anySolo || track.solo;

    for (size_t i = 0; i < groove.tracks.size(); ++i)
    {
        const auto& track = groove.tracks[i];
        Arrangement::Lane lane;
        if (options.track >= 0 && (int) i != options.track)
        {
            // A track left out still gets an empty lane, so lane numbers go on matching track
            // numbers.
            arr->lanes.push_back (std::move (lane));
            continue;
        }
        if (options.unity)
        {
            lane.gainLeft = lane.gainRight = 1.0f;
        }
        else
        {
            // Solo wins over mute: once one track is soloed, only soloed tracks sound, muted or
            // not. Pan lowers the far side and never raises the near one, so a pan of 0.5 gives
            // 0.5 of the level on the left and all of it on the right.
            const auto level = (float) (anySolo ? (track.solo ? track.volume : 0.0) : (track.mute ? 0.0 : track.volume));
            lane.gainLeft = level * (float) std::min (1.0 - track.pan, 1.0);
            lane.gainRight = level * (float) std::min (1.0 + track.pan, 1.0);
        }

        for (const auto& clip : track.clips)
        {
            const Phrase* phrase = nullptr;
            for (const auto& p : groove.phrases)
                if (p.id == clip.phrase)
                {
                    phrase = &p;
                    break;
                }
            if (phrase == nullptr)
                continue;

            const double pitch = clip.semitones + clip.cents / 100.0;
            const auto key = GrooveArranger::versionKey (*phrase, groove.bpm, sampleRate, pitch);
            auto found = cache.versions.find (key);
            if (found == cache.versions.end())
            {
                const Audio* audio = loader ? loader (*phrase) : nullptr;
                if (audio == nullptr || audio->buffer.getNumSamples() == 0)
                {
                    // Nothing is cached for a failed load, so the next clip or build asks the
                    // loader again.
                    cache.missing.insert (phrase->id);
                    continue;
                }
                const auto target = std::llround (phrase->bars * samplesPerBar);
                auto fitted = std::make_shared<juce::AudioBuffer<float>> (
                    fitAudio (*audio, (int) std::clamp<long long> (target, 0, std::numeric_limits<int>::max()), sampleRate, pitch));
                found = cache.versions.emplace (key, std::move (fitted)).first;
            }
            used[key] = found->second;
            auto buffer = found->second;

            if (clip.reverse)
            {
                const auto reversedKey = key + "@rev";
                auto rev = cache.versions.find (reversedKey);
                if (rev == cache.versions.end())
                {
                    // Reversed as a copy, because forward clips and earlier arrangements may share
                    // the fitted buffer.
                    auto copy = std::make_shared<juce::AudioBuffer<float>> (*buffer);
                    for (int ch = 0; ch < copy->getNumChannels(); ++ch)
                        std::reverse (copy->getWritePointer (ch), copy->getWritePointer (ch) + copy->getNumSamples());
                    rev = cache.versions.emplace (reversedKey, std::move (copy)).first;
                }
                used[reversedKey] = rev->second;
                buffer = rev->second;
            }

            const std::int64_t n = buffer->getNumSamples();
            const auto len = std::llround (clip.bars * samplesPerBar);
            Arrangement::Placement p;
            p.start = std::llround (clip.bar * samplesPerBar);
            p.length = len;
            p.audio = buffer.get();
            p.gain = (float) (phrase->gain * (clip.gainDb > -100.0 ? std::pow (10.0, clip.gainDb * 0.05) : 0.0));
            const bool plainClip = clip.trimStart == 0 && clip.trimEnd == 0 && clip.offset == 0 && clip.gainDb == 0 && clip.fadeIn == 0 &&
                                   clip.fadeOut == 0 && !clip.reverse && clip.semitones == 0 && clip.cents == 0;
            if (plainClip)
            {
                p.sourceOffset = 0;
                p.soundStart = 0;
                p.fadeIn = 0;
                // A clip at least as long as its audio plays to the audio's end untouched. A
                // shorter one cuts the audio off, so it gets the short fade: 2 bars of a 4-bar
                // phrase at 96000 samples a bar end at 192000 with a fade of 96.
                if (len < n)
                {
                    p.soundEnd = len;
                    p.fadeOut = minFade;
                }
                else
                {
                    p.soundEnd = -1;
                    p.fadeOut = 0;
                }
            }
            else
            {
                p.sourceOffset =
                    std::clamp<std::int64_t> (std::llround (clip.offset * samplesPerBeat), 0, std::max<std::int64_t> (n, 1) - 1);
                p.soundStart = std::clamp<std::int64_t> (std::llround (clip.trimStart * samplesPerBeat), 0, len);
                // Trims that meet or cross leave an empty range at soundStart, never a negative
                // one.
                p.soundEnd = std::max (p.soundStart, std::min<std::int64_t> (len, len - std::llround (clip.trimEnd * samplesPerBeat)));
                // The floor applies where the sound starts or stops inside the audio, which would
                // click; a longer fade set on the clip replaces it.
                const int fadeInFloor = (p.soundStart > 0 || p.sourceOffset > 0 || clip.reverse) ? minFade : 0;
                p.fadeIn = (std::int32_t) std::max<long long> (fadeInFloor, std::llround (clip.fadeIn * samplesPerBeat));
                const int fadeOutFloor = (p.soundEnd < len || len + p.sourceOffset < n || clip.reverse) ? minFade : 0;
                p.fadeOut = (std::int32_t) std::max<long long> (fadeOutFloor, std::llround (clip.fadeOut * samplesPerBeat));
            }
            lane.placements.push_back (p);
        }
        arr->lanes.push_back (std::move (lane));
    }

    // Placements hold bare pointers; these shared ones keep the audio alive as long as the
    // arrangement, even after the cache has been pruned.
    for (const auto& [key, buffer] : used)
        arr->buffers.push_back (buffer);
    if (options.pruneCache)
        cache.versions = used;
    result = std::move (arr);
}
} // namespace tunelark::sampler
