/*
 * Cuts a stretch of a library track, or of one of its stems, into slices and puts them on
 * consecutive pads from the selected one. The cuts come either from the beat grid or from sudden
 * rises in loudness, which are searched for in a low-rate mono decode of just the part needed.
 * Once the cut times are known, the source is decoded a second time for the sound itself, and the
 * times become sample spans measured from the first slice's start. Each span is saved as a sample
 * before its pad is touched, so a failed save leaves that pad as it was. The engine's mix, the
 * dirty flag and the change message follow once, after the last pad.
 */
#include "sampler/pads/PadsChop.h"

#include "app/AppState.h"
#include "library/AnalysisSignal.h"
#include "library/DataFolder.h"
#include "library/FormatManager.h"
#include "sampler/Audio.h"
#include "sampler/pads/PadsScreen.h"
#include "sampler/studio/SamplerStudio.h"
#include "sampler/studio/StudioUsage.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tunelark::sampler::chop
{
double beatsPerSlice (int chopBy)
{
    // Indexed by the choice, with a bar counted as four beats. Choice 4 gives 0, so chopToPads
    // tests for hits before it asks for a length.
    static const double beats[] = { 1.0, 2.0, 4.0, 8.0 };
    return chopBy >= 0 && chopBy < 4 ? beats[chopBy] : 0.0;
}

double hitsWindowSeconds (std::optional<double> bpm)
{
    // 64 beats of 60 / bpm seconds each make 3840 / bpm: 32 s at 120 bpm. A zero, negative or
    // non-finite tempo falls through to the fixed length.
    if (bpm.has_value() && std::isfinite (*bpm) && *bpm > 0.0)
        return 3840.0 / *bpm;
    return 30.0;
}

namespace
{
    // Output samples decoded before and after the stretch asked for: the
    // resampler's filter rings for far less than this at either edge.
    constexpr std::int64_t lead = 2048;
    // Samples read from the file at a time, so the multichannel buffer stays small however long
    // the stretch is.
    constexpr int readBlock = 32768;

    // The file's length at the target rate, as the whole-file decode gives it.
    std::int64_t lengthAt (std::int64_t length, double ratio)
    {
        const auto exact = (double) length / ratio;
        auto out = (std::int64_t) std::floor (exact);
        // The division can land a hair under a whole number: 22049.99999999 must count as 22050,
        // not 22049.
        if (exact - (double) out > 1.0 - 1e-7)
            ++out;
        return out;
    }

    // A step in output samples on which output positions fall on whole file
    // samples, so the window lines up exactly with the whole file decoded.
    std::int64_t alignment (double fileRate, double rate)
    {
        if (fileRate != std::floor (fileRate) || rate != std::floor (rate) || rate < 1.0 || fileRate < 1.0)
            return 1;
        const auto r = (std::int64_t) rate;
        // From 48000 to 22050 the gcd is 150, so the step is 147: 147 output samples span exactly
        // 320 file samples. From 44100 the step is 1.
        const auto step = r / std::gcd (r, (std::int64_t) fileRate);
        return std::clamp<std::int64_t> (step, 1, r);
    }
} // namespace

std::optional<MonoWindow> decodeMonoWindow (const juce::File& file, double startSeconds, double endSeconds, double rate)
{
    // Written as a negated comparison so that a NaN rate is turned away too.
    if (!(rate > 0.0) || !file.existsAsFile())
        return std::nullopt;
    std::unique_ptr<juce::AudioFormatReader> reader (sharedFormatManager().createReaderFor (file));
    if (reader == nullptr)
        return std::nullopt;
    const auto length = reader->lengthInSamples;
    const auto channels = (int) reader->numChannels;
    const auto fileRate = reader->sampleRate;
    if (length < 1 || channels < 1 || !(fileRate > 0.0) || !std::isfinite (fileRate))
        return std::nullopt;

    // Rates less than half a hertz apart count as equal: the samples are then used as they are,
    // with no lead and no alignment.
    const bool resample = std::abs (fileRate - rate) >= 0.5;
    const double ratio = resample ? fileRate / rate : 1.0;
    MonoWindow window;
    window.total = resample ? lengthAt (length, ratio) : length;

    // Seconds are clamped before the cast so the product fits 64 bits; a non-finite time becomes
    // sample 0.
    const auto at = [&] (double seconds)
    { return std::isfinite (seconds) ? (std::int64_t) std::floor (std::clamp (seconds, 0.0, 1.0e9) * rate) : 0; };
    auto first = std::clamp<std::int64_t> (at (startSeconds) - (resample ? lead : 0), 0, window.total);
    // The extra sample takes in the one the end time falls on. With first as the lower bound, last
    // can't come before it.
    const auto last = std::clamp<std::int64_t> (at (endSeconds) + (resample ? lead : 0) + 1, first, window.total);
    // Rounds down only, so the lead can grow but not shrink. With a step of 147, first = 1000
    // becomes 882, which is file sample 1920 at 48000.
    if (resample)
        first -= first % alignment (fileRate, rate);
    window.first = first;
    // A stretch past the file's end gives a window with a total but no samples, which differs from
    // the empty optional of a failure.
    if (last <= first)
        return window;

    const auto from = std::clamp<std::int64_t> ((std::int64_t) std::llround ((double) first * ratio), 0, length);
    // Rounded up with one file sample to spare, so the input reaches the last output sample
    // wanted; the surplus is trimmed after resampling.
    const auto to = std::clamp<std::int64_t> ((std::int64_t) std::ceil ((double) last * ratio) + 1, from, length);
    std::vector<float> mono;
    try
    {
        mono.assign ((size_t) (to - from), 0.0f);
        juce::AudioBuffer<float> block (channels, (int) std::min<std::int64_t> (readBlock, to - from));
        // Each channel is scaled before it is summed, so the mean of full-scale channels stays
        // within full scale.
        const auto perChannel = 1.0f / (float) channels;
        for (auto start = from; start < to; start += readBlock)
        {
            const auto count = (int) std::min<std::int64_t> (readBlock, to - start);
            block.clear();
            reader->read (&block, 0, count, start, true, true);
            auto* out = mono.data() + (start - from);
            for (int c = 0; c < channels; ++c)
            {
                const auto* in = block.getReadPointer (c);
                for (int k = 0; k < count; ++k)
                    out[k] += in[k] * perChannel;
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        return std::nullopt;
    }
    // The reader is finished with here, so it is let go before the resampling starts.
    reader.reset();

    if (resample)
    {
        mono = resampleMono (std::move (mono), ratio);
        if (mono.empty())
            return std::nullopt;
    }
    // Only cuts, never pads: the window may hold fewer samples than asked for, so hitSlices works
    // out its end from the real size.
    if ((std::int64_t) mono.size() > last - first)
        mono.resize ((size_t) (last - first));
    window.samples = std::move (mono);
    return window;
}

std::vector<std::size_t> findHits (const std::vector<float>& signal, std::size_t begin, std::size_t end, int count)
{
    end = std::min (end, signal.size());
    // From here on at least one whole frame fits, which is what makes r[0] below valid.
    if (count < 1 || begin >= end || end - begin < (std::size_t) hitFrame)
        return {};

    // The loudness of each frame that ends inside the stretch.
    std::vector<double> r;
    for (auto at = begin; at + hitFrame <= end; at += hitHop)
    {
        double sum = 0;
        for (int k = 0; k < hitFrame; ++k)
            sum += (double) signal[at + (size_t) k] * (double) signal[at + (size_t) k];
        r.push_back (std::sqrt (sum / hitFrame));
    }

    // A frame whose rise is at least the next one's: the top of a rise.
    struct Candidate
    {
        std::size_t frame;
        double strength;
    };
    std::vector<Candidate> candidates;
    // The first frame has no earlier one to rise from, so its own loudness stands in as its
    // strength.
    if (r[0] > 0.01)
        candidates.push_back ({ 0, r[0] });
    // The last frame is left out because its rise can't be compared with a following one.
    for (std::size_t j = 1; j + 1 < r.size(); ++j)
    {
        // With loudness 0.1, 0.4, 0.5 the second frame rises by 0.3 and the next by only 0.1, so
        // the second is a candidate of strength 0.3.
        const auto rise = r[j] - r[j - 1];
        if (rise > 0.0 && rise >= r[j + 1] - r[j])
            candidates.push_back ({ j, rise });
    }
    // Stable, so of two equally strong rises the earlier is considered first and wins if they are
    // too close.
    std::stable_sort (candidates.begin(), candidates.end(),
                      [] (const Candidate& a, const Candidate& b) { return a.strength > b.strength; });

    std::vector<std::size_t> picked;
    for (const auto& c : candidates)
    {
        // Candidates come strongest first, so the first one too weak ends the search.
        if ((int) picked.size() >= count || c.strength <= 0.0001)
            break;
        // The smaller frame is taken from the larger because the indices are unsigned. With frame
        // 10 picked, frame 17 is dropped and frame 18 is kept.
        const bool near =
            std::any_of (picked.begin(), picked.end(),
                         [&] (std::size_t p) { return (c.frame > p ? c.frame - p : p - c.frame) < (std::size_t) hitSpacing; });
        if (!near)
            picked.push_back (c.frame);
    }
    // Back into time order, since hitSlices ends each slice at the next hit. Frame 10 with begin
    // 1000 then becomes sample 3560.
    std::sort (picked.begin(), picked.end());
    for (auto& p : picked)
        p = begin + p * hitHop;
    return picked;
}

std::vector<Slice> hitSlices (const MonoWindow& window, double start, double windowSeconds, double duration, int count)
{
    const auto at = [&] (double seconds)
    {
        const auto s = std::isfinite (seconds) ? std::trunc (seconds * hitsRate) : 0.0;
        return std::clamp<std::int64_t> ((std::int64_t) std::clamp (s, 0.0, 9.0e15), 0, window.total);
    };
    // b and e are samples of the whole track at hitsRate, not indices into the window.
    const auto b = at (start);
    const auto e = at (std::min (start + windowSeconds, duration));
    if (window.total < 1 || e - b < hitFrame)
        return {};

    // Only what the window holds can be searched (all of b..e when it was decoded for them).
    const auto held = window.first + (std::int64_t) window.samples.size();
    // The subtractions below are cast to unsigned, so a start before the window would wrap to a
    // huge index.
    if (b < window.first || b >= held)
        return {};
    const auto hits = findHits (window.samples, (size_t) (b - window.first), (size_t) (std::min (e, held) - window.first), count);

    std::vector<Slice> slices;
    for (size_t i = 0; i < hits.size(); ++i)
    {
        // Hits count from the window's start, so its offset goes back on: hit 11025 in a window
        // starting at 22050 is 1.5 s into the track.
        const auto from = (double) (window.first + (std::int64_t) hits[i]) / hitsRate;
        const auto to = i + 1 < hits.size() ? (double) (window.first + (std::int64_t) hits[i + 1]) / hitsRate : (double) e / hitsRate;
        slices.emplace_back (from, to);
    }
    return slices;
}

std::vector<SliceSpan> planSlices (const std::vector<Slice>& slices, std::int64_t decoded, double rate)
{
    std::vector<SliceSpan> spans;
    if (slices.empty())
        return spans;
    const auto origin = slices.front().first;
    for (const auto& [from, to] : slices)
    {
        // Both edges are rounded from the same origin, so slices that touch in time touch in
        // samples. At 44100, slices 10.0-10.5 and 10.5-11.0 start at 0 and 22050; with only 30000
        // samples decoded the second is 7950 long.
        const auto s = std::clamp<std::int64_t> (std::llround ((from - origin) * rate), 0, std::max<std::int64_t> (decoded, 0));
        const auto end = std::min<std::int64_t> (std::llround ((to - origin) * rate), decoded);
        // A slice wholly past the decoded audio keeps its place with length 0, so span i still
        // belongs to slice i.
        spans.push_back ({ s, std::max<std::int64_t> (end - s, 0) });
    }
    return spans;
}

juce::String stemPadName (int kind)
{
    static const char* const names[] = { "Vox", "Drums", "Bass", "Other", "Guitar", "Piano" };
    return kind >= 0 && kind < 6 ? names[kind] : "Other";
}
} // namespace tunelark::sampler::chop

namespace
{
// Tells a file that can't be read from one that merely has no audio at the chosen place, for the
// message in chopToPads.
bool opens (const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (tunelark::sharedFormatManager().createReaderFor (file));
    return reader != nullptr && reader->lengthInSamples > 0;
}
} // namespace

// Every early return comes before the first change to the kit, so a chop that stops with a message
// leaves the pads alone.
void PadsScreen::chopToPads()
{
    namespace chop = tunelark::sampler::chop;
    using tunelark::sampler::Pad;

    const auto trackId = trackPicker.selectedId;
    if (trackId.isEmpty())
    {
        SamplerStudio::tell ("Pick a track in the list first.");
        return;
    }
    const auto stem = trackPicker.pickedStem();
    const int by = juce::jlimit (0, 4, chopBy.selected);
    const int fromBar = (int) juce::jlimit (1.0, 999.0, std::round (chopFromBar.value));
    const auto* track = appState.library.findTrack (trackId);

    // Without a usable grid the chop starts at the track's beginning.
    std::optional<tunelark::BeatGrid> grid;
    if (track != nullptr)
        if (auto g = track->beatGrid(); g.has_value() && std::isfinite (g->bpm) && g->bpm > 0.0)
            grid = std::move (g);
    // The grid is asked in beats from its start, four to a bar: bar 5 is beat 16.
    const double t0 = grid.has_value() ? grid->timeAt ((fromBar - 1) * 4.0) : 0.0;

    const auto source = SamplerStudio::trackSourceFile (track, stem);
    if (source == juce::File())
        return;

    const int bank = studio.currentBank;
    if (bank < 0 || bank >= (int) studio.kit.banks.size())
        return;
    const int firstPad = juce::jlimit (0, 15, studio.selectedPad);
    // Slices run up to the bank's last pad and don't wrap round: with pad 12 selected, four are
    // wanted.
    const int wanted = 16 - firstPad;

    std::vector<tunelark::sampler::Slice> slices;
    if (by < 4)
    {
        if (!grid.has_value())
        {
            SamplerStudio::tell ("This track has no beat grid yet: wait for its analysis, or chop by hits.");
            return;
        }
        slices = tunelark::sampler::chopStarts (*grid, t0, wanted, chop::beatsPerSlice (by), track->duration);
    }
    else
    {
        // Only the searched stretch is decoded: a long mix stays on disk.
        const auto window = chop::hitsWindowSeconds (grid.has_value() ? std::optional<double> (grid->bpm) : std::nullopt);
        // Decoded at the default rate, hitsRate, which hitSlices assumes when it turns samples
        // into seconds.
        const auto mono = chop::decodeMonoWindow (source, t0, std::min (t0 + window, track->duration));
        if (!mono.has_value())
        {
            SamplerStudio::tell ("Couldn't read " + source.getFileName());
            return;
        }
        slices = chop::hitSlices (*mono, t0, window, track->duration, wanted);
    }
    if (slices.empty())
    {
        SamplerStudio::tell ("Nothing to chop there.");
        return;
    }

    // Starts at the first slice, the same origin planSlices measures from. Sixteen 8-second slices
    // span 128 s, so the 120 s limit leaves the last one empty and the loop skips it.
    const auto audio = tunelark::sampler::decodeAudio (source, slices.front().first, slices.back().second, chop::longestDecode);
    const auto decoded = (std::int64_t) audio.buffer.getNumSamples();
    if (decoded < 1)
    {
        // A file that opens but holds nothing there is shorter than the library thinks.
        SamplerStudio::tell (opens (source) ? juce::String ("Nothing to chop there.") : "Couldn't read " + source.getFileName());
        return;
    }
    const double rate = audio.sampleRate;

    auto baseName = track->title;
    if (stem.has_value())
        baseName << " " << chop::stemPadName ((int) *stem);
    const double sourceBpm = grid.has_value() ? grid->bpm : 0.0;
    const auto sourceKey = track->key;

    // The undo point comes just before the first pad changes: a chop that
    // changes nothing leaves none.
    bool changed = false, unsaved = false;
    const auto spans = chop::planSlices (slices, decoded, rate);
    for (size_t i = 0; i < spans.size() && firstPad + (int) i < 16; ++i)
    {
        const auto [start, length] = spans[i];
        // A skipped slice leaves its pad untouched, and later slices keep their own pad and number
        // instead of moving up.
        if (length < chop::shortestSlice)
            continue;
        tunelark::sampler::Audio part;
        part.sampleRate = rate;
        part.buffer.setSize (2, (int) length);
        // Pads get two channels: a mono source is copied to both, and channels past the second are
        // dropped.
        for (int ch = 0; ch < 2; ++ch)
            part.buffer.copyFrom (ch, 0, audio.buffer, std::min (ch, audio.buffer.getNumChannels() - 1), (int) start, (int) length);

        const auto name = baseName + " " + juce::String ((int) i + 1);
        const auto fileName = studio.saveSample (part, name);
        if (fileName.isEmpty())
        {
            unsaved = true; // the pad keeps what it had
            continue;
        }
        if (!changed)
            studio.pushUndo ({});
        changed = true;

        const int padIndex = firstPad + (int) i;
        auto& pad = studio.kit.banks[(size_t) bank].pads[(size_t) padIndex];
        // The reset below clears every old setting, so the pad's bus is carried across it.
        const int bus = pad.bus;
        pad = Pad{};
        pad.bus = bus;
        pad.name = name;
        pad.sample = fileName;
        pad.choke = 1;
        pad.sourceBpm = sourceBpm;
        pad.sourceKey = sourceKey;
        pad.sampled = true;
        // The engine numbers pads straight through the banks, 16 to each: bank 2, pad 5 is 37.
        studio.padEngine.setSample (bank * 16 + padIndex, studio.makePadSample (pad, studio.padEngine.deviceRate.load()));
    }

    if (changed)
    {
        studio.pushMixToEngine();
        studio.dirty = true;
        studio.sendChangeMessage();
    }
    if (unsaved)
        SamplerStudio::tell ("Couldn't save every slice (is the drive full?).");
    // Counts the slices cut, including those too short or not saved, and is sent even if no pad
    // changed.
    sendStudioUsage ("pads_chop", { { "mode", by == 4 ? "hits" : "beats" }, { "slices", (int) slices.size() } });
}
