// Cutting phrases from library tracks and stems, and arming the master and
// pads recordings that the studio's timer turns into phrases.
#include "sampler/studio/GroovePhrases.h"

#include "app/AppState.h"
#include "library/DataFolder.h"
#include "library/FormatManager.h"
#include "library/LegalFileName.h"
#include "sampler/Audio.h"
#include "sampler/documents/SamplerDocument.h"
#include "sampler/studio/SamplerStudio.h"
#include "sampler/studio/SamplerStudioFiles.h"
#include "sampler/studio/StudioUsage.h"

#include <cmath>

using namespace tunelark::sampler;

namespace groovephrases
{
namespace
{
    // The audio device's current rate, or 44100 when no device is open or it reports no rate, so
    // callers can multiply by it without a check.
    double deviceRate (AppState& state)
    {
        auto* device = state.engine.deviceManager.getCurrentAudioDevice();
        const double rate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
        return rate > 0 ? rate : 44100.0;
    }

    // Held to 1 up to the largest 32-bit value before the cast, so a very slow tempo can't
    // overflow the length and a tiny one still gives a sample.
    std::int32_t captureLength (double samples)
    {
        return (std::int32_t) juce::jlimit<long long> (1, std::numeric_limits<std::int32_t>::max(), std::llround (samples));
    }

    // The length of a readable audio file in seconds; none when it can't be opened.
    std::optional<double> audioLength (const juce::File& file)
    {
        // Opening a reader is enough to learn the length; no samples are decoded.
        std::unique_ptr<juce::AudioFormatReader> reader (tunelark::sharedFormatManager().createReaderFor (file));
        if (reader == nullptr || !(reader->sampleRate > 0))
            return std::nullopt;
        return (double) reader->lengthInSamples / reader->sampleRate;
    }

    juce::String bankLetter (int bank)
    {
        return juce::String::charToString ((juce::juce_wchar) ('A' + juce::jlimit (0, 25, bank)));
    }
} // namespace

int phraseBars (int lengthIndex)
{
    static const int bars[] = { 1, 2, 4, 8 };
    return bars[juce::jlimit (0, 3, lengthIndex)];
}

juce::String stemLabel (int kind)
{
    static const char* const labels[] = { "Vox", "Drums", "Bass", "Other", "Guitar", "Piano" };
    return kind >= 0 && kind < 6 ? labels[kind] : "Other";
}

// Only the name is cut, never the id, so two phrases with the same long name still get different
// files as long as their ids differ.
juce::String phraseFileName (const juce::String& name, const juce::String& id)
{
    // A control character (a newline above all) would split a line of the phrases' trash list.
    return tunelark::legalFileName (name).substring (0, 40) + " " + id + ".wav";
}

CutWindow cutWindow (const tunelark::BeatGrid& grid, int fromBar, int bars)
{
    // Bars count from 1 and beats from 0, four to a bar: bar 1 is beat 0 and bar 5 is beat 16.
    const double r = grid.timeAt ((juce::jlimit (1, 999, fromBar) - 1) * 4.0);
    const double y = grid.beatAt (r);
    // The tolerance keeps a bar line that comes back a hair late from the
    // round trip on its own bar instead of the next one.
    const double s = 4.0 * std::ceil ((y - 1e-6) / 4.0);
    return { grid.timeAt (s), grid.timeAt (s + 4.0 * std::max (bars, 1)) };
}

juce::String makePhraseFromTrack (SamplerStudio& studio, const juce::String& trackId, std::optional<tunelark::StemKind> stem,
                                  int lengthIndex, int fromBar)
{
    const int bars = phraseBars (lengthIndex);
    fromBar = juce::jlimit (1, 999, fromBar);

    const auto* track = studio.state.library.findTrack (trackId);
    const auto source = SamplerStudio::trackSourceFile (track, stem);
    // An id that found no track must end here, because track is dereferenced just below.
    if (source == juce::File())
        return {};
    const auto grid = track->beatGrid();
    if (!grid.has_value())
    {
        SamplerStudio::tell ("This track has no beat grid yet: wait for its analysis.");
        return {};
    }

    const auto window = cutWindow (*grid, fromBar, bars);
    auto audio = decodeAudio (source, window.start, window.end, 600.0);
    if (audio.buffer.getNumSamples() < 1)
    {
        // A readable file that simply ends before the bar is told as that, not as unreadable.
        const auto length = audioLength (source);
        if (length.has_value() && window.start >= *length)
            SamplerStudio::tell ("This track ends before bar " + juce::String (fromBar) + ": pick an earlier bar.");
        else
            SamplerStudio::tell ("Couldn't read " + source.getFileName());
        return {};
    }

    Phrase phrase;
    phrase.id = SamplerStudio::newPhraseId();
    phrase.name = track->title;
    if (stem.has_value())
        phrase.name << " " << stemLabel ((int) *stem);
    phrase.file = phraseFileName (phrase.name, phrase.id);
    // The tempo comes from the window actually cut, not from a tempo stored with the track: 4 bars
    // lasting 8 seconds give 16 * 60 / 8 = 120. The lower bound keeps an empty window from
    // dividing by zero.
    phrase.bpm = 4.0 * bars * 60.0 / std::max (window.end - window.start, 1e-9);
    phrase.bars = bars;
    phrase.gain = 1.0;

    // The file is written before the studio is touched, so a failed save leaves the groove, the
    // cache and the undo history as they were.
    const auto file = studiofiles::fileIn (studiofiles::phrasesFolder(), phrase.file);
    if (file == juce::File() || !writeWav (file, audio.buffer, audio.sampleRate))
    {
        const int error = lastWavWriteError();
        SamplerStudio::tell ("Couldn't save the phrase: " + (error != 0 ? writeFailureReason (error) : juce::String ("it couldn't be written")) + ".");
        return {};
    }

    // The decoded audio is moved into the cache under the file name, so audio must not be used
    // after this.
    studio.phraseCache[phrase.file] = std::move (audio);
    // The undo step has to come before push_back, so that it is taken while the groove is still
    // without the new phrase.
    studio.pushGrooveUndo ({});
    studio.groove.phrases.push_back (phrase);
    studio.selectedPhrase = phrase.id;
    studio.dirty = true;
    studio.sendChangeMessage();
    sendStudioUsage ("groove_phrase", { { "source", stem.has_value() ? "stem" : "track" }, { "bars", bars } });
    return phrase.id;
}

bool recordMaster (SamplerStudio& studio, int lengthIndex)
{
    const int bars = phraseBars (lengthIndex);
    const auto start = studio.deckBeatInfo();
    const auto bpm = studio.deckTempo();
    if (!start.has_value() || !bpm.has_value() || !(*bpm > 0))
    {
        SamplerStudio::tell ("Play a deck first: recording starts on its next bar.");
        return false;
    }
    // Example: 2 bars at 120 BPM are 8 beats or 4 seconds, which is 192000 samples at 48000 Hz.
    const auto length = captureLength (bars * 4 * 60.0 / *bpm * deviceRate (studio.state));
    if (!studio.captureA.arm (*start, length))
    {
        SamplerStudio::tell ("Couldn't start recording: not enough memory.");
        return false;
    }
    // Set only once the capture is armed, so a refused arm leaves no recording pending. The
    // leading 0 marks the master; recordPads puts 1 there.
    studio.pendingCapture = SamplerStudio::PendingCapture{ 0, 1, 0, 0, bars, *bpm, juce::String ("Master") };
    studio.sendChangeMessage();
    return true;
}

std::int64_t padsRecordingStart (std::int64_t now, bool playing, std::int64_t p0, double bpm, double swing, double rate)
{
    if (!playing || !(bpm > 0) || !(rate > 0))
        return now + 512;
    const double e = 60.0 / bpm * 0.25 * rate; // samples per sixteenth
    // The start lies at least 256 samples ahead, so a bar line closer than that is passed over for
    // the next one.
    const auto target = now + 256;
    const auto f = (std::int64_t) std::floor ((double) (target - p0) / e);
    // The search starts a step early and never before step 0, then walks up to the first step at
    // or after the target. Walking is needed because swing delays the odd steps, so dividing alone
    // doesn't give their positions.
    std::int64_t k = std::max<std::int64_t> (f - 1, 0);
    const auto at = [&] (std::int64_t step) { return p0 + std::llround ((double) step * e + ((step & 1) != 0 ? swing * e : 0.0)); };
    while (at (k) < target)
        ++k;
    // Rounds up to a whole bar of 16 sixteenths. Example with p0 = 0, 120 BPM, 48000 Hz and no
    // swing, so 6000 samples a step: now = 95000 finds step 16 and starts at 96000, while now =
    // 95900 finds step 17 and starts at 192000.
    const auto m = (k + 15) / 16 * 16;
    return p0 + std::llround (e * (double) m);
}

bool recordPads (SamplerStudio& studio, int lengthIndex)
{
    const int bars = phraseBars (lengthIndex);
    // A kit without a tempo records at 120 BPM, and that value is also what the pending capture
    // keeps.
    const double bpm = studio.kit.bpm > 0 ? studio.kit.bpm : 120.0;
    const double rate = studio.padEngine.deviceRate.load();
    const auto now = (std::int64_t) studio.state.engine.sampleCounter.load();
    const auto start =
        padsRecordingStart (now, studio.padEngine.playing.load(), studio.padEngine.patternStart.load(), bpm, studio.kit.swing, rate);
    const auto length = captureLength (bars * 4 * 60.0 / bpm * rate);
    if (!studio.padEngine.capture.arm (start, length))
    {
        SamplerStudio::tell ("Couldn't start recording: not enough memory.");
        return false;
    }
    studio.pendingCapture =
        SamplerStudio::PendingCapture{ 1, 1, 0, 0, bars, bpm, juce::String ("Pads ") + bankLetter (studio.currentBank) };
    studio.sendChangeMessage();
    return true;
}
} // namespace groovephrases
