/*
 * Builds a two-bank kit and a small analysed library by driving a real AppState, then saves both
 * along with the settings. Drum sounds come from sox and the tracks are synthesised here; the
 * files must be on disk before the library import and the pad loads that read them, and the
 * analysis must end before a track is sliced onto a pad. Edits go through the studio and are read
 * back from its kit where steps and notes are written. The first step found to fail fills
 * `problem` and ends the run early, so a later step can rely on the earlier ones.
 */
#include "PadsKitMaker.h"

#include "app/AppState.h"
#include "library/Library.h"
#include "sampler/instruments/InstrumentEngines.h"
#include "sampler/studio/SamplerStudio.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <cmath>

namespace padstest
{
namespace
{
    // One sox "synth" line into a mono 44.1 kHz WAV.
    bool soxSound (const juce::File& file, const juce::String& effects)
    {
        // The effects are split at spaces with no quote characters honoured, so one effect
        // argument can't contain a space. "-n" gives sox no input file: the sound comes wholly
        // from the synth effect.
        juce::StringArray args{ "sox", "-V1", "-n", "-r", "44100", "-c", "1", "-b", "16", file.getFullPathName() };
        args.addTokens (effects, " ", {});
        return testsupport::runProgram (args, nullptr, 30000) && file.existsAsFile();
    }

    // A track the analysis hears a tempo in: a kick on every beat, a hat
    // between them and a slow bass line.
    bool writeTrack (const juce::File& file, double bpm, double bassHz, double seconds)
    {
        const double rate = 44100, beat = 60.0 / bpm;
        const int frames = (int) (seconds * rate);
        juce::AudioBuffer<float> audio (2, frames);
        // A fixed seed, so the hats are the same noise on each run and the analysis meets the same
        // audio.
        juce::Random noise (42);
        for (int i = 0; i < frames; ++i)
        {
            // Both are seconds since a strike. At 124 BPM a beat is 0.484 s; the half-beat shift
            // makes `offBeat` wrap to zero at 0.242 s, midway between two kicks.
            const double t = i / rate, inBeat = std::fmod (t, beat), offBeat = std::fmod (t + beat / 2, beat);
            // The factor on the sine falls from 140 towards 50 as the beat goes on, while the
            // level dies away at its own slower rate.
            const double kick =
                std::exp (-inBeat * 18) * std::sin (juce::MathConstants<double>::twoPi * (50 + 90 * std::exp (-inBeat * 30)) * inBeat);
            const double hat = std::exp (-offBeat * 60) * (noise.nextFloat() * 2 - 1);
            // The comparison counts as 0 or 1, so the bass holds its pitch for four beats and then
            // plays 1.5 times higher for four: 55 Hz, then 82.5 Hz.
            const double bass =
                0.3 * std::sin (juce::MathConstants<double>::twoPi * bassHz * (1 + 0.5 * (std::fmod (t, 8 * beat) > 4 * beat)) * t);
            // The weights add up to at most 0.97, and 0.7 of that is about 0.68, so the sum can't
            // reach full scale and clip.
            const auto v = (float) (0.55 * kick + 0.12 * hat + bass) * 0.7f;
            audio.setSample (0, i, v);
            audio.setSample (1, i, v);
        }
        return testsupport::writeWav (file, audio, rate);
    }

    struct Hit
    {
        const char* name; // the file's name, which becomes the pad's
        const char* sox;
    };

    // One pad's row of a pattern. `steps` needs at least 16 characters, because `program` reads
    // that many without looking for the end.
    struct StepRow
    {
        int pad;
        const char* steps; // 16 steps
    };
} // namespace

MadeKit makePadsKit (const juce::File& music, const std::function<void (SamplerStudio&)>& more)
{
    MadeKit made;
    music.createDirectory();
    // Keeps the first problem and returns a copy of the result, so a failing step can leave in one
    // statement.
    const auto fail = [&made] (const juce::String& what)
    {
        if (made.problem.isEmpty())
            made.problem = what;
        return made;
    };

    // Bank A's sounds, in pad order, then bank B's.
    const Hit bankA[] = {
        { "Kick", "synth 0.4 sine 150:45 fade 0 0.4 0.35" },
        { "Snare", "synth 0.22 whitenoise lowpass 7000 highpass 300 fade 0 0.22 0.2" },
        { "Closed hat", "synth 0.05 whitenoise highpass 8000 fade 0 0.05 0.045" },
        { "Open hat", "synth 0.35 whitenoise highpass 7000 fade 0 0.35 0.33" },
        // Held from the keyboard it sounds (and shows lit) as long as the key is down.
        { "Chord", "synth 3 sine 220 sine 277 sine 330 fade 0.01 3 0.4" },
        // Eight notes of 124 BPM: two bars.
        { "Bass loop", "synth 0.45 sawtooth 55 lowpass 500 fade 0.005 0.45 0.1 pad 0 0.034 repeat 7" },
    };
    // Both banks' files go into the same folder, so a name used in bank A would overwrite that
    // bank's sound.
    const Hit bankB[] = {
        { "Deep kick", "synth 0.6 sine 90:35 fade 0 0.6 0.55" },
        { "Rim", "synth 0.04 square 1800 fade 0 0.04 0.035" },
        { "Shaker", "synth 0.08 whitenoise band 6000 2000 fade 0.01 0.08 0.07" },
    };
    for (const auto& h : bankA)
        if (!soxSound (music.getChildFile (juce::String (h.name) + ".wav"), h.sox))
            return fail ("sox could not make " + juce::String (h.name));
    for (const auto& h : bankB)
        if (!soxSound (music.getChildFile (juce::String (h.name) + ".wav"), h.sox))
            return fail ("sox could not make " + juce::String (h.name));

    // "Night Drive" is looked up by this title further down, and its 124 BPM is repeated in the
    // studio's tempo and in the slice's length. Change them together.
    const struct
    {
        const char* title;
        double bpm, bassHz;
    } songs[]{ { "Night Drive", 124, 55.0 }, { "Copper Sky", 128, 65.4 }, { "Low Tide", 100, 73.4 } };
    juce::Array<juce::File> trackFiles;
    for (const auto& s : songs)
    {
        trackFiles.add (music.getChildFile (juce::String (s.title) + ".wav"));
        if (!writeTrack (trackFiles.getLast(), s.bpm, s.bassHz, 16.0))
            return fail ("could not write " + trackFiles.getLast().getFullPathName());
    }

    // The two handlers are static, shared by whatever else runs in this process, so they are kept
    // here to be put back.
    const auto previousMessage = SamplerStudio::showMessage;
    const auto previousNotice = SamplerStudio::showNotice;
    SamplerStudio::showMessage = [&made] (const juce::String& m) { made.told.add (m); };
    SamplerStudio::showNotice = [&made] (const juce::String& title, const juce::String& text) { made.told.add (title + ": " + text); };
    // Puts the handlers back on every way out, early returns included; they refer to the local
    // `made` and must not outlast it. Being declared before `state`, it is destroyed after it, so
    // the studio is gone by the time they change.
    struct Restore
    {
        std::function<void()> run;
        ~Restore() { run(); }
    } restore{ [&]
               {
                   SamplerStudio::showMessage = previousMessage;
                   SamplerStudio::showNotice = previousNotice;
               } };

    auto state = std::make_unique<AppState>();
    // The kit is made without a device: nothing needs to sound here.
    state->engine.deviceManager.removeAudioCallback (&state->engine);
    state->engine.deviceManager.closeAudioDevice();

    // The library: imported and analysed as the library screen's import does it.
    auto& library = state->library;
    library.importFiles (trackFiles);
    // No running analysis could also mean that none has started, so the three tracks are required
    // as well.
    if (!testsupport::pumpUntil ([&] { return library.tracks.size() == 3 && library.analysesRunning == 0; }, 120000))
        return fail ("the library's analysis did not finish");
    // A track without a tempo is left out of the count but doesn't end the run; the caller judges
    // `tracks`.
    for (const auto& t : library.tracks)
        made.tracks += t.analysis == tunelark::AnalysisState::done && t.bpm.has_value() ? 1 : 0;

    auto& studio = state->samplerStudio();
    studio.setBpm (124);

    // Bank A: drums and a bass loop from files, an instrument, a slice of a track.
    for (int p = 0; p < (int) std::size (bankA); ++p)
        studio.loadFile (p, music.getChildFile (juce::String (bankA[p].name) + ".wav"));
    // Pad numbers from here on follow bankA's order: 2 and 3 are the hats, 4 the chord, 5 the bass
    // loop. A sound inserted there moves them, here and in stepsA.
    for (const int hat : { 2, 3 })
        studio.editPad (hat, [] (tunelark::sampler::Pad& pad) { pad.choke = 1; });
    studio.editPad (4, [] (tunelark::sampler::Pad& pad) { pad.mode = 1; });
    studio.editPad (5, [] (tunelark::sampler::Pad& pad) { pad.mode = 2; });
    studio.setInstrument (6, tunelark::sampler::enginePoly);
    // The slice starts at 4 s and lasts four beats of 124 BPM, about 1.94 s, well inside the 16 s
    // track. The pointer leads into the library's own list, so it is used at once and not kept.
    if (const auto* night = [&]() -> const tunelark::Track*
        {
            for (const auto& t : library.tracks)
                if (t.title == "Night Drive")
                    return &t;
            return nullptr;
        }())
        studio.loadTrack (7, night->id, std::nullopt, 4.0, 4.0 + 4 * 60.0 / 124);
    else
        return fail ("the library has no track titled Night Drive");

    // Each row's steps: "x" on, "." off.
    const auto program = [&studio] (const StepRow* rows, size_t count)
    {
        // A toggle flips whatever is there, so the rows must start empty: a step already on would
        // go off and fail the check below.
        for (size_t r = 0; r < count; ++r)
            for (int s = 0; s < 16; ++s)
                if (rows[r].steps[s] == 'x')
                    studio.toggleStep (rows[r].pad, s);
        const auto& bank = studio.kit.banks[(size_t) studio.currentBank];
        // Off steps are compared too, so a stray hit fails as a lost one does. The bank is the
        // selected one, which is why bank B is selected before its rows are programmed.
        for (size_t r = 0; r < count; ++r)
            for (int s = 0; s < 16; ++s)
                if ((bank.steps[(size_t) rows[r].pad][(size_t) s] != 0) != (rows[r].steps[s] == 'x'))
                    return false;
        return true;
    };
    const StepRow stepsA[] = {
        { 0, "x...x...x...x..." }, { 1, "....x.......x..." }, { 2, "x.x.x...x.x.x..." }, { 3, "......x.......x." },
        { 5, "x..............." }, { 6, "x.......x......." },
    };
    if (!program (stepsA, std::size (stepsA)))
        return fail ("bank A's steps are not as toggled");
    // A melody on the instrument pad: a note on every other step, some long, one nudged late.
    const int melody[8]{ 0, 3, 7, 5, 10, 7, 12, 2 };
    for (int n = 0; n < 8; ++n)
        studio.editNote (6, 2 * n, melody[n]);
    for (const int step : { 4, 12 })
        studio.editTiming (6, step, [] (tunelark::sampler::StepLock& lock) { lock.len = 36; });
    studio.editTiming (6, 10, [] (tunelark::sampler::StepLock& lock) { lock.nudge = 6; });
    for (int n = 0; n < 8; ++n)
        if (studio.kit.banks[0].locks[6][(size_t) (2 * n)].pitch != melody[n] || studio.kit.banks[0].steps[6][(size_t) (2 * n)] == 0)
            return fail ("the instrument pad's melody is not as written");

    // Bank B, added as the "+" key adds it, with hits of its own and their steps.
    studio.pushUndo ({});
    studio.kit.banks.emplace_back();
    // The bank was added straight to the kit, not through a studio operation, so the engine is
    // handed the pattern explicitly.
    studio.pushPatternToEngine();
    studio.currentBank = 1;
    for (int p = 0; p < (int) std::size (bankB); ++p)
        studio.loadFile (p, music.getChildFile (juce::String (bankB[p].name) + ".wav"));
    const StepRow stepsB[] = { { 0, "x.....x...x....." }, { 1, "....x.......x..." }, { 2, "..x...x...x...x." } };
    if (!program (stepsB, std::size (stepsB)))
        return fail ("bank B's steps are not as toggled");
    // Bank A and its first pad are selected again, since `more` is promised bank A.
    studio.currentBank = 0;
    studio.selectPad (0);
    // Bank B plays along with A.
    studio.setLayered (1, true);
    // The pattern panel shows the wave strip over the steps.
    state->settings().setValue ("pads.waveView", true);
    if (more)
        more (studio);

    // Read after `more` has run, so the result describes the kit as saved, with whatever that
    // callback added.
    made.banks = (int) studio.kit.banks.size();
    for (const auto& pad : studio.kit.banks[0].pads)
        made.padsA.add (pad.name);
    if (!studio.saveNow())
        return fail ("the studio could not save its kit");
    if (!library.save())
        return fail ("the library could not be saved");
    if (!state->settings().saveIfNeeded())
        return fail ("the settings could not be saved");
    // The application goes while `made` and the handlers still stand, so a sentence the studio has
    // on closing is still collected.
    state.reset();
    return made;
}
} // namespace padstest
