// Takes, layers, the phrase trash, relinking, and finished takes and captures.

#include "GrooveStudioRig.h"
#include "support/AudioFixtures.h"

#include <csignal>
#include <sys/resource.h>

using namespace groovetest;
using tunelark::sampler::Clip;
using tunelark::sampler::GrooveTake;
using tunelark::sampler::Phrase;

namespace
{
// Puts finished takes and captures in front of the studio without an audio device, and checks the
// phrases, clips, layers, pads and messages that come out. For a take, armTake() builds the state
// the audio thread would leave and watchGrooveTake() finishes it; for a capture, process() fills
// it and watchPendingCapture() stores it. Phrase audio is read back through the studio's cache,
// and the names of discarded files through trash.txt. Steps within a test share the same groove,
// kit and take context, so their order matters.
class GrooveTakes : public StudioTest
{
protected:
    // A trash file that doesn't exist loads as empty text and gives no lines. Text that is there
    // must end in CR LF, or the test calling this fails.
    juce::StringArray trashLines()
    {
        const auto text = phrasesFolder().getChildFile ("trash.txt").loadFileAsString();
        EXPECT_TRUE (text.isEmpty() || text.endsWith ("\r\n"));
        juce::StringArray lines;
        // Splits at either character, so each CR LF also yields an empty token, which is removed
        // next.
        lines.addTokens (text, "\r\n", {});
        lines.removeEmptyStrings();
        return lines;
    }

    // Reads the left channel, from the cache if the file is in it. Missing or too short audio
    // gives -99, far from any level used here, so the comparison fails without reading past the
    // buffer.
    float sampleOf (const juce::String& file, int at)
    {
        const auto* audio = studio->loadPhraseAudio (file);
        return audio != nullptr && audio->buffer.getNumSamples() > at ? audio->buffer.getSample (0, at) : -99.0f;
    }

    // Gives -1 if the file can't be loaded. The audio read here is what later sampleOf() calls
    // see, so calling this first makes them check the file as written.
    int lengthOf (const juce::String& file)
    {
        studio->phraseCache.erase (file); // read what is on disk
        const auto* audio = studio->loadPhraseAudio (file);
        return audio != nullptr ? audio->buffer.getNumSamples() : -1;
    }

    // A take armed on the engine as the audio thread leaves it: recorded up to `recorded`.
    void armTake (int passes, int passSamples, std::int64_t loopLength, std::int64_t recorded, float value = 0.5f)
    {
        auto take = std::make_unique<GrooveTake>();
        take->start = 1000;
        take->passLength = loopLength;
        take->passSamples = passSamples;
        take->passes = passes;
        // The whole buffer holds the value, even beyond `recorded`, so only stopAt and progress
        // tell how much of it counts.
        take->buffer = level (passes * passSamples, value);
        // Progress has reached the stop, so the next watchGrooveTake() finds the take finished.
        // With 28800 recorded, both are 29800.
        take->stopAt = take->start + recorded;
        take->progress = take->start + recorded;
        // The raw pointer has to be read before the move on the next line, which leaves `take`
        // null. Both members then refer to the same take, and `owned` keeps it alive.
        studio->grooveEngine.takeSlot.active = take.get();
        studio->grooveEngine.takeSlot.owned = std::move (take);
        studio->grooveEngine.playing = true;
    }
};
} // namespace

TEST_F (GrooveTakes, LayersAreNumberedMixedAndTheirOldMixesTrashed)
{
    auto& s = *studio;
    const double rate = 44100;
    auto take = s.makeTakePhrase ("Bass", 120, 1, rate, level (1000, 0.1f), 3);
    EXPECT_EQ (take.name, "Bass take 3");
    EXPECT_EQ (take.id.length(), 12);
    ASSERT_EQ (take.layers, std::vector<juce::String> ({ take.file }));
    const auto first = take.file;

    // Two passes, one longer than the phrase, one shorter.
    ASSERT_TRUE (s.addLayer (take, { level (1500, 0.2f), level (500, 0.3f) }));
    ASSERT_EQ (take.layers.size(), 3u);
    EXPECT_EQ (take.layers[0], first);
    EXPECT_TRUE (take.layers[1].startsWith ("Bass take 3 layer 2 "));
    EXPECT_TRUE (take.layers[2].startsWith ("Bass take 3 layer 3 "));
    EXPECT_TRUE (take.file.startsWith ("Bass take 3 ") && take.file != first);
    EXPECT_EQ (lengthOf (take.layers[1]), 1500); // written whole
    EXPECT_EQ (lengthOf (take.file), 1000);      // the mix keeps the first layer's length
    // At sample 100 all three layers sound: 0.1 + 0.2 + 0.3 = 0.6. At 800 the 500-sample pass has
    // ended, which leaves 0.1 + 0.2 = 0.3.
    EXPECT_NEAR (sampleOf (take.file, 100), 0.6f, 1e-4f);
    EXPECT_NEAR (sampleOf (take.file, 800), 0.3f, 1e-4f);
    EXPECT_TRUE (trashLines().isEmpty()); // the first recording is a layer, never trashed

    const auto mix = take.file;
    ASSERT_TRUE (s.addLayer (take, { level (1000, 0.1f) }));
    EXPECT_TRUE (take.layers[3].startsWith ("Bass take 3 layer 4 "));
    // The replaced mix is in no layer list, so nothing needs it once the new mix is written.
    EXPECT_EQ (trashLines(), juce::StringArray (mix));

    // A bounce (no layers): its file becomes layer 1's partner.
    Phrase bounced;
    bounced.name = "Mix bounce";
    bounced.file = s.storePhraseAudio (level (1000, 0.2f), bounced.name, rate);
    const auto b = bounced.file;
    ASSERT_TRUE (s.addLayer (bounced, { level (1000, 0.1f) }));
    ASSERT_EQ (bounced.layers.size(), 2u);
    EXPECT_EQ (bounced.layers[0], b);
    // The number in the name is one more than the layers listed before the call. The bounce had
    // none, so this is layer 1 although its own file comes first in the list; the take above had
    // one, so its first addition was layer 2.
    EXPECT_TRUE (bounced.layers[1].startsWith ("Mix bounce layer 1 "));

    // A phrase whose audio is gone can't be layered, and stays as it was.
    Phrase gone = bounced;
    // Only the copy's file is changed, so `bounced` still holds the layer list that the failed
    // call must leave alone.
    gone.file = "gone.wav";
    EXPECT_FALSE (s.addLayer (gone, { level (10, 0.1f) }));
    EXPECT_EQ (gone.layers, bounced.layers);
}

TEST_F (GrooveTakes, TheLastLayerComesOffUntilOneIsLeft)
{
    auto& s = *studio;
    auto take = s.makeTakePhrase ("Vox", 120, 1, 44100, level (1000, 0.1f), 1);
    // The levels 0.1, 0.2 and 0.4 give a different sum for each set of layers, so a mix shows
    // which layers are in it.
    ASSERT_TRUE (s.addLayer (take, { level (1000, 0.2f), level (1000, 0.4f) }));
    s.groove.phrases.push_back (take);
    s.groove.tracks[2].clips.push_back ({ take.id, 0, 1 });
    // Copied, because the undos below shorten the phrase's own list and the removed names are
    // still needed for the trash checks.
    const auto layers = take.layers;

    s.undoLayer (2, 5); // no clip covers bar 5
    s.undoLayer (9, 0);
    // A call that finds no layer to remove must not leave an undo step that would do nothing.
    EXPECT_TRUE (s.grooveUndo.empty());

    // [F, L2, L3]: a new mix of F and L2; the old mix and L3 are trashed.
    const auto oldMix = take.file;
    s.undoLayer (2, 0);
    // Refers into the phrases vector and so follows both undos. The push_back further down may
    // move the elements, so `p` isn't used after it.
    const auto& p = s.groove.phrases.back();
    EXPECT_EQ (p.layers, std::vector<juce::String> (layers.begin(), layers.end() - 1));
    EXPECT_NEAR (sampleOf (p.file, 10), 0.3f, 1e-4f);
    EXPECT_EQ (trashLines(), juce::StringArray (oldMix, layers[2]));
    EXPECT_EQ (s.grooveUndo.size(), 1u);

    // [F, L2]: F plays again, nothing written.
    const auto secondMix = p.file;
    s.undoLayer (2, 0);
    EXPECT_EQ (p.file, layers[0]);
    // The mix goes to the trash before the layer that was taken off, the same order as in the
    // first undo.
    EXPECT_EQ (trashLines(), juce::StringArray (oldMix, layers[2], secondMix, layers[1]));

    // One layer left: nothing more to take off.
    s.undoLayer (2, 0);
    EXPECT_EQ (s.grooveUndo.size(), 2u);

    // A layer file gone: told, nothing changed.
    auto other = s.makeTakePhrase ("Vox", 120, 1, 44100, level (1000, 0.1f), 2);
    ASSERT_TRUE (s.addLayer (other, { level (1000, 0.2f), level (1000, 0.4f) }));
    s.groove.phrases.push_back (other);
    s.groove.tracks[3].clips.push_back ({ other.id, 0, 1 });
    // Without this the layer could still come from the cache, and deleting its file would go
    // unnoticed.
    s.trashPhraseFile (other.layers[1]); // forgets its cached audio
    ASSERT_TRUE (phrasesFolder().getChildFile (other.layers[1]).deleteFile());
    s.undoLayer (3, 0);
    EXPECT_EQ (messages, juce::StringArray ("A layer's file is missing: " + other.layers[1]));
    EXPECT_EQ (s.groove.phrases.back().layers.size(), 3u);
    EXPECT_EQ (s.grooveUndo.size(), 2u);
}

TEST_F (GrooveTakes, TheTrashGetsOneCrLfLinePerName)
{
    auto& s = *studio;
    // An empty name must not even create the trash file.
    s.trashPhraseFile ({});
    EXPECT_FALSE (phrasesFolder().getChildFile ("trash.txt").exists());
    // Planted so that the count at the end shows the entry being dropped along with the file.
    s.phraseCache["a b.wav"] = {};
    s.trashPhraseFile ("a b.wav");
    s.trashPhraseFile ("c.wav");
    EXPECT_EQ (phrasesFolder().getChildFile ("trash.txt").loadFileAsString(), "a b.wav\r\nc.wav\r\n");
    EXPECT_EQ (s.phraseCache.count ("a b.wav"), 0u);
}

TEST_F (GrooveTakes, ImportsKeepTenMinutesAndReadOnlyAudio)
{
    auto& s = *studio;
    testsupport::TempFolder temp;
    // The low rate keeps the long file small: 15 minutes are 900000 samples, of which the first
    // import keeps 600 * 1000 = 600000.
    const double rate = 1000;
    const auto longFile = temp.file ("long.wav");
    ASSERT_TRUE (testsupport::writeWav (longFile, level ((int) (15 * 60 * rate), 0.25f), rate));

    Phrase phrase;
    phrase.id = "abcdefabcdef";
    // The phrase's file is the name to write inside the phrases folder; the second argument of
    // importPhrase() is the recording to read.
    phrase.file = "relinked.wav";
    ASSERT_TRUE (s.importPhrase (phrase, longFile));
    EXPECT_EQ (s.phraseCache.at ("relinked.wav").buffer.getNumSamples(), (int) (600 * rate));
    EXPECT_TRUE (phrasesFolder().getChildFile ("relinked.wav").existsAsFile());

    const auto text = temp.file ("notes.wav");
    // The name ends in .wav but the content isn't audio, so the refusal has to come from reading
    // the file, and no target may be left behind.
    ASSERT_TRUE (text.replaceWithText ("not audio at all"));
    phrase.file = "from text.wav";
    EXPECT_FALSE (s.importPhrase (phrase, text));
    EXPECT_FALSE (phrasesFolder().getChildFile ("from text.wav").exists());

    // A file name read from groove.json never leads out of the phrases folder.
    for (const auto* name : { "../escaped.wav", "sub/inner.wav", "", ".." })
    {
        phrase.file = name;
        // The same recording was imported without trouble above, so only the name can be the
        // reason for the refusal.
        EXPECT_FALSE (s.importPhrase (phrase, longFile)) << name;
    }
    EXPECT_FALSE (phrasesFolder().getParentDirectory().getChildFile ("escaped.wav").exists());
}

TEST_F (GrooveTakes, RecordOptionsGoToTheSettings)
{
    studio->setGrooveRecordOptions ({ true, true, false, 8 });
    auto& settings = state->settings();
    EXPECT_TRUE (settings.getBoolValue ("groove.rec.now"));
    EXPECT_TRUE (settings.getBoolValue ("groove.rec.loop"));
    // The default of true makes a missing key fail here, so the option must really have been
    // written as false.
    EXPECT_FALSE (settings.getBoolValue ("groove.rec.overdub", true));
    EXPECT_EQ (settings.getIntValue ("groove.rec.loopBars"), 8);
}

//==============================================================================

TEST_F (GrooveTakes, FinishedTakesKeepWhatWasRecorded)
{
    // At 48000 Hz and 120 BPM a bar is 96000 samples, the unit behind the numbers in the table.
    const double rate = 48000;
    studio->grooveEngine.prepareToPlay (512, rate);
    auto& s = *studio;

    struct Case
    {
        const char* what;
        int passes, passSamples, recorded, offset;
        bool loop;
        int phrases, bars, length;
    };
    // In the first case 144000 samples are one and a half passes, and the half is dropped. In the
    // second, 28800 samples still make a phrase of a whole bar. In the third, 4000 + 100000 =
    // 104000 passes the end of bar one, so the phrase grows to two bars, 192000 samples. In the
    // last, each pass becomes a phrase but only the later one gets the clip.
    const Case cases[]{
        { "a loop stopped after 1.5 passes keeps the full one", 2, 96000, 144000, 0, true, 1, 1, 96000 },
        { "a single pass stopped after 0.6 s", 1, 96000, 28800, 0, false, 1, 1, 96000 },
        { "100000 samples at offset 4000", 1, 100000, 100000, 4000, false, 1, 2, 192000 },
        { "two full passes without looping layers", 2, 96000, 192000, 0, false, 2, 1, 96000 },
    };
    for (const auto& c : cases)
    {
        // Phrases and clips left by the case before would upset the counts, and the take numbers
        // checked after the loop.
        s.groove.phrases.clear();
        s.groove.tracks[0].clips.clear();
        s.takeContext = {};
        s.takeContext.track = 0;
        s.takeContext.offset = c.offset;
        s.takeContext.loop = c.loop;
        armTake (c.passes, c.passSamples, c.passSamples, c.recorded);
        s.watchGrooveTake();
        EXPECT_FALSE (s.grooveTakeExists()) << c.what;
        ASSERT_EQ ((int) s.groove.phrases.size(), c.phrases) << c.what;
        const auto& p = s.groove.phrases.back();
        EXPECT_EQ (p.bars, c.bars) << c.what;
        EXPECT_EQ (lengthOf (p.file), c.length) << c.what;
        ASSERT_EQ (s.groove.tracks[0].clips.size(), 1u) << c.what;
        EXPECT_EQ (s.groove.tracks[0].clips[0].phrase, p.id) << c.what;
        EXPECT_EQ (s.selectedPhrase, p.id) << c.what;
        // Faded in and out: the first and last copied samples are silent.
        const int copied = std::min (c.length - c.offset, c.recorded < c.passSamples ? c.recorded : c.passSamples);
        EXPECT_EQ (sampleOf (p.file, c.offset), 0.0f) << c.what;
        EXPECT_EQ (sampleOf (p.file, c.offset + copied - 1), 0.0f) << c.what;
        EXPECT_NEAR (sampleOf (p.file, c.offset + copied / 2), 0.5f, 1e-4f) << c.what;
    }
    // These are the phrases of the last case, the only one that leaves two.
    EXPECT_EQ (s.groove.phrases[0].name, "Track 1 take 1");
    EXPECT_EQ (s.groove.phrases[1].name, "Track 1 take 2");
    EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("\n");

    // Too short to keep.
    armTake (1, 96000, 96000, 2000);
    s.watchGrooveTake();
    EXPECT_EQ (messages, juce::StringArray ({ "Nothing was recorded: the take was too short." }));
}

TEST_F (GrooveTakes, TheTakeEndsWhenTheGrooveStopsAndSoxiReadsItsFile)
{
    const double rate = 48000;
    studio->grooveEngine.prepareToPlay (512, rate);
    auto& s = *studio;
    s.takeContext.track = 1;
    armTake (1, 96000, 96000, 0);
    auto* take = s.grooveEngine.takeSlot.owned.get();
    // Undoes the finished state set by armTake(): with no stop in reach and half of the pass
    // recorded, the take has to count as running while the groove plays.
    take->stopAt = std::numeric_limits<std::int64_t>::max();
    take->progress = take->start + 48000;
    s.watchGrooveTake();
    EXPECT_TRUE (s.grooveTakeExists()); // still recording

    // Stopped half way: the take ends at the engine's clock.
    state->engine.sampleCounter = take->start + 48000;
    s.grooveEngine.playing = false;
    s.watchGrooveTake();
    ASSERT_FALSE (s.grooveTakeExists());
    ASSERT_EQ (s.groove.phrases.size(), 1u);
    const auto file = phrasesFolder().getChildFile (s.groove.phrases[0].file);
    // Checked this late so that the assertions above, which don't need the program, still run
    // where it isn't installed.
    if (!testsupport::haveProgram ("soxi"))
        GTEST_SKIP() << "soxi isn't installed";
    juce::String out;
    ASSERT_TRUE (testsupport::runProgram ({ "soxi", "-r", file.getFullPathName() }, &out));
    EXPECT_EQ (out.trim(), "48000");
    ASSERT_TRUE (testsupport::runProgram ({ "soxi", "-s", file.getFullPathName() }, &out));
    // Half a bar was recorded, yet the file holds the full bar of 96000 samples.
    EXPECT_EQ (out.trim(), "96000");
}

TEST_F (GrooveTakes, OverdubsLayerOnlyOntoAPhraseStartingAtTheTakesBar)
{
    const double rate = 48000;
    studio->grooveEngine.prepareToPlay (512, rate);
    auto& s = *studio;
    const auto base = addPhrase ("aaaaaaaaaaaa", 2, 0.25f);
    auto slow = addPhrase ("bbbbbbbbbbbb", 2, 0.25f);
    // Changes only the phrase in the groove. The clip below needs nothing but the id from the
    // local copy.
    s.groove.phrases.back().bpm = 100;
    s.groove.tracks[0].clips.push_back ({ base.id, 0, 2 });
    s.groove.tracks[1].clips.push_back ({ slow.id, 0, 2 });
    // Fits the phrases as they are before the overdub, so that the render at the end would show an
    // old fit still in use.
    s.rebuildArrangement();

    struct Case
    {
        const char* what;
        int track, bar;
        bool layered;
    };
    const Case cases[]{
        { "inside a clip, not at its start", 0, 1, false },
        { "at the start of a phrase of another tempo", 1, 0, false },
        { "at the start of a fitting phrase", 0, 0, true },
    };
    for (const auto& c : cases)
    {
        const auto phrases = s.groove.phrases.size();
        s.takeContext = {};
        s.takeContext.track = c.track;
        s.takeContext.bar = c.bar;
        s.takeContext.overdub = true;
        armTake (1, 96000, 96000, 96000);
        s.watchGrooveTake();
        // A layered pass changes an existing phrase and adds none; a pass that can't be layered
        // becomes a phrase of its own.
        EXPECT_EQ (s.groove.phrases.size(), phrases + (c.layered ? 0 : 1)) << c.what;
    }
    const auto& layered = s.groove.phrases[0];
    ASSERT_EQ (layered.layers.size(), 2u);
    EXPECT_EQ (layered.layers[0], "aaaaaaaaaaaa.wav");
    EXPECT_EQ (lengthOf (layered.file), 192000); // the pass grown to the phrase's 2 bars
    // The pass covers samples 0 to 95999. At 48000 it adds 0.5 to the phrase's 0.25, while at
    // 150000 the phrase sounds alone.
    EXPECT_NEAR (sampleOf (layered.file, 48000), 0.75f, 1e-4f);
    EXPECT_NEAR (sampleOf (layered.file, 150000), 0.25f, 1e-4f);
    EXPECT_EQ (s.groove.tracks[0].clips[0].bars, 2);

    // The next pass of the loop plays the new mix, not the phrase fitted before.
    tunelark::sampler::GrooveArranger::Options lane;
    lane.track = 0;
    lane.unity = true;
    const auto heard = s.renderGroove (lane, false);
    EXPECT_NEAR (heard.getSample (0, 48000), 0.75f, 1e-3f);
}

TEST_F (GrooveTakes, ATakeThatCantBeWrittenLeavesTheGrooveAsItWas)
{
    const double rate = 48000;
    studio->grooveEngine.prepareToPlay (512, rate);
    auto& s = *studio;
    s.takeContext.track = 0;
    armTake (1, 100000, 100000, 100000);

    // The files may grow to 64 kB only: the WAV of 96000 stereo samples can't be written.
    std::signal (SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);
    s.watchGrooveTake();
    // Restored before the first assertion, because a failing ASSERT returns from the test and
    // would leave the limit on the tests that follow.
    setrlimit (RLIMIT_FSIZE, &before);

    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].startsWith ("Couldn't save the take: ")) << messages[0];
    EXPECT_TRUE (s.groove.phrases.empty());
    EXPECT_TRUE (s.groove.tracks[0].clips.empty());
    EXPECT_TRUE (s.grooveUndo.empty());
    // The take is let go even though it wasn't saved, so later ticks don't try it again and repeat
    // the message.
    EXPECT_FALSE (s.grooveTakeExists());
}

//==============================================================================

TEST_F (GrooveTakes, FinishedCapturesBecomePadsOrPhrases)
{
    auto& s = *studio;
    // Fills a capture in one block that begins exactly at its armed start. The capture must be
    // armed, since `current` is dereferenced.
    const auto feed = [] (TimedCapture& capture, int samples)
    {
        auto block = level (samples, 0.5f);
        capture.process (block, capture.current->start);
    };

    // Never armed: cleared on the next tick.
    s.pendingCapture = { 0, 0, 0, 3, 1, 120, juce::String ("Sampled 1 bar") };
    s.watchPendingCapture();
    EXPECT_FALSE (s.pendingCapture.label.has_value());

    // From the microphone onto pad 5.
    ASSERT_TRUE (s.captureB.arm (0, 4410));
    s.pendingCapture = { 3, 0, 0, 5, 1, 126, juce::String ("Sampled 1 bar") };
    EXPECT_EQ (s.recordingStatus(), juce::String::fromUTF8 ("Waiting for the next bar to record MIC 1\xe2\x80\xa6"));
    s.watchPendingCapture(); // not full yet: waits
    EXPECT_TRUE (s.pendingCapture.label.has_value());
    feed (s.captureB, 4410);
    s.watchPendingCapture();
    const auto& pad = s.kit.banks[0].pads[5];
    EXPECT_EQ (pad.name, "Sampled 1 bar");
    EXPECT_TRUE (pad.sample.isNotEmpty());
    EXPECT_TRUE (pad.sync && pad.sampled);
    EXPECT_EQ (pad.sourceBpm, 126.0);
    // The sample also has to reach the pad engine, not just the kit, or the pad would stay silent.
    EXPECT_NE (s.padEngine.samples[5].load(), nullptr);

    // Resampling pads none of which is sampled: the new pad isn't either.
    s.kit.banks[0].pads[5].sampled = false;
    // Puts pad 5 into the pattern, so that resampling has a pad to judge by; its `sampled` mark
    // was just cleared.
    s.kit.banks[0].steps[5][0] = 100;
    s.resample (7, 1);
    EXPECT_EQ (s.pendingCapture.label.value_or (""), "Resampled 1 bar");
    // resample() works out the length itself, so the capture is asked how much audio fills it.
    feed (s.padEngine.capture, s.padEngine.capture.length());
    s.watchPendingCapture();
    EXPECT_EQ (s.kit.banks[0].pads[7].name, "Resampled 1 bar");
    EXPECT_FALSE (s.kit.banks[0].pads[7].sampled);

    // Into the groove: a phrase without a clip.
    ASSERT_TRUE (s.grooveEngine.capture.arm (0, 100));
    s.pendingCapture = { 2, 1, 0, 0, 2, 120, juce::String ("Groove 2 bars") };
    feed (s.grooveEngine.capture, 100);
    s.watchPendingCapture();
    ASSERT_EQ (s.groove.phrases.size(), 1u);
    EXPECT_EQ (s.groove.phrases[0].bars, 2);
    EXPECT_EQ (s.selectedPhrase, s.groove.phrases[0].id);
    EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("\n");

    // A sample that can't be written: the pad stays as it was.
    const auto samples = tunelark::appDataFolder().getChildFile ("Sampler").getChildFile ("Samples");
    ASSERT_TRUE (samples.deleteRecursively());
    // A plain file where the folder should be makes every write below it fail.
    ASSERT_TRUE (samples.replaceWithText ("not a folder"));
    const auto before = s.kit.banks[0].pads[5].sample;
    ASSERT_TRUE (s.captureA.arm (0, 100));
    s.pendingCapture = { 0, 0, 0, 5, 1, 120, juce::String ("Sampled 1 bar") };
    feed (s.captureA, 100);
    s.watchPendingCapture();
    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].startsWith ("Couldn't save the sampled audio: ")) << messages[0];
    EXPECT_EQ (s.kit.banks[0].pads[5].sample, before);

    // A groove phrase that can't be written: no phrase.
    ASSERT_TRUE (phrasesFolder().deleteRecursively());
    ASSERT_TRUE (phrasesFolder().replaceWithText ("not a folder"));
    ASSERT_TRUE (s.grooveEngine.capture.arm (0, 100));
    s.pendingCapture = { 2, 1, 0, 0, 2, 120, juce::String ("Groove 2 bars") };
    feed (s.grooveEngine.capture, 100);
    s.watchPendingCapture();
    ASSERT_EQ (messages.size(), 2);
    EXPECT_TRUE (messages[1].startsWith ("Couldn't save the captured phrase: ")) << messages[1];
    // The one phrase is the capture stored earlier in this test; the failed one added nothing.
    EXPECT_EQ (s.groove.phrases.size(), 1u);
}

TEST_F (GrooveTakes, ResamplingStartsOnABarOfThePattern)
{
    auto& s = *studio;
    s.resample (0, 8);
    EXPECT_EQ (s.pendingCapture.label.value_or (""), "Resampled 8 bars");
    const auto stoppedStart = s.padEngine.capture.current->start;
    // With the pattern stopped there is no bar to wait for, so the start is just 512 samples ahead
    // of the clock.
    EXPECT_EQ (stoppedStart, (std::int64_t) s.state.engine.sampleCounter.load() + 512);

    // Running with swing, 5.3 steps past the origin: the next multiple of 16.
    s.kit.swing = 0.3;
    // A sixteenth note in device samples: at 120 BPM and 44100 Hz, 0.125 s or 5512.5 samples.
    const double step = 60.0 / s.kit.bpm * 0.25 * s.padEngine.deviceRate.load();
    s.padEngine.playing = true;
    const auto clock = (std::int64_t) s.state.engine.sampleCounter.load();
    s.padEngine.patternStart = clock - (std::int64_t) (5.3 * step);
    s.resample (0, 1);
    // The clock is 5.3 steps into the pattern, so the next bar is step 16, 10.7 steps ahead. The
    // expected value has no swing term: swing must not move the bar line.
    EXPECT_EQ (s.padEngine.capture.current->start, s.padEngine.patternStart.load() + std::llround (16 * step));
    s.padEngine.playing = false;

    // Half filled.
    ASSERT_TRUE (s.padEngine.capture.arm (0, 100));
    // 50 of the 100 armed samples, fed from the armed start of 0, give the 50% below. The label
    // set by resample() is still pending, so there is a status to show.
    auto half = level (50, 0.1f);
    s.padEngine.capture.process (half, 0);
    EXPECT_EQ (s.recordingStatus(), "Recording the pads 50%");

    // No pending capture: no status.
    s.pendingCapture.label.reset();
    // The capture is still half full, so it is the missing label alone that empties the status.
    EXPECT_TRUE (s.recordingStatus().isEmpty());
}
