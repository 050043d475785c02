/*
 * Checks how a groove is edited, written and read. Clips go in through placeClip, which clamps
 * them and makes room on their track, while documents go from writeGroove to documentText and back
 * through a JSON parse to readGroove. The tests pin the default text, the limits on each value and
 * the rule that reading and rewriting gives the same bytes. The last test covers kits as well: it
 * damages valid documents at random and requires that one read and write brings them to a text
 * that no longer changes.
 */
#include "sampler/documents/GrooveDocument.h"
#include "sampler/documents/SamplerDocument.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tunelark::sampler;

namespace
{
    juce::File golden (const char* name)
    {
        return juce::File (TUNELARK_SOURCE_DIR).getChildFile ("tests/sampler/documents/golden").getChildFile (name);
    }

    // Parses with juce::JSON directly and ignores the result, so readGroove is handed whatever the
    // parse leaves behind.
    Groove parsedGroove (const char* json)
    {
        juce::var doc;
        juce::JSON::parse (json, doc);
        return readGroove (doc);
    }

    // The phrase "p" exists in none of the grooves these clips are placed in: placeClip doesn't
    // look it up, unlike readGroove, which drops such clips.
    Clip clip (int bar, int bars)
    {
        Clip c;
        c.phrase = "p";
        c.bar = bar;
        c.bars = bars;
        return c;
    }

    // Writes a track as "bar+bars" pairs in stored order, so "4+2 6+4" means a clip on bars 4 and
    // 5 and one on bars 6 to 9. Keeping the stored order lets the comparison catch unsorted clips
    // too.
    juce::String layout (const GrooveTrack& track)
    {
        juce::StringArray parts;
        for (const auto& c : track.clips)
            parts.add (juce::String (c.bar) + "+" + juce::String (c.bars));
        return parts.joinIntoString (" ");
    }
} // namespace

TEST (GrooveDocument, TheDefaultGrooveWritesItsGoldenBytes)
{
    const auto text = documentText (writeGroove (Groove()));
    // Written before the file is loaded, so a run with the variable set compares the text with the
    // file it has just made.
    if (juce::SystemStats::getEnvironmentVariable ("TUNELARK_WRITE_GOLDEN", {}).isNotEmpty())
        golden ("default-groove.json").replaceWithData (text.data(), text.size());
    juce::MemoryBlock expected;
    ASSERT_TRUE (golden ("default-groove.json").loadFileAsData (expected));
    EXPECT_EQ (text, expected.toString().toStdString());

    const auto path = golden ("default-groove.json").getFullPathName();
    juce::StringArray jq, python;
    jq.addArray ({ "jq", ".", path });
    python.addArray ({ "python3", "-c", "import json,sys; json.load(open(sys.argv[1], encoding='utf-8'))", path });
    for (const auto& command : { jq, python })
    {
        juce::String output;
        EXPECT_TRUE (testsupport::runProgram (command, &output)) << command[0] << ": " << output;
    }
}

TEST (GrooveDocument, PlacingClampsAndClearsRoom)
{
    struct Row
    {
        const char* what;
        std::vector<std::pair<int, int>> placed;
        const char* layout;
    };
    // A default groove has 16 bars, 0 to 15. Bar 40 is therefore held at 15, where only one bar is
    // left of the four, and a clip of 10 bars at 12 is cut to 4. A clip keeps no tail beyond a
    // newer one: 4+8 under 6+4 becomes 4+2, and bars 10 and 11 are left empty. One starting just
    // where the new clip ends, as 8+2 does after 4+4, stays whole.
    const std::vector<Row> rows = {
        { "past the end", { { 40, 4 } }, "15+1" },
        { "no length", { { 3, 0 } }, "3+1" },
        { "cut at the end", { { 12, 10 } }, "12+4" },
        { "shortens the clip it starts inside", { { 4, 8 }, { 6, 4 } }, "4+2 6+4" },
        { "removes the clips it starts under", { { 4, 2 }, { 6, 2 }, { 8, 2 }, { 4, 4 } }, "4+4 8+2" },
        { "sorted by bar", { { 9, 1 }, { 2, 1 }, { 5, 1 } }, "2+1 5+1 9+1" },
    };
    for (const auto& row : rows)
    {
        Groove g;
        for (const auto& [bar, bars] : row.placed)
            g.placeClip (0, clip (bar, bars));
        EXPECT_EQ (layout (g.tracks[0]), row.layout) << row.what;
    }

    Groove g;
    // One bar is 4 beats, and at least a quarter beat must remain audible. trimStart is held at
    // 3.75, which leaves no room for trimEnd, so that drops to 0, and the fade can't be longer
    // than the 0.25 that is left.
    auto c = clip (0, 1);
    c.trimStart = 10;
    c.trimEnd = 1;
    c.gainDb = -30;
    c.semitones = 30;
    c.cents = -80;
    c.fadeIn = 5;
    g.placeClip (0, c);
    const auto& placed = g.tracks[0].clips[0];
    EXPECT_EQ (placed.trimStart, 3.75);
    EXPECT_EQ (placed.trimEnd, 0);
    EXPECT_EQ (placed.gainDb, -24);
    EXPECT_EQ (placed.semitones, 24);
    EXPECT_EQ (placed.cents, -50);
    EXPECT_EQ (placed.fadeIn, 0.25);

    // Four bars are 16 beats, so a trimEnd of 12 fits at first. The clip placed at bar 2 cuts this
    // one to two bars, 8 beats, and the trim must shrink to 7.75 to leave its quarter beat.
    auto longClip = clip (0, 4);
    longClip.trimEnd = 12;
    g.placeClip (1, longClip);
    g.placeClip (1, clip (2, 1));
    EXPECT_EQ (g.tracks[1].clips[0].trimEnd, 7.75) << "clamped again for its new length";

    // Track numbers just below and just past the valid range, which must place nothing on track 2.
    g.placeClip (-1, clip (0, 1));
    g.placeClip ((int) g.tracks.size(), clip (0, 1));
    EXPECT_TRUE (g.tracks[2].clips.empty());
    // Track 1 now holds bars 0 and 1 in one clip and bar 2 in another. A bar inside a clip finds
    // it, while a free bar or a track that doesn't exist gives null.
    EXPECT_NE (g.clipAt (1, 1), nullptr);
    EXPECT_EQ (g.clipAt (1, 2)->bar, 2);
    EXPECT_EQ (g.clipAt (1, 3), nullptr);
    EXPECT_EQ (g.clipAt (9, 0), nullptr);
}

TEST (GrooveDocument, AFullGrooveReadsBackAndRewritesTheSameBytes)
{
    Groove g;
    g.bpm = 97.5;
    // Set before any clip is placed, because placeClip clamps to the groove's length: at the
    // default 16 bars the clip at bar 150 would end up at 15.
    g.bars = 200;
    g.masterVolume = 0.6;
    g.limiter = false;
    for (int i = 0; i < 3; ++i)
    {
        Phrase p;
        p.id = "id" + juce::String (i);
        // The name holds a four-byte UTF-8 character, to show that text outside ASCII survives the
        // round trip.
        p.name = juce::String::fromUTF8 ("Take \xf0\x9f\x8e\xa4 ") + juce::String (i);
        p.file = "take" + juce::String (i) + ".wav";
        p.bpm = 90 + i;
        p.bars = i == 2 ? 200 : 2; // a bounce as long as the groove
        p.gain = 1.5;
        if (i == 1)
            p.layers = { "a.wav", "b.wav" };
        g.phrases.push_back (p);
    }
    g.tracks.clear();
    // Eight plain tracks and then four recording ones, the most that readGroove keeps and in the
    // order it puts them. Any other mix would be reordered or cut on reading, and the texts would
    // differ.
    for (int i = 0; i < 12; ++i)
    {
        GrooveTrack t;
        t.name = "T" + juce::String (i);
        t.recording = i >= 8;
        t.input = i % 2;
        t.stereo = t.monitor = t.mute = t.solo = i % 3 == 0;
        t.volume = 0.5;
        t.pan = -0.25;
        g.tracks.push_back (t);
    }
    auto c = clip (150, 20);
    c.phrase = "id2";
    c.trimStart = 1.5;
    c.trimEnd = 2;
    c.offset = 300;
    c.gainDb = -3;
    c.fadeIn = 4;
    c.fadeOut = 2;
    c.reverse = true;
    c.semitones = -7;
    c.cents = 12;
    g.placeClip (0, c);
    auto d = clip (1, 1);
    // The id must be that of a phrase in the groove, or reading would drop the clip and the second
    // text would lack it.
    d.phrase = "id1";
    g.placeClip (9, d);

    const auto text = documentText (writeGroove (g));
    juce::var parsed;
    ASSERT_TRUE (parseDocument (text, parsed));
    const auto read = readGroove (parsed);
    // Comparing texts covers every field that is written, without naming each one.
    EXPECT_EQ (documentText (writeGroove (read)), text);
    EXPECT_EQ (read.phrases[2].bars, 200) << "a long bounce keeps its length";
    ASSERT_EQ (read.tracks[0].clips.size(), 1u);
    EXPECT_EQ (read.tracks[0].clips[0].bar + read.tracks[0].clips[0].bars, 170) << "its clip doesn't stop at bar 64";
}

TEST (GrooveDocument, ReadingTakesAnythingAndKeepsTheInvariants)
{
    struct Row
    {
        const char* what;
        const char* json;
        std::function<void (const Groove&)> check;
    };
    // Null and a missing number differ: null counts as 0 and is then raised to the lowest allowed
    // value, so bpm becomes 40, while a number too large to hold counts as absent and leaves the
    // default of 120.
    const std::vector<Row> rows = {
        { "an array gives the default groove", "[1]", [] (const Groove& g) { EXPECT_EQ (g.tracks.size(), 4u); EXPECT_EQ (g.bars, 16); } },
        { "ranges", "{\"bars\": 300, \"bpm\": 20, \"masterVolume\": 2}",
          [] (const Groove& g) { EXPECT_EQ (g.bars, 256); EXPECT_EQ (g.bpm, 40); EXPECT_EQ (g.masterVolume, 1); } },
        { "null bpm reads as 0", "{\"bpm\": null, \"bars\": 0}", [] (const Groove& g) { EXPECT_EQ (g.bpm, 40); EXPECT_EQ (g.bars, 1); } },
        { "an empty track list keeps the default tracks", "{\"tracks\": []}", [] (const Groove& g) { EXPECT_EQ (g.tracks.size(), 4u); } },
        { "one track", "{\"tracks\": [{}]}", [] (const Groove& g) { EXPECT_EQ (g.tracks.size(), 1u); } },
        { "plain tracks first, each kind in file order",
          "{\"tracks\": [{\"name\": \"r1\", \"recording\": true}, {\"name\": \"p1\"}, {\"name\": \"r2\", \"recording\": true}, {\"name\": \"p2\"}]}",
          [] (const Groove& g) {
              // The two kinds are separated without sorting inside either: r1, p1, r2, p2 becomes
              // p1, p2, r1, r2.
              ASSERT_EQ (g.tracks.size(), 4u);
              EXPECT_EQ (g.tracks[0].name, "p1"); EXPECT_EQ (g.tracks[1].name, "p2");
              EXPECT_EQ (g.tracks[2].name, "r1"); EXPECT_EQ (g.tracks[3].name, "r2");
          } },
        { "ten plain and six recording tracks give eight and four",
          "{\"tracks\": [{},{},{},{},{},{},{},{},{},{},{\"recording\":1},{\"recording\":1},{\"recording\":1},{\"recording\":1},{\"recording\":1},{\"recording\":1}]}",
          [] (const Groove& g) { EXPECT_EQ (g.tracks.size(), 12u); EXPECT_TRUE (g.tracks[8].recording); EXPECT_FALSE (g.tracks[7].recording); } },
        { "phrase ranges and file names",
          "{\"phrases\": [{\"id\": \"a\", \"bars\": 300, \"gain\": 5, \"file\": \"../../x.wav\", \"layers\": [\"ok.wav\", \"/etc/passwd\", \"..\"]}]}",
          [] (const Groove& g) {
              // A file name that leads out of the folder is emptied and its phrase stays, but in
              // the layers such an entry is removed altogether.
              ASSERT_EQ (g.phrases.size(), 1u);
              EXPECT_EQ (g.phrases[0].bars, 256); EXPECT_EQ (g.phrases[0].gain, 2); EXPECT_EQ (g.phrases[0].file, "");
              EXPECT_EQ (g.phrases[0].layers, std::vector<juce::String> { "ok.wav" });
          } },
        { "clips need a phrase of the file, letter case counting",
          "{\"phrases\": [{\"id\": \"a\", \"bars\": 2}], \"tracks\": [{\"clips\": [{\"phrase\": \"A\"}, {\"phrase\": \"b\"}, {\"phrase\": \"a\", \"bar\": 40, \"offset\": 100}]}]}",
          [] (const Groove& g) {
              // Only the third clip matches a phrase id exactly. Its bar 40 is held at 15, the
              // last of 16, and its offset at 7.75, a quarter beat before the end of the two-bar
              // phrase.
              ASSERT_EQ (g.tracks[0].clips.size(), 1u);
              EXPECT_EQ (g.tracks[0].clips[0].bar, 15); EXPECT_EQ (g.tracks[0].clips[0].offset, 7.75);
          } },
        { "input text", "{\"tracks\": [{\"input\": \"INPUT\"}, {\"input\": \"input\"}]}",
          [] (const Groove& g) { EXPECT_EQ (g.tracks[0].input, 0); EXPECT_EQ (g.tracks[1].input, 1); } },
        { "numbers too large are missing", "{\"bpm\": 1e999}", [] (const Groove& g) { EXPECT_EQ (g.bpm, 120); } },
    };
    for (const auto& row : rows)
    {
        // Names the row in any failure, since the checks run inside lambdas shared by one loop.
        SCOPED_TRACE (row.what);
        row.check (parsedGroove (row.json));
    }
}

#include "sampler/documents/KitDocument.h"

// Damaged copies of real documents: what is read, written and read again
// gives the same text, so a save never drifts from what was loaded.
TEST (SamplerDocuments, MangledDocumentsSettleAfterOneRead)
{
    // Both sources set optional parts such as an instrument, a duck, a saved scene and layers, so
    // that the damage can hit those as well.
    Kit kit;
    kit.banks[0].steps[2][3] = 90;
    kit.banks[0].pads[1].instrument = Instrument{ 2, {} };
    kit.buses[1].duck.fromKind = 1;
    kit.scenes[0].saved = true;
    Groove groove;
    groove.phrases.push_back ({ "a", "A", "a.wav", 100, 2, 1.0, { "x.wav" } });
    groove.placeClip (0, { "a", 2, 3, 1, 1, 2, -3, 1, 1, true, 3, 4 });
    const std::string sources[] = { documentText (writeKit (kit)), documentText (writeGroove (groove)) };

    // The fixed seed gives the same damage on each run, so a failure can be repeated.
    juce::Random random (99);
    int parsedCount = 0;
    for (int round = 0; round < 2000; ++round)
    {
        const auto isKit = round % 2 == 0;
        // A fresh copy each round, so damage doesn't pile up from one round to the next.
        auto bytes = sources[isKit ? 0 : 1];
        for (int edits = 1 + random.nextInt (3); edits > 0; --edits)
        {
            const auto at = (size_t) random.nextInt ((int) bytes.size());
            // Half of the edits on average use characters that matter in JSON, which gives a
            // damaged copy a better chance of still parsing; the others can be any byte. The -1
            // leaves out the string's closing zero.
            const char pieces[] = "0123456789-.e\"{}[],:ntf ";
            bytes[at] = random.nextBool() ? pieces[random.nextInt ((int) sizeof (pieces) - 1)] : (char) random.nextInt (256);
        }
        juce::var parsed;
        if (!parseDocument (bytes, parsed))
            continue;
        ++parsedCount;
        // The first text may differ from the damaged bytes, as values are clamped or dropped, so
        // it is compared with the second text and not with the source.
        const auto once = isKit ? documentText (writeKit (readKit (parsed))) : documentText (writeGroove (readGroove (parsed)));
        juce::var again;
        ASSERT_TRUE (parseDocument (once, again)) << bytes;
        const auto twice = isKit ? documentText (writeKit (readKit (again))) : documentText (writeGroove (readGroove (again)));
        ASSERT_EQ (twice, once) << bytes;
    }
    // Copies that don't parse are skipped, so without this count the test could pass having
    // checked almost nothing.
    EXPECT_GT (parsedCount, 200);
}
