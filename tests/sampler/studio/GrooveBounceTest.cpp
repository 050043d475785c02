// Rendering the groove offline and bouncing it into phrases.

#include "GrooveStudioRig.h"

using namespace groovetest;
using tunelark::sampler::Clip;
using tunelark::sampler::GrooveTrack;
using Options = tunelark::sampler::GrooveArranger::Options;

namespace
{
class GrooveBounce : public StudioTest
{
protected:
    // Lanes named by the letters, "R" a recording lane, none with clips.
    void lanes (const juce::String& names)
    {
        studio->groove.tracks.clear();
        for (auto c : names)
        {
            GrooveTrack t;
            t.name = juce::String::charToString (c);
            t.recording = c == 'R';
            studio->groove.tracks.push_back (t);
        }
    }

    void clipOn (int lane, const juce::String& phrase, int bar, int bars)
    {
        Clip clip;
        clip.phrase = phrase;
        clip.bar = bar;
        clip.bars = bars;
        studio->groove.placeClip (lane, clip);
    }

    juce::StringArray laneNames()
    {
        juce::StringArray names;
        for (const auto& t : studio->groove.tracks)
            names.add (t.name);
        return names;
    }

    static juce::String soxi (const juce::String& option, const juce::File& file)
    {
        juce::String out;
        EXPECT_TRUE (testsupport::runProgram ({ "soxi", option, file.getFullPathName() }, &out));
        return out.trim();
    }
};

float middle (const juce::AudioBuffer<float>& audio, int at)
{
    return audio.getNumSamples() > at ? audio.getSample (0, at) : -99.0f;
}
} // namespace

TEST_F (GrooveBounce, ARenderIsOnePassOfTheLoop)
{
    studio->grooveEngine.prepareToPlay (512, 48000);
    const auto audio = studio->renderGroove ({}, true);
    EXPECT_EQ (audio.getNumChannels(), 2);
    EXPECT_EQ (audio.getNumSamples(), 1536000); // 16 bars at 120 BPM
}

TEST_F (GrooveBounce, LaneRendersIgnoreTheMixAndMasterOffIgnoresTheMaster)
{
    auto& s = *studio;
    s.groove.bars = 2;
    addPhrase ("aaaaaaaaaaaa", 2, 0.5f);
    clipOn (1, "aaaaaaaaaaaa", 0, 2);
    s.groove.masterVolume = 0.2;
    s.groove.tracks[1].volume = 0.3;
    const int at = 44100;

    s.groove.tracks[1].mute = true;
    Options lane;
    lane.track = 1;
    lane.unity = true;
    EXPECT_NEAR (middle (s.renderGroove (lane, false), at), 0.5f, 1e-3f);
    EXPECT_NEAR (middle (s.renderGroove ({}, true), at), 0.0f, 1e-6f); // the mix honours the mute

    s.groove.tracks[1].mute = false;
    EXPECT_NEAR (middle (s.renderGroove ({}, false), at), 0.15f, 1e-3f);
    EXPECT_NEAR (middle (s.renderGroove ({}, true), at), 0.03f, 1e-3f);

    s.groove.tracks[0].solo = true; // another lane soloed
    EXPECT_NEAR (middle (s.renderGroove ({}, false), at), 0.0f, 1e-6f);
}

TEST_F (GrooveBounce, DestinationsLanesAndRefusals)
{
    auto& s = *studio;
    addPhrase ("bbbbbbbbbbbb", 2);

    // Nothing to bounce, for the mix and for a lane.
    s.bounce (-1, -1);
    s.bounce (0, -1);
    s.bounce (7, -1); // out of range: not a word
    EXPECT_EQ (messages, juce::StringArray ({ "Nothing is playing in the groove to bounce.", "This track has nothing on it to bounce." }));
    messages.clear();

    // Lanes A, B, R with B armed: the new lane goes before R, B stays armed, A is muted.
    lanes ("ABR");
    clipOn (0, "bbbbbbbbbbbb", 0, 2);
    s.armedTrack = 1;
    s.bounce (0, -1);
    EXPECT_EQ (laneNames(), juce::StringArray ({ "A", "B", "A bounce", "R" }));
    EXPECT_EQ (s.armedTrack, 1);
    EXPECT_TRUE (s.groove.tracks[0].mute);
    ASSERT_EQ (s.groove.tracks[2].clips.size(), 1u);
    EXPECT_EQ (s.groove.tracks[2].clips[0].phrase, s.selectedPhrase);
    EXPECT_EQ (s.groove.phrases.back().name, "A bounce");
    EXPECT_EQ (s.groove.phrases.back().bars, 16);
    EXPECT_EQ (s.groove.tracks[2].volume, 1.0);

    // A lane made before R moves R's selection and a take on R along with R.
    lanes ("ABR");
    clipOn (0, "bbbbbbbbbbbb", 0, 2);
    clipOn (2, "bbbbbbbbbbbb", 4, 2);
    s.armedTrack = 2;
    s.selectedClipTrack = 2;
    s.selectedClipBar = 4;
    s.takeContext.track = 2;
    s.grooveEngine.takeSlot.owned = std::make_unique<tunelark::sampler::GrooveTake>();
    s.bounce (0, -1);
    s.grooveEngine.takeSlot.owned.reset();
    EXPECT_EQ (laneNames(), juce::StringArray ({ "A", "B", "A bounce", "R" }));
    EXPECT_EQ (s.armedTrack, 3);
    EXPECT_EQ (s.selectedClipTrack, 3);
    EXPECT_EQ (s.takeContext.track, 3);
    EXPECT_NE (s.groove.clipAt (s.selectedClipTrack, s.selectedClipBar), nullptr);

    // Eight playing lanes and two recording ones: no new lane, an existing one is fine.
    lanes ("ABCDEFGHRR");
    clipOn (0, "bbbbbbbbbbbb", 0, 2);
    clipOn (3, "bbbbbbbbbbbb", 4, 2);
    s.bounce (0, -1);
    EXPECT_EQ (messages, juce::StringArray ({ "All eight lanes are in use: pick a lane to bounce onto." }));
    // The mix onto lane 2: its clips replaced by the bounce from bar 0, every other lane with clips muted.
    clipOn (2, "bbbbbbbbbbbb", 8, 2);
    s.bounce (-1, 2);
    EXPECT_EQ (s.groove.tracks.size(), 10u);
    ASSERT_EQ (s.groove.tracks[2].clips.size(), 1u);
    EXPECT_EQ (s.groove.tracks[2].clips[0].bar, 0);
    EXPECT_EQ (s.groove.phrases.back().name, "Mix bounce");
    EXPECT_FALSE (s.groove.tracks[2].mute);
    EXPECT_TRUE (s.groove.tracks[0].mute);
    EXPECT_TRUE (s.groove.tracks[3].mute);
    EXPECT_FALSE (s.groove.tracks[1].mute);

    // The phrase list only: listed and selected, no lane touched, no rebuild.
    const auto* live = s.grooveEngine.current.load();
    const auto before = s.groove.tracks.size();
    s.bounce (-1, -2);
    EXPECT_EQ (s.groove.tracks.size(), before);
    EXPECT_EQ (s.groove.phrases.back().id, s.selectedPhrase);
    EXPECT_EQ (s.grooveEngine.current.load(), live);

    // Undo takes the bounce out of the groove; its file stays.
    const auto file = s.groove.phrases.back().file;
    s.undoGroove();
    EXPECT_NE (s.groove.phrases.back().file, file);
    EXPECT_TRUE (phrasesFolder().getChildFile (file).existsAsFile());
}

TEST_F (GrooveBounce, TheBouncedFileIsA24BitWavOfTheWholeLoop)
{
    if (!testsupport::haveProgram ("soxi"))
        GTEST_SKIP() << "soxi isn't installed";
    auto& s = *studio;
    s.grooveEngine.prepareToPlay (512, 48000);
    s.groove.bars = 4;
    addPhrase ("cccccccccccc", 4, 0.25f);
    clipOn (0, "cccccccccccc", 0, 4);
    s.bounce (0, -2);
    const auto file = phrasesFolder().getChildFile (s.groove.phrases.back().file);
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (file.getFileName().startsWith ("Track 1 bounce "));
    EXPECT_EQ (soxi ("-r", file), "48000");
    EXPECT_EQ (soxi ("-b", file), "24");
    EXPECT_EQ (soxi ("-s", file), "384000");

    juce::String stats;
    ASSERT_TRUE (testsupport::runProgram ({ "sox", file.getFullPathName(), "-n", "stats" }, &stats));
    // A lane bounce is the clip as it is: 0.25, about -12 dBFS.
    EXPECT_TRUE (stats.contains ("Pk lev dB     -12.04")) << stats;
}

TEST_F (GrooveBounce, ALongMixBounceIsHeardWholeAlsoAfterARestart)
{
    // 128 bars at 40 BPM: 768 s, longer than any import; at a low rate to stay small.
    const double rate = 2000;
    makeStudio (rate);
    auto& s = *studio;
    s.groove.bpm = 40;
    s.groove.bars = 128;
    s.groove.masterVolume = 1;
    s.groove.limiter = false;
    s.groove.tracks[0].volume = 1;
    addPhrase ("dddddddddddd", 2, 0.5f);
    clipOn (0, "dddddddddddd", 126, 2);
    s.bounce (-1, -1);
    ASSERT_TRUE (messages.isEmpty()) << messages.joinIntoString ("\n");
    EXPECT_EQ (s.groove.phrases.back().bars, 128);
    ASSERT_TRUE (s.saveNow());

    makeStudio (rate);
    auto& again = *studio;
    ASSERT_EQ (again.groove.tracks.size(), 5u);
    EXPECT_TRUE (again.groove.tracks[0].mute);
    EXPECT_TRUE (again.missingPhrases.empty());
    const auto heard = again.renderGroove ({}, true);
    const int bar = (int) (6.0 * rate);
    EXPECT_NEAR (middle (heard, 127 * bar), 0.5f, 1e-3f);
    EXPECT_NEAR (middle (heard, 125 * bar), 0.0f, 1e-4f);
}

TEST_F (GrooveBounce, FailuresLeaveTheGrooveAsItWas)
{
    auto& s = *studio;
    addPhrase ("eeeeeeeeeeee", 2);
    clipOn (0, "eeeeeeeeeeee", 0, 2);
    const auto phrases = s.groove.phrases.size();

    // The phrases folder can't hold files.
    const auto folder = phrasesFolder();
    ASSERT_TRUE (folder.deleteRecursively());
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));
    s.bounce (0, -1);
    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].startsWith ("Couldn't save the bounce: ")) << messages[0];
    EXPECT_EQ (s.groove.phrases.size(), phrases);
    EXPECT_EQ (s.groove.tracks.size(), 4u);
    EXPECT_TRUE (s.grooveUndo.empty());
    messages.clear();

    // A loop too long for any buffer.
    s.grooveEngine.sampleRate = 4.0e6; // as the render reads it
    s.groove.bpm = 40;
    s.groove.bars = 256;
    s.groove.tracks[0].clips.clear();
    s.groove.tracks[1].clips.push_back ({ "missing", 0, 1 });
    s.bounce (-1, -1);
    EXPECT_EQ (messages, juce::StringArray ({ "Couldn't render the groove: not enough memory." }));
    EXPECT_EQ (s.groove.phrases.size(), phrases);
}

// A newline in a phrase's name would split its line of the phrases' trash
// list: no control character reaches the file name.
TEST_F (GrooveBounce, PhraseFileNamesHoldNoControlCharacters)
{
    const auto file = studio->storePhraseAudio (level (10, 0.1f), "Take\nTwo\r\tthree\x7f", 44100);
    ASSERT_TRUE (file.isNotEmpty());
    EXPECT_TRUE (file.startsWith ("TakeTwothree ")) << file;
    for (auto p = file.getCharPointer(); !p.isEmpty(); ++p)
        EXPECT_GE ((int) *p, 0x20) << file;
}

TEST_F (GrooveBounce, PhraseFileNamesComeFromTheDisplayName)
{
    auto& s = *studio;
    const juce::String name = "  Take: " + juce::String::repeatedString ("x", 52);
    const auto file = s.storePhraseAudio (level (10, 0.1f), name, 44100);
    ASSERT_TRUE (file.isNotEmpty());
    const auto readable = juce::File::createLegalFileName (name).substring (0, 40).trim();
    EXPECT_FALSE (readable.containsChar (':'));
    EXPECT_EQ (file.upToLastOccurrenceOf (" ", false, false), readable);
    EXPECT_TRUE (file.fromLastOccurrenceOf (" ", false, false).matchesWildcard ("????????????.wav", false));
    EXPECT_TRUE (file.fromLastOccurrenceOf (" ", false, false).dropLastCharacters (4).containsOnly ("0123456789abcdef"));
    EXPECT_EQ (s.phraseCache.count (file), 1u);
    EXPECT_EQ (SamplerStudio::newPhraseId().length(), 12);
}
