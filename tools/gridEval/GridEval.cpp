// The grid evaluation: analyses tracks whose beats are known and prints, per
// track, the tempo error, the anchors, the phase error in beats, the share of
// known beats within 20 ms of a grid beat and of known bar starts within 20 ms
// of a bar line, then totals. Run through tools/grid-eval, which says where the
// corpora come from.
//
//   grid_eval [--why] --loops FILE...    each file one loop of whole bars from its start
//   grid_eval [--why] --beats FILE...    beat times beside each file in FILE.beats
//   grid_eval [--why] --fixtures         the tests' generated drum tracks
//   grid_eval [--why] --varied           other generated grooves, unlike the tests'
//   grid_eval [--why] --beats-from-kicks FILE...  the file's clear kicks as its known beats
//
// A .beats file has one beat a line: seconds, then optionally 1 for a bar's
// first beat (without any such marks every fourth beat from the first is one).

#include "library/GridFixtures.h"

#include "library/AnalysisSignal.h"
#include "library/TempoDetection.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace tunelark;
using namespace analysisfixtures;

namespace
{
struct Reference
{
    std::string name;
    std::vector<double> beats;
    std::vector<bool> downbeat;
    std::vector<std::pair<double, double>> tempi; // (seconds, BPM) in the middle of each steady part
    bool loop = false;                            // the phase is read at the loop's start
    bool steady = true;
};

struct Row
{
    std::string name;
    double referenceBpm = 0, bpm = 0, tempoError = 0, phase = 0, within = 0, bars = 0;
    int anchors = 0;
    bool steady = true;
};

std::optional<BeatGrid> analyse (const std::vector<float>& samples, GridReport* report)
{
    OnsetBands bands;
    const auto envelope = onsetEnvelope (samples, {}, &bands);
    return detectGrid (envelope, bands, rate, {}, report);
}

void printReport (const GridReport& report)
{
    for (size_t i = 0; i < report.candidates.size(); ++i)
    {
        const auto& c = report.candidates[i];
        std::printf ("    %s %7.2f BPM  beat at %6.3f s  score %7.3f  clarity %5.2f %5.2f %5.2f  beat/off-beat %4.1f/%4.1f %4.1f/%4.1f "
                     "%4.1f/%4.1f  backbeat %5.2f (%.2f/%.2f %.2f/%.2f) margin %.2f%s\n",
                     (int) i == report.chosen ? "*" : " ", c.bpm, c.firstBeat, c.score, c.bandWeights[0], c.bandWeights[1],
                     c.bandWeights[2], c.onBeat[0], c.offBeat[0], c.onBeat[1], c.offBeat[1], c.onBeat[2], c.offBeat[2], c.backbeat,
                     c.backbeats[0], c.backbeats[1], c.backbeats[2], c.backbeats[3], c.halfBeatMargin, c.kickLed ? "  kick-led" : "");
    }
    for (const auto& s : report.sections)
        std::printf ("    section from %6.1f s: %7.2f BPM, downbeat at %6.3f s (%d beats in), %s\n", s.start, s.bpm, s.firstBeat,
                     s.barOffset, s.why.c_str());
    std::printf ("    %s\n", report.why.c_str());
}

Row evaluate (const Reference& ref, const std::vector<float>& samples, bool why)
{
    Row row;
    row.name = ref.name;
    row.steady = ref.steady;
    GridReport report;
    const auto grid = analyse (samples, &report);
    if (!grid)
    {
        row.tempoError = 100;
        return row;
    }
    row.bpm = grid->bpm;
    row.anchors = (int) grid->anchors.size();
    row.referenceBpm = ref.tempi.empty() ? 0 : ref.tempi.front().second;
    for (const auto& [at, bpm] : ref.tempi)
        row.tempoError = std::max (row.tempoError, std::abs (60.0 / grid->secondsPerBeatAt (at) / bpm - 1.0) * 100);

    std::vector<double> offsets;
    int near = 0, bars = 0, barsNear = 0;
    for (size_t i = 0; i < ref.beats.size(); ++i)
    {
        const auto t = ref.beats[i];
        const auto beat = grid->beatAt (t);
        const auto nearest = std::round (beat);
        const auto distance = t - grid->timeAt (nearest);
        offsets.push_back ((beat - nearest));
        near += std::abs (distance) < 0.02 ? 1 : 0;
        if (ref.downbeat[i])
        {
            ++bars;
            const auto bar = std::round (beat / 4.0) * 4.0;
            barsNear += std::abs (grid->timeAt (bar) - t) < 0.02 ? 1 : 0;
        }
    }
    if (!offsets.empty())
    {
        if (ref.loop)
            row.phase = offsets.front();
        else
        {
            std::vector<double> values (offsets.begin(), offsets.end());
            row.phase = median (values);
        }
        row.within = 100.0 * near / (double) offsets.size();
        row.bars = bars > 0 ? 100.0 * barsNear / bars : 0;
    }
    if (why)
        printReport (report);
    return row;
}

void printHeader()
{
    std::printf ("%-44s %8s %8s %7s %7s %7s %7s %7s\n", "track", "ref BPM", "BPM", "tempo%", "anchors", "phase", "<20ms%", "bars%");
}

void printRow (const Row& r)
{
    if (r.referenceBpm > 0)
        std::printf ("%-44.44s %8.2f %8.2f %7.2f %7d %+7.3f %7.1f %7.1f\n", r.name.c_str(), r.referenceBpm, r.bpm, r.tempoError, r.anchors,
                     r.phase, r.within, r.bars);
    else // beats known, no tempo or bars
        std::printf ("%-44.44s %8s %8.2f %7s %7d %+7.3f %7.1f %7s\n", r.name.c_str(), "-", r.bpm, "-", r.anchors, r.phase, r.within, "-");
    std::fflush (stdout);
}

void printTotals (const std::vector<Row>& rows)
{
    int tempo = 0, straight = 0, steady = 0, phase = 0, all = 0;
    double within = 0, bars = 0;
    for (const auto& r : rows)
    {
        ++all;
        tempo += r.tempoError <= 0.5 ? 1 : 0;
        if (r.steady)
        {
            ++steady;
            straight += r.anchors == 0 ? 1 : 0;
        }
        phase += std::abs (r.phase) <= 0.1 ? 1 : 0;
        within += r.within;
        bars += r.bars;
    }
    std::printf ("totals: %d tracks; tempo within 0.5 %%: %d; steady without anchors: %d of %d; phase within 0.1 beat: %d; "
                 "beats within 20 ms: %.1f %%; bar starts on a bar line: %.1f %%\n",
                 all, tempo, straight, steady, phase, all > 0 ? within / all : 0.0, all > 0 ? bars / all : 0.0);
}

Reference fromSections (const std::string& name, const std::vector<Section>& parts, double first, bool steady)
{
    Reference ref;
    ref.name = name;
    ref.steady = steady;
    const auto made = sections (parts, first);
    for (size_t b = 0; b < made.beats.size(); ++b)
        if (parts[(size_t) made.section[b]].played)
        {
            ref.beats.push_back (made.beats[b]);
            ref.downbeat.push_back (b % 4 == 0);
        }
    for (size_t s = 0, start = 0; s < parts.size(); start += (size_t) parts[s].beats, ++s)
        if (parts[s].played)
            ref.tempi.emplace_back (made.beats[start + (size_t) parts[s].beats / 2], parts[s].bpm);
    return ref;
}

// Grooves the tests don't play: other tempi, swing amounts and styles.
std::vector<GridFixture> variedFixtures()
{
    const auto swing = [] (double amount) { return std::vector<double>{ 0.0, 0.25 + amount, 0.5, 0.75 + amount }; };
    std::vector<GridFixture> v;
    // Shuffled house: triplet-swung hats, kick on every beat, claps on 2 and 4.
    v.push_back ({ "shuffled house 122, swing 0.08",
                   { { 122, 256 } },
                   0.41,
                   [=] (int b)
                   {
                       std::vector<Hit> hits{ { 0.0, Drum::kick, 0.8f } };
                       for (const auto o : swing (0.08))
                           hits.push_back ({ o, Drum::hat, o == 0.5 ? 0.45f : 0.25f });
                       if (b % 2 == 1)
                           hits.push_back ({ 0.0, Drum::clap, 0.6f });
                       return hits;
                   } });
    // Dembow: kick on every beat, snares on the "a" of 1 and the "and" of 2.
    v.push_back ({ "dembow 96",
                   { { 96, 192 } },
                   0.12,
                   [] (int b)
                   {
                       std::vector<Hit> hits{ { 0.0, Drum::kick, 0.8f }, { 0.0, Drum::hat, 0.3f }, { 0.5, Drum::hat, 0.3f } };
                       if (b % 2 == 0)
                           hits.push_back ({ 0.75, Drum::clap, 0.7f });
                       else
                           hits.push_back ({ 0.5, Drum::clap, 0.7f });
                       return hits;
                   } });
    // Trap at 145: kick on 1 and the "and" of 2, snare on 3, sixteenth hats with triplet rolls every other bar.
    v.push_back ({ "trap 145, half-time snare, hat rolls",
                   { { 145, 320 } },
                   0.33,
                   [] (int b)
                   {
                       std::vector<Hit> hits;
                       if ((b / 4) % 2 == 1 && b % 4 == 3)
                           for (int k = 0; k < 6; ++k)
                               hits.push_back ({ k / 6.0, Drum::hat, 0.3f });
                       else
                           for (const auto o : { 0.0, 0.25, 0.5, 0.75 })
                               hits.push_back ({ o, Drum::hat, o == 0.0 ? 0.35f : 0.2f });
                       if (b % 4 == 0)
                           hits.insert (hits.end(), { { 0.0, Drum::kick, 0.9f }, { 0.0, Drum::bass, 0.7f } });
                       if (b % 4 == 1)
                           hits.push_back ({ 0.5, Drum::kick, 0.7f });
                       if (b % 4 == 2)
                           hits.push_back ({ 0.0, Drum::clap, 1.0f });
                       return hits;
                   } });
    // Techno with a rolling bass on three sixteenths after each kick.
    v.push_back ({ "techno 133, rolling bass",
                   { { 133, 320 } },
                   0.05,
                   [] (int)
                   {
                       return std::vector<Hit>{ { 0.0, Drum::kick, 0.8f },
                                                { 0.25, Drum::bass, 0.6f },
                                                { 0.5, Drum::bass, 0.6f },
                                                { 0.75, Drum::bass, 0.6f },
                                                { 0.5, Drum::openHat, 0.5f } };
                   } });
    // Funk at 104 with ghost notes on the snare.
    v.push_back ({ "funk 104, ghost snares",
                   { { 104, 208 } },
                   0.27,
                   [] (int b)
                   {
                       std::vector<Hit> hits{ { 0.0, Drum::hat, 0.3f }, { 0.5, Drum::hat, 0.3f }, { 0.75, Drum::clap, 0.2f } };
                       if (b % 4 == 0)
                           hits.push_back ({ 0.0, Drum::kick, 0.9f });
                       if (b % 4 == 2)
                           hits.insert (hits.end(), { { 0.0, Drum::kick, 0.7f }, { 0.5, Drum::kick, 0.6f } });
                       if (b % 2 == 1)
                           hits.push_back ({ 0.0, Drum::clap, 0.9f });
                       return hits;
                   } });
    // Two-step garage: kick on 1 and the "and" of 3, snares on 2 and 4, swung hats.
    v.push_back ({ "2-step garage 132, swing 0.12",
                   { { 132, 256 } },
                   0.22,
                   [=] (int b)
                   {
                       std::vector<Hit> hits;
                       for (const auto o : swing (0.12))
                           hits.push_back ({ o, Drum::hat, 0.25f });
                       if (b % 4 == 0)
                           hits.push_back ({ 0.0, Drum::kick, 0.9f });
                       if (b % 4 == 2)
                           hits.push_back ({ 0.5, Drum::kick, 0.8f });
                       if (b % 2 == 1)
                           hits.push_back ({ 0.0, Drum::clap, 0.8f });
                       return hits;
                   } });
    // No kick: bass in even eighths, hats and chords on the beats, snares on 2 and 4 (like a game loop).
    v.push_back ({ "no kick, eighth bass, chords on beats 138",
                   { { 138, 256 } },
                   0.0,
                   [] (int b)
                   {
                       std::vector<Hit> hits{
                           { 0.0, Drum::bass, 0.6f }, { 0.5, Drum::bass, 0.6f }, { 0.0, Drum::hat, 0.4f }, { 0.5, Drum::hat, 0.15f }
                       };
                       if (b % 2 == 0)
                           hits.push_back ({ 0.0, Drum::stab, 0.6f });
                       else
                           hits.push_back ({ 0.0, Drum::clap, 0.7f });
                       return hits;
                   } });
    // A steady groove at 100 with a silent 8-bar break.
    v.push_back ({ "boom bap 88, 8-bar break",
                   { { 88, 96 }, { 88, 32, false }, { 88, 96 } },
                   0.5,
                   breakAfter (96, 32,
                               [] (int b)
                               {
                                   std::vector<Hit> hits{ { 0.0, Drum::hat, 0.3f }, { 0.5, Drum::hat, 0.3f } };
                                   if (b % 4 == 0 || b % 4 == 2)
                                       hits.push_back ({ 0.0, Drum::kick, 0.9f });
                                   if (b % 4 == 2)
                                       hits.push_back ({ 0.5, Drum::kick, 0.6f });
                                   if (b % 2 == 1)
                                       hits.push_back ({ 0.0, Drum::clap, 0.9f });
                                   return hits;
                               }) });
    // A tempo change without a break, from 124 to 116, and one after a pad from 174 to 87 (half time).
    const DrumPattern club = [] (int b)
    {
        auto hits = fourToTheFloor ({ { 0.5, Drum::hat, 0.5f }, { 0.75, Drum::bass, 0.5f } }, 0.8f);
        if (b % 2 == 1)
            hits.push_back ({ 0.0, Drum::clap, 0.6f });
        return hits;
    };
    v.push_back ({ "124 to 116 straight on", { { 124, 192 }, { 116, 192 } }, 0.2, club, false });
    v.push_back (
        { "132 to 150 after a pad", { { 132, 160 }, { 132, 16, false }, { 150, 192 } }, 0.1, breakAfter (160, 16, club, true), false });
    return v;
}

std::vector<float> readFile (const juce::File& file, double& seconds)
{
    const auto decoded = decodeMono (file, rate);
    if (!decoded)
        return {};
    seconds = (double) decoded->samples.size() / rate;
    return decoded->samples;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    bool why = false;
    std::string mode;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--why")
            why = true;
        else if (arg.rfind ("--", 0) == 0)
            mode = arg;
        else
            files.push_back (arg);
    }
    std::vector<Row> rows;
    printHeader();
    if (mode == "--fixtures" || mode == "--varied")
    {
        auto fixtures = mode == "--fixtures" ? gridFixtures() : variedFixtures();
        if (mode == "--fixtures")
            for (auto& f : steadyKickFixtures())
                fixtures.push_back (std::move (f));
        for (const auto& f : fixtures)
        {
            const auto made = sections (f.parts, f.first);
            const auto ref = fromSections (f.name, f.parts, f.first, f.steady);
            rows.push_back (evaluate (ref, drumTrack (made.beats, f.pattern, made.seconds, f.noise), why));
            printRow (rows.back());
        }
    }
    else if (mode == "--beats-from-kicks")
    {
        // A track with clear kicks and no beat list: its kicks are known beats
        // (low-band onsets above 0.6 of the mean of its loudest twentieth, each
        // the highest within 46 ms either side); there are no bar starts or
        // tempo to check.
        for (const auto& path : files)
        {
            double seconds = 0;
            const auto samples = readFile (juce::File (path), seconds);
            OnsetBandValues bands;
            onsetEnvelope (samples, {}, bands);
            const auto& low = bands.low;
            if (low.size() < 20)
                continue;
            std::vector<float> sorted (low);
            std::sort (sorted.begin(), sorted.end(), std::greater<float>());
            double loud = 0;
            for (size_t i = 0; i < sorted.size() / 20; ++i)
                loud += sorted[i];
            loud /= (double) (sorted.size() / 20);
            Reference ref;
            ref.name = juce::File (path).getFileName().toStdString() + " (kicks)";
            for (size_t i = 8; i + 8 < low.size(); ++i)
                if (low[i] > 0.6 * loud && low[i] == *std::max_element (low.begin() + (long) i - 8, low.begin() + (long) i + 9))
                {
                    ref.beats.push_back ((256.0 * (double) i + 512.0) / rate);
                    ref.downbeat.push_back (false);
                }
            rows.push_back (evaluate (ref, samples, why));
            printRow (rows.back());
        }
    }
    else if (mode == "--loops" || mode == "--beats")
    {
        for (const auto& path : files)
        {
            const juce::File file (path);
            double seconds = 0;
            const auto samples = readFile (file, seconds);
            if (samples.empty())
            {
                std::printf ("%s: could not decode\n", path.c_str());
                continue;
            }
            Reference ref;
            ref.name = file.getFileName().toStdString();
            if (mode == "--loops")
            {
                // Whole beats over the loop's length: the count whose tempo lies in
                // 78..180 nearest the detected one.
                ref.loop = true;
                OnsetBands bands;
                const auto grid = detectGrid (onsetEnvelope (samples, {}, &bands), bands, rate);
                const auto detected = grid ? grid->bpm : 120.0;
                auto beats = (int) std::lround (detected * seconds / 60.0);
                beats = std::clamp (beats, (int) std::ceil (78 * seconds / 60), (int) std::floor (180 * seconds / 60));
                const auto beatLength = seconds / beats;
                for (int b = 0; b < beats; ++b)
                {
                    ref.beats.push_back (b * beatLength);
                    ref.downbeat.push_back (b % 4 == 0);
                }
                ref.tempi.emplace_back (seconds / 2, 60.0 / beatLength);
            }
            else
            {
                const auto lines = juce::StringArray::fromLines (juce::File (path + ".beats").loadFileAsString());
                bool marked = false;
                for (const auto& line : lines)
                {
                    const auto tokens = juce::StringArray::fromTokens (line.trim(), " \t", "");
                    if (tokens.isEmpty() || tokens[0].startsWith ("#"))
                        continue;
                    ref.beats.push_back (tokens[0].getDoubleValue());
                    ref.downbeat.push_back (tokens.size() > 1 && tokens[1].getIntValue() == 1);
                    marked = marked || ref.downbeat.back();
                }
                if (!marked)
                    for (size_t b = 0; b < ref.downbeat.size(); ++b)
                        ref.downbeat[b] = b % 4 == 0;
                if (ref.beats.size() < 2)
                {
                    std::printf ("%s: no beats in %s.beats\n", path.c_str(), path.c_str());
                    continue;
                }
                ref.tempi.emplace_back (ref.beats[ref.beats.size() / 2],
                                        60.0 * (double) (ref.beats.size() - 1) / (ref.beats.back() - ref.beats.front()));
            }
            rows.push_back (evaluate (ref, samples, why));
            printRow (rows.back());
        }
    }
    else
    {
        std::printf ("usage: grid_eval [--why] --loops FILE... | --beats FILE... | --beats-from-kicks FILE... | --fixtures | --varied\n");
        return 2;
    }
    printTotals (rows);
    return 0;
}
