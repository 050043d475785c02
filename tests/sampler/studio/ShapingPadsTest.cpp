/*
 * Loads tracks, stems and loose audio files onto the pads of a real studio built over a throwaway
 * data folder, then checks the pad's fields, the files written under Samples, the engine's sample
 * slots and the sentences shown to the user. Files and the library are put on disk first, because
 * rig.start() builds the app that reads them. Later tests clear, shape, normalise and turn pads
 * into instruments, driving the studio directly and reading its state back at once. Refusals get
 * as much attention as successes: a refused load must leave the pad, the folder and the dirty flag
 * alone. Command-line audio tools make some inputs and measure some outputs independently of the
 * code under test.
 */
#include "ShapingRig.h"

#include "library/DataFolder.h"
#include "sampler/instruments/DrumStyles.h"
#include "sampler/instruments/InstrumentEngines.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace testsupport;
using namespace tunelark::sampler;
using shaping::StudioRig;
using tunelark::StemKind;

namespace
{
// The tempo is optional so a test can tell an unknown tempo from a real one; a pad loaded from a
// track without one ends up with a sourceBpm of 0.
tunelark::Track trackOf (const juce::String& id, const juce::String& title, const juce::File& file, std::optional<double> bpm,
                         const juce::String& key)
{
    tunelark::Track t;
    t.id = id;
    t.title = title;
    t.path = file.getFullPathName();
    t.bpm = bpm;
    t.key = key;
    t.analysis = tunelark::AnalysisState::done;
    return t;
}

// Call it before rig.start(). The ASSERT ends this helper and not the calling test, so a failed
// save is reported while the test carries on.
void storeTracks (const std::vector<tunelark::Track>& tracks)
{
    tunelark::Library library;
    library.tracks = tracks;
    ASSERT_TRUE (library.save());
}

// Asks soxi for a single property and trims the line ending, so the answer compares directly with
// a plain string. It uses EXPECT because an ASSERT can't be used in a function that returns a
// value.
juce::String soxi (const juce::String& option, const juce::File& file)
{
    juce::String out;
    EXPECT_TRUE (runProgram ({ "soxi", option, file.getFullPathName() }, &out));
    return out.trim();
}

// Counts files directly inside the folder and doesn't descend; a folder that was never created
// counts as 0.
int fileCount (const juce::File& folder)
{
    return folder.getNumberOfChildFiles (juce::File::findFiles);
}

// Writes two identical 440 Hz channels. The frame count is rate times seconds cut to a whole
// number, so 48000 and 2 give 96000 frames. The parent folder is made first, so callers may name
// one that doesn't exist yet.
bool writeSine (const juce::File& file, double rate, double seconds, float level = 0.5f)
{
    file.getParentDirectory().createDirectory();
    return testsupport::writeWav (file, makeSines (rate, (int) (rate * seconds), { 440.0, 440.0 }, level), rate);
}
} // namespace

TEST (ShapingPads, TracksStemsAndFilesGoOntoPadsKeepingTheirBus)
{
    ASSERT_TRUE (haveProgram ("sox") && haveProgram ("ffmpeg"));
    StudioRig rig;
    const auto music = rig.data.folder().getChildFile ("music");
    music.createDirectory();
    // Mono, 16 bits and 22050 Hz differ from the other fixture's rate and from the 24 bits
    // expected of the written sample, so the soxi checks below can tell a kept rate from a
    // converted one.
    const auto longFile = music.getChildFile ("long.wav");
    ASSERT_TRUE (runProgram (
        { "sox", "-n", "-r", "22050", "-c", "1", "-b", "16", longFile.getFullPathName(), "synth", "300", "sine", "440", "vol", "0.5" }));
    const auto loop = music.getChildFile ("loop.wav");
    ASSERT_TRUE (writeSine (loop, 48000, 2));
    // The drums stem is the one stem put on disk, at the path the program itself derives from the
    // track's id.
    const auto stem = tunelark::stemFileFor ("t1", StemKind::drums);
    stem.getParentDirectory().createDirectory();
    ASSERT_TRUE (ffmpegConvert (loop, stem, {}));
    const auto m4a = music.getChildFile ("Break beat.m4a");
    ASSERT_TRUE (ffmpegConvert (loop, m4a, { "-c:a", "aac" }));
    storeTracks ({ trackOf ("t1", "Deep Cut", longFile, 124.0, "8A"), trackOf ("t2", "No Tempo", loop, std::nullopt, "") });

    auto& studio = rig.start();
    rig.pad (3).bus = 2;
    rig.pad (3).gain = 0.3; // everything but the bus starts again

    studio.loadTrack (3, "t1", std::nullopt, 0, 300);
    studio.loadTrack (4, "t1", StemKind::drums, 0, 1);
    // Asking for ten seconds of a two-second file is accepted: an end past the file is fine as
    // long as the start lies inside it.
    studio.loadTrack (5, "t2", std::nullopt, 0, 10);
    studio.loadTrack (6, "t2", (StemKind) 9, 0, 1); // no stem of that kind: told
    // Joining both sides into one string checks the number, order and wording of the messages in
    // one comparison, and a failure prints them all.
    EXPECT_EQ (rig.told.joinIntoString ("|"), juce::StringArray ({ "Split this track's stems first." }).joinIntoString ("|"));
    rig.told.clear();

    struct Expected
    {
        int pad;
        const char* name;
        double sourceBpm;
        const char* sourceKey;
        int bus;
    };
    // A stem takes its track's tempo and key and adds its kind to the name. Pad 3 shows the kept
    // bus of 2, while pads 4 and 5 stay on bus 0.
    for (const auto& e :
         { Expected{ 3, "Deep Cut", 124, "8A", 2 }, Expected{ 4, "Deep Cut Drums", 124, "8A", 0 }, Expected{ 5, "No Tempo", 0, "", 0 } })
    {
        const auto& pad = rig.pad (e.pad);
        EXPECT_EQ (pad.name, e.name);
        EXPECT_EQ (pad.sourceBpm, e.sourceBpm) << e.name;
        EXPECT_EQ (pad.sourceKey, e.sourceKey) << e.name;
        EXPECT_EQ (pad.bus, e.bus) << e.name;
        EXPECT_TRUE (pad.sampled);
        EXPECT_EQ (pad.gain, 0.8);
        // The pad stores a bare file name that is resolved inside the Samples folder, so the pad
        // plays the studio's own file and not the one in the music folder.
        EXPECT_TRUE (rig.samplesFolder().getChildFile (pad.sample).existsAsFile()) << e.name;
        EXPECT_NE (studio.padEngine.samples[(size_t) e.pad].load(), nullptr) << e.name;
    }
    // The refused load on pad 6 came last, yet the selection stays on pad 5: selection follows
    // loads that succeed.
    EXPECT_EQ (studio.selectedPad, 5);

    // Five minutes keep their first minute, at the file's rate, in 24 bits.
    const auto written = rig.samplesFolder().getChildFile (rig.pad (3).sample);
    EXPECT_EQ (soxi ("-b", written), "24");
    EXPECT_EQ (soxi ("-r", written), "22050");
    // 60 times 22050 is 1323000 frames, against 6615000 in the source.
    EXPECT_EQ (soxi ("-s", written), juce::String (60 * 22050));

    // Three files dropped on pad 14: the third has no pad.
    studio.loadFile (14, m4a);
    studio.loadFile (15, loop);
    studio.loadFile (16, loop);
    // A loose file gives the pad its name without the extension. It has no library entry behind
    // it, hence the zero tempo and empty key.
    EXPECT_EQ (rig.pad (14).name, "Break beat");
    EXPECT_EQ (rig.pad (15).name, "loop");
    EXPECT_EQ (rig.pad (14).sourceBpm, 0);
    EXPECT_TRUE (rig.pad (14).sourceKey.isEmpty());
    // Pads 3, 4, 5, 14 and 15 account for the five files; the refused stem and the drop on pad 16
    // wrote nothing, and the latter was silent too.
    EXPECT_EQ (fileCount (rig.samplesFolder()), 5);
    EXPECT_TRUE (rig.told.isEmpty()) << rig.told.joinIntoString ("\n");
    EXPECT_EQ (studio.selectedPad, 15);

    // Clearing resets the bus, which loading a new sound keeps, and empties the engine's slot so
    // the old sound can't be triggered.
    studio.clearPad (3);
    EXPECT_EQ (rig.pad (3).bus, 0);
    EXPECT_TRUE (rig.pad (3).name.isEmpty());
    EXPECT_EQ (studio.padEngine.samples[3].load(), nullptr);
}

// Runs a series of bad sources against pad 0. Every one has to produce its own sentence and leave
// both the pad and the Samples folder empty.
TEST (ShapingPads, WhatCantBeReadIsToldAndTheFirstPadStaysAsItWas)
{
    StudioRig rig;
    const auto music = rig.data.folder().getChildFile ("music");
    music.createDirectory();
    const auto good = music.getChildFile ("good.wav");
    ASSERT_TRUE (writeSine (good, 44100, 1));
    music.getChildFile ("dir.wav").createDirectory();
    music.getChildFile ("notes.wav").replaceWithText ("not audio at all");
    juce::MemoryBlock header;
    good.loadFileAsData (header);
    // Just the first 44 bytes are kept, so the file begins like a WAV but has no audio to read.
    music.getChildFile ("cut.wav").replaceWithData (header.getData(), 44);
    // A header claiming a rate of four billion and a data chunk of four gigabytes.
    auto* bytes = static_cast<unsigned char*> (header.getData());
    // The length is given explicitly because the header contains zero bytes, which would otherwise
    // end the string early. One second of audio makes the file far longer than 256 bytes.
    const std::string raw (static_cast<const char*> (header.getData()), 256);
    const auto fmt = raw.find ("fmt "), data = raw.find ("data");
    ASSERT_TRUE (fmt != std::string::npos && data != std::string::npos);
    // In a WAV the rate lies 12 bytes after the start of "fmt ": four for the name, four for the
    // chunk size, two for the format and two for the channel count. The data chunk's size follows
    // its name directly. Four bytes of 0xF0 read as 4042322160 in either field.
    for (size_t i = 0; i < 4; ++i)
        bytes[fmt + 12 + i] = bytes[data + 4 + i] = 0xF0;
    music.getChildFile ("huge.wav").replaceWithData (header.getData(), header.getSize());
    storeTracks ({ trackOf ("gone", "Gone", music.getChildFile ("missing.wav"), 120.0, ""),
                   trackOf ("folder", "Folder", music.getChildFile ("dir.wav"), 120.0, ""),
                   trackOf ("text", "Text", music.getChildFile ("notes.wav"), 120.0, ""), trackOf ("good", "Good", good, 120.0, "") });
    auto& studio = rig.start();

    struct Case
    {
        std::function<void()> load;
        juce::String told;
    };
    // The same folder gets two different answers: as a library track it counts as a missing file,
    // but given directly as a file it is one that couldn't be read. The lambdas hold references to
    // locals, so they must run before this test returns.
    const std::vector<Case> cases{
        { [&] { studio.loadTrack (0, "nobody", std::nullopt, 0, 10); }, "This track's file is missing." },
        { [&] { studio.loadTrack (0, "gone", std::nullopt, 0, 10); }, "This track's file is missing." },
        { [&] { studio.loadTrack (0, "folder", std::nullopt, 0, 10); }, "This track's file is missing." },
        { [&] { studio.loadTrack (0, "good", StemKind::vocals, 0, 10); }, "Split this track's stems first." },
        { [&] { studio.loadTrack (0, "text", std::nullopt, 0, 10); }, "Couldn't read notes.wav" },
        { [&] { studio.loadTrack (0, "good", std::nullopt, 5, 10); }, "Couldn't read good.wav" }, // past its end
        { [&] { studio.loadFile (0, music.getChildFile ("absent.wav")); }, "Couldn't read absent.wav" },
        { [&] { studio.loadFile (0, music.getChildFile ("dir.wav")); }, "Couldn't read dir.wav" },
        { [&] { studio.loadFile (0, music.getChildFile ("notes.wav")); }, "Couldn't read notes.wav" },
        { [&] { studio.loadFile (0, music.getChildFile ("cut.wav")); }, "Couldn't read cut.wav" },
        { [&] { studio.loadFile (0, music.getChildFile ("huge.wav")); }, "Couldn't read huge.wav" },
    };
    for (const auto& c : cases)
    {
        // Emptied for each case, so a message left over from the last one can't hide a refusal
        // that says nothing or says it twice.
        rig.told.clear();
        c.load();
        EXPECT_EQ (rig.told.joinIntoString ("|"), c.told);
        EXPECT_TRUE (rig.pad (0).name.isEmpty()) << c.told;
        EXPECT_TRUE (rig.pad (0).sample.isEmpty()) << c.told;
    }
    // A load that fails midway must not leave a part-written sample behind.
    EXPECT_EQ (fileCount (rig.samplesFolder()), 0);

    // Pads outside the bank are ignored by every operation.
    rig.told.clear();
    // The nearest indices on either side of the valid range 0 to 15. Both must be dropped in
    // silence, without marking the kit as changed.
    for (int pad : { -1, 16 })
    {
        studio.loadFile (pad, good);
        studio.loadTrack (pad, "good", std::nullopt, 0, 1);
        studio.editPad (pad, [] (Pad& p) { p.name = "x"; });
        studio.clearPad (pad);
        studio.editShape (pad, [] (Pad& p) { p.shape.cutoff = 0.1; });
    }
    EXPECT_TRUE (rig.told.isEmpty());
    EXPECT_EQ (fileCount (rig.samplesFolder()), 0);
    EXPECT_FALSE (studio.dirty);
}

// Makes real writes fail by limiting how large a file this process may write, then checks that the
// pad still holds what it had.
TEST (ShapingPads, ASampleThatCantBeWrittenLeavesThePadAndSaysWhy)
{
    StudioRig rig;
    const auto file = rig.data.folder().getChildFile ("music").getChildFile ("take.wav");
    ASSERT_TRUE (writeSine (file, 44100, 2));
    storeTracks ({ trackOf ("t", "Take", file, 100.0, "1A") });
    auto& studio = rig.start();
    rig.pad (2).name = "Before";

    // Going over the size limit raises this signal, which by default ends the process. Ignored, it
    // lets the write return an error that the studio can report.
    std::signal (SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit (RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Lowering just the soft limit lets the process raise it again afterwards without extra
    // rights. Two seconds of stereo at 44.1 kHz are far larger than 4096 bytes.
    small.rlim_cur = 4096;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);
    studio.loadFile (2, file);
    studio.loadTrack (2, "t", std::nullopt, 0, 2);
    // Restored before the checks, since the limit covers the whole process and would also hit
    // whatever is written later.
    setrlimit (RLIMIT_FSIZE, &old);

    // One sentence for each of the two loads, so files and tracks share the same failure path as
    // far as the user can see.
    EXPECT_EQ (rig.told.joinIntoString ("|"),
               juce::StringArray ({ "Couldn't save the sample: the drive is full.", "Couldn't save the sample: the drive is full." })
                   .joinIntoString ("|"));
    EXPECT_EQ (rig.pad (2).name, "Before");
    EXPECT_TRUE (rig.pad (2).sample.isEmpty());
    EXPECT_FALSE (rig.pad (2).sampled);
    EXPECT_EQ (fileCount (rig.samplesFolder()), 0);
}

// Clearing a pad covers its sound, steps, step locks and knob locks, but not its mute bit or the
// bank's automation. The second half checks which feature an edit of the shape is logged as.
TEST (ShapingPads, ClearingAndShapingAPad)
{
    StudioRig rig;
    auto& studio = rig.start();
    auto& bank = studio.kit.banks[0];
    rig.pad (7).sample = "x.wav";
    bank.steps[7][3] = 100;
    bank.locks[7][3].pitch = 5;
    bank.knobLocks[7][40][2] = 9;
    bank.muted = 1 << 7;
    bank.automation.push_back ({});
    studio.clearPad (7);
    EXPECT_EQ (bank.steps[7][3], 0);
    EXPECT_TRUE (bank.locks[7][3].isDefault());
    // An unlocked knob has a marker value of its own, because 0 is a valid lock: the knob turned
    // fully down.
    EXPECT_EQ (bank.knobLocks[7][40][2], Bank::knobUnlocked);
    // The mute flags are one bit per pad, so pad 7 is 128; clearing must leave the whole mask as
    // it is.
    EXPECT_EQ (bank.muted, 1 << 7);
    EXPECT_EQ (bank.automation.size(), 1u);
    EXPECT_TRUE (rig.pad (7).sample.isEmpty());

    // An edit that changes nothing logs nothing. After that, the field that changed picks the
    // entry: attack counts as shape, resonance as filter.
    studio.editShape (1, [] (Pad&) {});
    EXPECT_EQ (studio.loggedFeatures.count ("pad_shape") + studio.loggedFeatures.count ("pad_filter"), 0u);
    studio.editShape (1, [] (Pad& p) { p.shape.attack = 0.5; });
    EXPECT_EQ (studio.loggedFeatures.count ("pad_shape"), 1u);
    studio.editShape (1, [] (Pad& p) { p.shape.resonance = 0.5; });
    EXPECT_EQ (studio.loggedFeatures.count ("pad_filter"), 1u);
}

TEST (ShapingPads, ModulatorsRefuseToMoveThemselvesAndLearnOnce)
{
    StudioRig rig;
    auto& studio = rig.start();
    // A modulator naming itself as its source is set back to -1, which stands for none, and isn't
    // logged as a use of the feature. Zero couldn't mean none, since modulator 0 is a valid
    // source, as the next edit shows.
    studio.editModulator (2, [] (Modulator& m) { m.crossFrom = 2; });
    EXPECT_EQ (studio.kit.mods[2].crossFrom, -1);
    EXPECT_EQ (studio.loggedFeatures.count ("mod_cross"), 0u);
    studio.editModulator (2,
                          [] (Modulator& m)
                          {
                              m.crossFrom = 0;
                              m.shape = 4;
                          });
    EXPECT_EQ (studio.kit.mods[2].crossFrom, 0);
    EXPECT_EQ (studio.loggedFeatures.count ("mod_cross"), 1u);
    EXPECT_EQ (studio.loggedFeatures.count ("mod_steps"), 1u);
    studio.editModulator (4, [] (Modulator& m) { m.depth = 0; }); // ignored

    const ModTarget cutoff{ ModTargetKind::padCutoff, 19 };
    // With no modulator waiting to learn, the target is turned down.
    EXPECT_FALSE (studio.learn (cutoff));
    struct Case
    {
        double depth, expected;
    };
    // A depth of 0 would make the new target seem dead, so learning raises it to 0.5; a depth
    // already set, such as 0.8, is kept. Learning ends after one target, which is why learningMod
    // is set again in each round.
    for (const auto& c : { Case{ 0, 0.5 }, Case{ 0.8, 0.8 } })
    {
        studio.kit.mods[1].depth = c.depth;
        studio.learningMod = 1;
        EXPECT_TRUE (studio.learn (cutoff));
        EXPECT_EQ (studio.learningMod, -1);
        EXPECT_EQ (studio.kit.mods[1].target.kind, ModTargetKind::padCutoff);
        EXPECT_EQ (studio.kit.mods[1].target.index, 19);
        EXPECT_EQ (studio.kit.mods[1].depth, c.expected);
    }
}

TEST (ShapingPads, NormaliseWritesTheReversedSectionAtMinusOneDecibel)
{
    ASSERT_TRUE (haveProgram ("sox"));
    StudioRig rig;
    auto& studio = rig.start();

    // A ramp inside 0.25..0.75, and louder samples outside it that mustn't count.
    Audio ramp;
    ramp.sampleRate = 32000;
    const int n = 32000;
    ramp.buffer.setSize (2, n);
    // Within the section the ramp runs from 0.125 to about 0.375, while the rest sits at 0.9.
    // Measuring the whole file would find 0.9 and turn the section down slightly instead of
    // raising it about 2.4 times.
    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < 2; ++ch)
            ramp.buffer.setSample (ch, i, i < n / 4 || i >= 3 * n / 4 ? 0.9f : 0.5f * (float) i / (float) n);
    const auto name = studio.saveSample (ramp, "ramp");
    ASSERT_TRUE (name.isNotEmpty());
    rig.pad (0).name = "Ramp";
    rig.pad (0).sample = name;
    rig.pad (0).start = 0.25;
    rig.pad (0).end = 0.75;
    rig.pad (0).reverse = true;
    rig.pad (0).gain = 0.6;

    studio.normalise (0);
    ASSERT_TRUE (rig.told.isEmpty()) << rig.told.joinIntoString ("\n");
    EXPECT_EQ (rig.notices.joinIntoString ("|"), juce::StringArray ({ "Normalised: Pad 1 now peaks at -1 dB." }).joinIntoString ("|"));
    const auto& pad = rig.pad (0);
    // The result goes to a new file with the cut and the reversal already in it. Start, end and
    // reverse therefore return to their defaults, or they would be applied twice; the pad's gain
    // is not part of the file and stays at 0.6.
    EXPECT_NE (pad.sample, name);
    EXPECT_EQ (pad.start, 0);
    EXPECT_EQ (pad.end, 1);
    EXPECT_FALSE (pad.reverse);
    EXPECT_EQ (pad.gain, 0.6);
    EXPECT_EQ (pad.name, "Ramp");

    const auto file = rig.samplesFolder().getChildFile (pad.sample);
    EXPECT_TRUE (file.getFileName().startsWith ("Ramp normalised "));
    EXPECT_EQ (soxi ("-s", file), juce::String (n / 2));
    EXPECT_EQ (soxi ("-r", file), "32000");
    juce::String stats;
    // Sox prints its statistics on the error stream, so a shell is needed to redirect them. The
    // quotes protect the spaces in the sample's name.
    ASSERT_TRUE (runProgram ({ "sh", "-c", "sox '" + file.getFullPathName() + "' -n stats 2>&1" }, &stats));
    juce::StringArray lines;
    lines.addLines (stats);
    juce::String peakDb;
    // The line holds an overall figure followed by one per channel; the text between "dB" and the
    // next space is the overall one.
    for (const auto& line : lines)
        if (line.startsWith ("Pk lev dB"))
            peakDb = line.fromFirstOccurrenceOf ("dB", false, false).trim().upToFirstOccurrenceOf (" ", false, false);
    EXPECT_EQ (peakDb, "-1.00") << stats;
    // Backwards: the loud end of the ramp comes first (past the short fade-in).
    const auto* written = studio.loadSample (pad.sample);
    ASSERT_NE (written, nullptr);
    EXPECT_GT (written->buffer.getSample (0, 200), written->buffer.getSample (0, n / 2 - 200));
    // The section's peak sits just past the fade-in, at source sample 23867.
    EXPECT_NEAR (written->buffer.getSample (0, 1000), 0.891f * 22999.0f / 23867.0f, 1e-3);
    EXPECT_TRUE (rig.samplesFolder().getChildFile (name).existsAsFile()); // the old sample stays for undo

    // Refusals leave the pad as it was.
    rig.notices.clear();
    // A pad with an instrument has no sample to rewrite, so it is refused like an empty one.
    // Silence is refused because no gain can lift a peak of zero to -1 dB.
    studio.setInstrument (1, engineKick);
    studio.normalise (1);
    Audio silence;
    silence.buffer.setSize (2, 1000);
    silence.buffer.clear();
    rig.pad (2).sample = studio.saveSample (silence, "quiet");
    studio.normalise (2);
    EXPECT_EQ (rig.told.joinIntoString ("|"),
               juce::StringArray ({ "Load a sound on this pad first.", "This pad's sound is silent." }).joinIntoString ("|"));
    EXPECT_TRUE (rig.notices.isEmpty());
}

TEST (ShapingPads, InstrumentsTakeTheirNamesAndBusesByTheirRules)
{
    StudioRig rig;
    auto& studio = rig.start();
    struct Case
    {
        const char* what;
        std::function<void (Pad&)> before;
        int engine;
        const char* name;
        int bus;
    };
    // Two rules run through the table. An empty pad takes the engine's own bus, while one that
    // already has a sound keeps its bus. The name becomes the engine's unless the pad held an
    // instrument the user had renamed: "Wobble" survives, "Bass" turns into "FM".
    const std::vector<Case> cases{
        { "an empty pad made a kick", [] (Pad&) {}, engineKick, "Kick", 0 },
        { "an empty pad made a bass", [] (Pad&) {}, engineBass, "Bass", 1 },
        { "an empty pad made a bell", [] (Pad&) {}, engineBell, "Bell", 2 },
        { "a named sample pad on bus 3",
          [] (Pad& p)
          {
              p.sample = "s.wav";
              p.name = "Mine";
              p.bus = 3;
          },
          enginePoly, "Poly", 3 },
        { "a sample pad on bus 2 made a kick",
          [] (Pad& p)
          {
              p.sample = "s.wav";
              p.bus = 2;
          },
          engineKick, "Kick", 2 },
        { "a bass renamed by the user",
          [] (Pad& p)
          {
              p.instrument = Instrument{ engineBass, {} };
              p.name = "Wobble";
              p.bus = 1;
          },
          engineFm, "Wobble", 1 },
        { "a bass still named Bass",
          [] (Pad& p)
          {
              p.instrument = Instrument{ engineBass, {} };
              p.name = "Bass";
              p.bus = 1;
          },
          engineFm, "FM", 1 },
    };
    for (const auto& c : cases)
    {
        // A fresh pad for each case, since the previous one left an instrument here. Mode and gain
        // are then moved off their defaults to show that setInstrument resets them.
        rig.pad (4) = Pad{};
        c.before (rig.pad (4));
        rig.pad (4).mode = 2;
        rig.pad (4).gain = 0.2;
        studio.setInstrument (4, c.engine);
        const auto& pad = rig.pad (4);
        EXPECT_EQ (pad.name, c.name) << c.what;
        EXPECT_EQ (pad.bus, c.bus) << c.what;
        EXPECT_EQ (pad.mode, 0) << c.what;
        EXPECT_EQ (pad.gain, 0.8) << c.what;
        EXPECT_TRUE (pad.sample.isEmpty()) << c.what;
        ASSERT_TRUE (pad.instrument.has_value());
        EXPECT_EQ (pad.instrument->params, engineDefaults (c.engine)) << c.what;
        // The engine's slot is filled for an instrument too; a flag and the engine number tell it
        // apart from recorded audio.
        const auto* sample = studio.padEngine.samples[4].load();
        ASSERT_NE (sample, nullptr);
        EXPECT_TRUE (sample->instrument);
        EXPECT_EQ (sample->engine, c.engine);
    }
    studio.setInstrument (16, engineKick);

    // Limits are applied after the edit has run: gate 1 to 100, octaves 1 to 3, root 0 to 11. The
    // root is clamped and not wrapped, so 14 becomes 11 and not 2, and -2 becomes 0 and not 10.
    studio.editArp (5,
                    [] (arp::Settings& a)
                    {
                        a.gate = 0;
                        a.octaves = 5;
                        a.root = 14;
                        a.on = true;
                    });
    EXPECT_EQ (rig.pad (5).arp.gate, 1);
    EXPECT_EQ (rig.pad (5).arp.octaves, 3);
    EXPECT_EQ (rig.pad (5).arp.root, 11);
    studio.editArp (5,
                    [] (arp::Settings& a)
                    {
                        a.gate = 150;
                        a.root = -2;
                        a.octaves = 0;
                    });
    EXPECT_EQ (rig.pad (5).arp.gate, 100);
    EXPECT_EQ (rig.pad (5).arp.root, 0);
    EXPECT_EQ (rig.pad (5).arp.octaves, 1);
}

TEST (ShapingPads, KitPresetsReplaceTheFirstPadsAndKeepThePattern)
{
    StudioRig rig;
    auto& studio = rig.start();
    auto& bank = studio.kit.banks[0];
    // Marks every pad with a sample, a bus and a step, so that anything a preset touches shows up.
    for (int p = 0; p < 16; ++p)
    {
        rig.pad (p).sample = "keep.wav";
        rig.pad (p).bus = 3;
        bank.steps[(size_t) p][0] = 99;
    }
    const auto& styles = drumStyles();
    int trap = -1;
    for (int i = 0; i < (int) styles.size(); ++i)
        if (styles[(size_t) i].key == "trap")
            trap = i;
    // The checks below read styles[2] directly, so a reordered style list should stop the test
    // here.
    ASSERT_EQ (trap, 2);

    // Indices outside the list do nothing, not even mark the kit as changed.
    studio.loadKitPreset (8);
    studio.loadKitPreset (-1);
    EXPECT_FALSE (studio.dirty);
    EXPECT_EQ (rig.pad (0).sample, "keep.wav");

    studio.loadKitPreset (trap);
    for (int p = 0; p < 16; ++p)
    {
        // The trap kit has 13 voices: pads 0 to 12 become instruments on bus 0, and pads 13 to 15
        // keep their sample and bus. The steps survive on all sixteen.
        const bool replaced = p < 13;
        EXPECT_EQ (rig.pad (p).instrument.has_value(), replaced) << p;
        EXPECT_EQ (rig.pad (p).sample, replaced ? "" : "keep.wav") << p;
        EXPECT_EQ (rig.pad (p).bus, replaced ? 0 : 3) << p;
        EXPECT_EQ (bank.steps[(size_t) p][0], 99) << p;
    }
    EXPECT_EQ (rig.pad (12).name, styles[2].pads[12].name);
    EXPECT_EQ (rig.pad (0).choke, styles[2].pads[0].choke);

    studio.loadKitPreset (0);
    EXPECT_EQ (rig.pad (12).name, styles[2].pads[12].name); // the boom kit has twelve voices
    EXPECT_EQ (rig.pad (11).name, styles[0].pads[11].name);
}
