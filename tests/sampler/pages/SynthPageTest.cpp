/*
 * Drives the synth page and the render functions behind it, from preset buttons to a WAV on a pad.
 * The page tests build a PageHost, act through the page's own callbacks and read back the patch,
 * the pad, the studio or the samples folder; after makeSound() they call host.settle() before
 * looking at the result. The SynthRender tests need no page: they compare renderSynthVoice(), the
 * raw voice, with renderSynthNote(), the same voice levelled, faded and put on two channels.
 */
#include "sampler/pages/PageHost.h"

#include "sampler/pages/SynthSound.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>

using namespace tunelark::sampler;
using pagetest::PageHost;
using pagetest::litIndex;
using samplerui::SynthPage;

namespace
{
// Compares bit patterns, not values, so two renders count as equal only when no sample differs
// even by rounding. The shape is compared first because memcmp would otherwise read past the end
// of a shorter buffer.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

// Lists plain files directly in the samples folder, not in subfolders, so a half-written file left
// behind would show up here too.
juce::StringArray sampleFiles (PageHost& host)
{
    juce::StringArray names;
    for (const auto& f : host.rig.samplesFolder().findChildFiles (juce::File::findFiles, false))
        names.add (f.getFileName());
    return names;
}
} // namespace

TEST (SynthPage, ANewPageShowsTheBassPreset)
{
    PageHost host;
    auto& page = *host.synth;
    EXPECT_EQ (litIndex (page.presetsA), 0);
    // litIndex gives -1 for a row with no lit button. The two preset rows act as one choice, so
    // one row has to go dark when the other lights.
    EXPECT_EQ (litIndex (page.presetsB), -1);
    EXPECT_EQ (litIndex (page.osc1Wave), 2);
    EXPECT_EQ (litIndex (page.osc2Wave), 3);
    // In box order, and in the units shown on the page rather than those the patch stores. A new
    // box in the middle shifts every later value; one added at the end would be expected to read 0
    // until it is listed here.
    const double wanted[SynthPage::boxCount] = { 40, 0, -6, 60, 35, 36, 380, 35, 45, 3, 400, 80, 120, 2, 220, 15, 120, 0.8 };
    for (int i = 0; i < SynthPage::boxCount; ++i)
        EXPECT_NEAR (page.boxes[i]->value, wanted[i], 1e-9) << page.boxes[i]->label;
    // The suffix names the note number with 36 as C2: 36 / 12 - 1 = 2. In the same way 60 gives C4
    // and 61 gives C#4 below.
    EXPECT_EQ (page.boxes[SynthPage::noteBox]->suffix, " C2");
    EXPECT_EQ (page.boxes[SynthPage::lengthBox]->numberText(), "0.8");

    page.presetsB.buttons[3]->onClick();
    // The second row continues the numbering of the first, which holds four presets: button 3
    // there is preset 4 + 3 = 7.
    EXPECT_EQ (page.preset, 7);
    EXPECT_EQ (litIndex (page.presetsA), -1);
    EXPECT_EQ (litIndex (page.presetsB), 3);
    EXPECT_EQ (litIndex (page.osc1Wave), 4);
    EXPECT_EQ (page.boxes[SynthPage::noteBox]->suffix, " C4");
    page.presetsA.buttons[2]->onClick();
    EXPECT_EQ (page.preset, 2);
    EXPECT_EQ (litIndex (page.presetsA), 2);
    EXPECT_EQ (litIndex (page.presetsB), -1);

    // Editing changes the patch only: the lit preset and the studio stay.
    page.boxes[SynthPage::noteBox]->onChange (61);
    page.osc2Wave.buttons[0]->onClick();
    EXPECT_EQ (page.patch.note, 61);
    EXPECT_EQ (page.patch.osc2Wave, 0);
    EXPECT_EQ (page.boxes[SynthPage::noteBox]->suffix, " C#4");
    EXPECT_EQ (litIndex (page.presetsA), 2);
    EXPECT_FALSE (host.studio->dirty);
}

TEST (SynthRender, LengthsLevelAndTheFadeAtTheEnd)
{
    // Sample counts at 48000 Hz. Preset 0 gives 0.92 s, which is its 0.8 s length plus 0.12 s of
    // tail, so 0.92 * 48000 = 44160. The other two come to 4.2 s and 0.4 s.
    struct Case
    {
        int preset;
        int samples;
    } cases[] = { { 0, 44160 }, { 4, 201600 }, { 7, 19200 } };
    for (const auto& c : cases)
    {
        const auto& patch = samplerui::synthPresets[(size_t) c.preset].patch;
        const auto raw = samplerui::renderSynthVoice (patch);
        // Stops the test on a wrong length, since the loops below index the buffers by c.samples.
        ASSERT_EQ (raw.getNumSamples(), c.samples) << samplerui::synthPresets[(size_t) c.preset].name;

        const auto note = samplerui::renderSynthNote (patch);
        EXPECT_EQ (note.sampleRate, 48000.0);
        ASSERT_EQ (note.buffer.getNumChannels(), 2);
        EXPECT_EQ (note.buffer.getNumSamples(), c.samples);
        EXPECT_EQ (std::memcmp (note.buffer.getReadPointer (0), note.buffer.getReadPointer (1), sizeof (float) * (size_t) c.samples), 0);
        // 0.891 is about -1 dB below full scale. The peak still reads 0.891 after the fade because
        // in these presets the loudest sample comes before the last 240.
        EXPECT_FLOAT_EQ (note.buffer.getMagnitude (0, 0, c.samples), 0.891f);

        // The last 240 samples are the level-set voice ramped down to 1/240.
        const float gain = 0.891f / raw.getMagnitude (0, 0, c.samples);
        // The fade lasts 240 / 48000 = 5 ms. Its first sample is multiplied by 1, sample 120 by
        // 0.5 and the last by 1/240, so the ramp stops one step short of zero.
        for (int j = 0; j < 240; ++j)
        {
            const int n = c.samples - 240 + j;
            const float levelled = raw.getSample (0, n) * gain;
            EXPECT_FLOAT_EQ (note.buffer.getSample (0, n), (float) (levelled * (1.0 - j / 240.0))) << n;
        }
        // The sample just before the ramp carries the gain alone, which pins where the fade
        // begins.
        EXPECT_FLOAT_EQ (note.buffer.getSample (0, c.samples - 241), raw.getSample (0, c.samples - 241) * gain);
    }

    // Every render starts from the same state: the same patch gives the same samples, noise too.
    for (int preset : { 0, 7 })
    {
        const auto& patch = samplerui::synthPresets[(size_t) preset].patch;
        EXPECT_TRUE (sameSamples (samplerui::renderSynthNote (patch).buffer, samplerui::renderSynthNote (patch).buffer));
    }

    // A voice that stays silent is not levelled up, and a sound exactly as long as the fade is ramped whole.
    auto silentPatch = samplerui::synthPresets[0].patch;
    // With attack, decay and sustain all at zero the voice never rises above silence. Its peak is
    // then 0, and scaling by 0.891 / 0 would fill the note with values that aren't numbers.
    silentPatch.ampSustain = 0;
    silentPatch.ampDecay = 0;
    silentPatch.ampAttack = 0;
    const auto silent = samplerui::renderSynthNote (silentPatch);
    EXPECT_EQ (silent.buffer.getMagnitude (0, 0, silent.buffer.getNumSamples()), 0.0f);
    // 240 samples is the shortest buffer that holds the whole fade. The constant 0.5 is raised to
    // 0.891, then ramped from the first sample on, down to 0.891 / 240, about 0.0037.
    juce::AudioBuffer<float> shortOne (1, 240);
    for (int n = 0; n < 240; ++n)
        shortOne.setSample (0, n, 0.5f);
    samplerui::finishSynthVoice (shortOne);
    EXPECT_FLOAT_EQ (shortOne.getSample (0, 0), 0.891f);
    EXPECT_FLOAT_EQ (shortOne.getSample (0, 239), 0.891f / 240.0f);
}

// Pushes many fields out of range at once, first mostly upwards and then length and release
// downwards. Lengths show the clamping directly; for the other fields the test asks only that the
// output stays finite.
TEST (SynthRender, ClampsWhatItReads)
{
    auto patch = samplerui::synthPresets[2].patch;
    patch.length = 50;
    patch.ampRelease = 99;
    patch.detune = 1000;
    patch.cutoff = 1e9;
    patch.envAmount = -7;
    patch.osc2Level = 5;
    patch.resonance = 3;
    patch.drive = -1;
    const auto raw = samplerui::renderSynthVoice (patch);
    // Unclamped, 50 s of length and 99 s of release would make 149 s. The limits together allow 18
    // s, or 864000 samples.
    EXPECT_EQ (raw.getNumSamples(), 18 * 48000);
    // Looks at every 97th sample, roughly 8900 of them, to keep the check quick. A filter that
    // blows up tends to stay non-finite, so later probes still catch it.
    for (int n = 0; n < raw.getNumSamples(); n += 97)
        ASSERT_TRUE (std::isfinite (raw.getSample (0, n))) << n;
    patch.length = 0;
    patch.ampRelease = -3;
    // The lower limits leave 0.2 s: 0.2 * 48000 = 9600. A negative release must not shorten the
    // sound further.
    EXPECT_EQ (samplerui::renderSynthVoice (patch).getNumSamples(), 9600);
}

TEST (SynthRender, SourceKeysAndPresetWords)
{
    // Camelot wheel codes for the major keys from C upwards. Each semitone adds 7 on a wheel of
    // 12: 8, then 15 - 12 = 3, then 10, then 17 - 12 = 5.
    const char* const keys[] = { "8B", "3B", "10B", "5B", "12B", "7B", "2B", "9B", "4B", "11B", "6B", "1B" };
    for (int n = 0; n < 12; ++n)
    {
        EXPECT_EQ (samplerui::synthSourceKey (48 + n), keys[n]);
        // Two octaves lower gives the same codes, so only the note's place within the octave
        // counts.
        EXPECT_EQ (samplerui::synthSourceKey (24 + n), keys[n]);
    }
    const char* const words[] = { "bass", "sub_bass", "lead", "pluck", "pad", "keys", "brass", "noise_hit" };
    for (int p = 0; p < 8; ++p)
        EXPECT_EQ (samplerui::synthPresetKey (p), words[p]);
}

TEST (SynthPage, MakeSoundPutsASavedSampleOnThePad)
{
    PageHost host;
    auto& studio = *host.studio;
    // The old pad gets values that differ from what a new sound sets, so the checks can tell kept
    // fields (bus, choke) from reset ones (pitch, filter). Bus 0 matters here: a pad without a
    // sound would be moved to bus 2.
    auto& old = host.soundOn (0, 6, "old.wav");
    old.name = "Old";
    old.bus = 0;
    old.choke = 3;
    old.pitch = 5;
    old.shape.filter = 2;
    host.select (0, 6);

    host.synth->makeSound();
    host.settle();
    const auto& made = host.pad();
    EXPECT_EQ (made.name, "Synth Bass");
    EXPECT_TRUE (made.sample.startsWith ("Synth Bass "));
    EXPECT_TRUE (made.sample.endsWith (".wav"));
    EXPECT_EQ (made.mode, 0);
    EXPECT_EQ (made.bus, 0) << "a pad that had a sound keeps its bus";
    EXPECT_EQ (made.choke, 3);
    EXPECT_EQ (made.sourceKey, "8B");
    EXPECT_EQ (made.pitch, 0);
    EXPECT_EQ (made.shape.filter, 0);
    EXPECT_FALSE (made.instrument.has_value());
    EXPECT_NE (studio.padEngine.samples[6].load(), nullptr);
    EXPECT_TRUE (studio.dirty);

    // The file as other programs see it.
    const auto file = host.rig.samplesFolder().getChildFile (made.sample);
    ASSERT_TRUE (file.existsAsFile());
    juce::String info;
    ASSERT_TRUE (testsupport::runProgram ({ "soxi", file.getFullPathName() }, &info));
    EXPECT_TRUE (info.contains ("Sample Rate    : 48000")) << info;
    EXPECT_TRUE (info.contains ("Channels       : 2")) << info;
    EXPECT_TRUE (info.contains ("Precision      : 24-bit")) << info;
    EXPECT_TRUE (info.contains ("44160 samples")) << info;
    juce::String stats;
    ASSERT_TRUE (testsupport::runProgram ({ "sox", file.getFullPathName(), "-n", "stats" }, &stats));
    // The first number after the label is the overall column, ahead of the channels. If the label
    // were missing the text would be empty and read as 0 dB, a peak of 1.0, which fails the check
    // below.
    const double peakDb = stats.fromFirstOccurrenceOf ("Pk lev dB", false, false).trimStart().getDoubleValue();
    // Converts decibels back to a linear peak: -1.00 dB gives 0.8913. The tolerance covers the two
    // decimals sox prints.
    EXPECT_NEAR (std::pow (10.0, peakDb / 20.0), 0.891, 0.0015) << stats;

    // A second press renders the same audio again, into a further file.
    const auto firstFile = made.sample;
    host.synth->makeSound();
    host.settle();
    EXPECT_NE (host.pad().sample, firstFile);
    EXPECT_EQ (sampleFiles (host).size(), 2);
    // Emptying the cache makes loadSample decode both files from disk; otherwise the comparison
    // could pass on audio still held in memory.
    studio.sampleCache.clear();
    const auto* decodedFirst = studio.loadSample (firstFile);
    ASSERT_NE (decodedFirst, nullptr);
    EXPECT_TRUE (sameSamples (decodedFirst->buffer, studio.loadSample (host.pad().sample)->buffer));

    // Undo brings the old pad back whole.
    studio.undo();
    // Two presses made two undo steps, so it takes two undos to get past both synth sounds to the
    // old pad.
    studio.undo();
    host.settle();
    const auto& back = host.pad();
    EXPECT_EQ (back.name, "Old");
    EXPECT_EQ (back.sample, "old.wav");
    EXPECT_EQ (back.pitch, 5);
    EXPECT_EQ (back.choke, 3);
    EXPECT_EQ (back.shape.filter, 2);
}

// The mode turns on the length box: 1.0 s still gives mode 0 and 1.1 s gives mode 1. The release
// tail doesn't count, as preset 0 at 1.0 s already renders longer than that. Bus 1 survives only
// where the pad had a sound; choke survives either way.
TEST (SynthPage, NewPadFieldsFollowThePatchAndTheOldPad)
{
    struct Case
    {
        int preset;
        double length;
        bool oldSound;
        int mode, bus;
        const char* key;
    } cases[] = {
        { 0, 0.8, false, 0, 2, "8B" }, { 4, 3.0, false, 1, 2, "8B" }, { 0, 1.0, true, 0, 1, "8B" },
        { 0, 1.1, true, 1, 1, "8B" },  { 6, 1.2, false, 1, 2, "9B" },
    };
    for (const auto& c : cases)
    {
        PageHost host;
        auto& p = host.studio->kit.banks[0].pads[1];
        p.bus = 1;
        p.choke = 2;
        if (c.oldSound)
            p.sample = "x.wav";
        host.select (0, 1);
        // The preset goes first because picking one loads its whole patch and would overwrite a
        // length set earlier.
        host.synth->pickPreset (c.preset);
        host.synth->boxes[SynthPage::lengthBox]->onChange (c.length);
        host.synth->makeSound();
        host.settle();
        EXPECT_EQ (host.pad().mode, c.mode) << c.preset << " " << c.length;
        EXPECT_EQ (host.pad().bus, c.bus) << c.preset << " " << c.length;
        EXPECT_EQ (host.pad().choke, 2);
        EXPECT_EQ (host.pad().sourceKey, c.key);
        EXPECT_EQ (host.pad().name, juce::String ("Synth ") + samplerui::synthPresets[(size_t) c.preset].name);
    }
}

TEST (SynthPage, ASampleThatCantBeWrittenChangesNothing)
{
    PageHost host;
    auto& studio = *host.studio;
    host.soundOn (0, 0, "kept.wav").name = "Kept";
    host.select (0, 0);
    // The folder exists beforehand, so the failure comes from writing the file and not from
    // creating the folder.
    host.rig.samplesFolder().createDirectory();
    auto* const engineSample = studio.padEngine.samples[0].load();
    const auto undoDepth = studio.padsUndo.size();

    // Files may grow no larger than 4 kB while the sound is saved.
    std::signal (SIGXFSZ, SIG_IGN);
    // Going over the limit normally kills the process through SIGXFSZ. With the signal ignored the
    // write returns an error instead, which is the path under test.
    rlimit old{};
    getrlimit (RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit drops. The hard limit stays, so an ordinary user may raise the soft one
    // again. The sound needs 44160 * 2 * 3 = 264960 bytes of audio, far over 4096.
    small.rlim_cur = 4096;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);
    host.synth->makeSound();
    // Restored before anything else runs, because the limit holds for the whole process, including
    // any log the test runner writes.
    setrlimit (RLIMIT_FSIZE, &old);
    host.settle();

    EXPECT_EQ (host.rig.told.joinIntoString ("|"), "Couldn't save the synth sound.");
    EXPECT_EQ (host.pad().name, "Kept");
    EXPECT_EQ (host.pad().sample, "kept.wav");
    EXPECT_EQ (studio.padsUndo.size(), undoDepth);
    EXPECT_EQ (studio.padEngine.samples[0].load(), engineSample);
    EXPECT_FALSE (studio.dirty);
    EXPECT_TRUE (sampleFiles (host).isEmpty()) << sampleFiles (host).joinIntoString (", ");
}

// Widths follow from 372 with 6 between boxes. Three columns give (372 - 12) / 3 = 120, the third
// at 2 * 126 = 252. Four give (372 - 18) / 4 = 88 rounded down, the fourth at 3 * 94 = 282,
// leaving 2 pixels over.
TEST (SynthPage, Layout)
{
    PageHost host;
    auto& page = *host.synth;
    page.setBounds (0, 0, 372, 500);
    EXPECT_EQ (page.presetsB.getBounds(), juce::Rectangle<int> (0, 30, 372, 24));
    EXPECT_EQ (page.boxes[SynthPage::fineBox]->getBounds(), juce::Rectangle<int> (252, 146, 120, 36));
    EXPECT_EQ (page.boxes[SynthPage::ampReleaseBox]->getBounds(), juce::Rectangle<int> (282, 300, 88, 36));
    EXPECT_EQ (page.boxes[SynthPage::lengthBox]->getBounds(), juce::Rectangle<int> (0, 398, 90, 36));
    EXPECT_EQ (page.makeSoundButton.getBounds(), juce::Rectangle<int> (98, 400, 274, 32));
    EXPECT_EQ (page.hint.getBounds(), juce::Rectangle<int> (0, 440, 372, 44));
}
