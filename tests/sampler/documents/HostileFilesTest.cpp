/*
 * Feeds awkward bytes to the kit, groove and chain readers and checks what each makes of them.
 * Each row of the table is written to disk three times under different names, read with
 * readDocument and passed to the matching reader, and the results are gathered in one Outcome for
 * the row's check. Rows marked as damaged must have their file moved away from its name and leave
 * default records. At the end of each row, the kit is written and read once more to show that its
 * text has settled.
 */
#include "sampler/documents/GrooveDocument.h"
#include "sampler/documents/KitDocument.h"
#include "sampler/documents/SamplerDocument.h"
#include "sampler/documents/StoredChains.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tunelark::sampler;

namespace
{
    // The random name keeps runs at the same time apart. The destructor removes the folder even
    // when an ASSERT leaves the test early.
    struct ScopedFolder
    {
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("hostile-files-" + juce::Uuid().toString());
        ScopedFolder() { folder.createDirectory(); }
        ~ScopedFolder() { folder.deleteRecursively(); }
    };

    // Joins count copies with commas and no trailing one, ready to stand between brackets: "{}"
    // three times gives "{},{},{}".
    std::string repeated (const std::string& item, int count)
    {
        std::string text;
        text.reserve (item.size() * (size_t) count + 2);
        for (int i = 0; i < count; ++i)
            text += (i > 0 ? "," : "") + item;
        return text;
    }

    // Holds what all three readers made of the same bytes. One row can carry banks, tracks and
    // chains together, as each reader picks out the keys it knows.
    struct Outcome
    {
        bool damaged;
        Kit kit;
        Groove groove;
        std::vector<StoredChain> chains;
    };
} // namespace

// Files as someone else might hand them over, read as kit.json, groove.json
// and chains.json: each is either set aside as damaged or read into records
// that are whole and in range.
TEST (SamplerDocuments, HostileFilesAreSetAsideOrReadWithoutHarm)
{
    const std::string badNames = R"("../../x.wav", "/etc/passwd", "..", "ok.wav")";
    struct Row
    {
        const char* what;
        std::string bytes;
        bool damaged;
        std::function<void (const Outcome&)> check;
    };
    const std::vector<Row> rows = {
        { "null", "null", true, {} },
        { "100000 brackets", std::string (100000, '['), true, {} },
        { "a 25-digit integer is held in range", R"({"bpm": 1234567890123456789012345, "swing": 0.25})", false,
          [] (const Outcome& o) {
              // The number is far above the range, so bpm stops at its maximum of 250, and the
              // value next to it is read as usual.
              EXPECT_EQ (o.kit.bpm, 250);
              EXPECT_EQ (o.kit.swing, 0.25);
          } },
        { "a zero character costs only itself",
          R"({"bpm": 99, "banks": [{"pads": [{"name": "Ki\u0000ck"}]}], "tracks": [{"name": "\u0000"}], "chains": [{"name": "Dub\u0000"}]})",
          false,
          [] (const Outcome& o) {
              EXPECT_EQ (o.kit.bpm, 99);
              // Only the zero character is taken out and the text after it is kept. A name made of
              // nothing else becomes empty.
              EXPECT_EQ (o.kit.banks[0].pads[0].name, "Kick");
              EXPECT_EQ (o.groove.tracks[0].name, "");
              ASSERT_EQ (o.chains.size(), 1u);
              EXPECT_EQ (o.chains[0].name, "Dub");
          } },
        { "names of two megabytes are cut where they are read",
          R"({"banks": [{"pads": [{"name": ")" + std::string (2 << 20, 'x') + R"("}]}], "phrases": [{"id": "p", "name": ")"
              + std::string (2 << 20, 'y') + R"("}], "tracks": [{"name": ")" + std::string (2 << 20, 'z') + R"("}]})",
          false,
          [] (const Outcome& o) {
              // Each name is 2097152 characters long in the file and must come out at exactly
              // maxNameLength.
              EXPECT_EQ (o.kit.banks[0].pads[0].name, juce::String::repeatedString ("x", maxNameLength));
              ASSERT_EQ (o.groove.phrases.size(), 1u);
              EXPECT_EQ (o.groove.phrases[0].name.length(), maxNameLength);
              EXPECT_EQ (o.groove.tracks[0].name.length(), maxNameLength);
          } },
        { "1e999 is a missing number", R"({"bpm": 1e999, "chains": [{"name": "Dub", "chain": [{"amount": 1e999}]}]})", false,
          [] (const Outcome& o) {
              // The number counts as absent, so each field keeps its default: 120 for bpm and 0.5
              // for the amount.
              EXPECT_EQ (o.kit.bpm, 120);
              EXPECT_EQ (o.groove.bpm, 120);
              ASSERT_EQ (o.chains.size(), 1u);
              EXPECT_EQ (o.chains[0].chain[0].amount, 0.5);
          } },
        { "\"nan\" is text that reads as 0", R"({"bpm": "nan", "swing": "-inf", "chains": [{"name": "Dub", "chain": [{"mix": "nan"}]}]})", false,
          [] (const Outcome& o) {
              // Text counts as 0 and is then clamped, so bpm ends at its minimum of 40 and not at
              // its default of 120, while swing and mix can stay at 0.
              EXPECT_EQ (o.kit.bpm, 40);
              EXPECT_EQ (o.kit.swing, 0);
              EXPECT_EQ (o.groove.bpm, 40);
              EXPECT_EQ (o.chains[0].chain[0].mix, 0);
          } },
        { "a million banks, tracks and chains",
          R"({"banks": [)" + repeated ("{}", 1000000) + R"(], "tracks": [)" + repeated ("{}", 1000000) + R"(], "chains": [)"
              + repeated (R"({"name": "c"})", 1000000) + "]}",
          false,
          [] (const Outcome& o) {
              // Banks stop at 26 and plain tracks at 8, but stored chains have no limit on their
              // number, and chains with the same name are all kept.
              EXPECT_EQ (o.kit.banks.size(), 26u);
              EXPECT_EQ (o.groove.tracks.size(), 8u);
              EXPECT_EQ (o.chains.size(), 1000000u);
          } },
        // Clips look their phrase up: a scan per clip would take the lists' product in time here.
        { "many phrases and clips that find none of them",
          R"({"phrases": [)" + repeated (R"({"id": "p"})", 200000) + R"(], "tracks": [{"clips": [)" + repeated (R"({"phrase": "q"})", 200000)
              + R"(]}, {"clips": [{"phrase": "p", "bar": 3}]}]})",
          false,
          [] (const Outcome& o) {
              // Phrases that share an id are all kept. The clips asking for "q" are dropped, while
              // the one asking for "p" still finds its phrase.
              EXPECT_EQ (o.groove.phrases.size(), 200000u);
              EXPECT_TRUE (o.groove.tracks[0].clips.empty());
              ASSERT_EQ (o.groove.tracks[1].clips.size(), 1u);
              EXPECT_EQ (o.groove.tracks[1].clips[0].bar, 3);
          } },
        { "bytes that aren't UTF-8",
          "{\"banks\": [{\"pads\": [{\"name\": \"caf\xe9\xff\"}]}], \"tracks\": [{\"name\": \"\xc3\x28\"}], "
          "\"chains\": [{\"name\": \"\x80\"}]}",
          false,
          [] (const Outcome& o) {
              // A byte that is no part of valid UTF-8 becomes the character with that number, so
              // e9 is expected as c3 a9. In the track name, c3 lacks its second byte and is
              // converted alone, leaving the bracket after it as it was.
              EXPECT_EQ (o.kit.banks[0].pads[0].name, juce::String::fromUTF8 ("caf\xc3\xa9\xc3\xbf"));
              EXPECT_EQ (o.groove.tracks[0].name, juce::String::fromUTF8 ("\xc3\x83("));
              ASSERT_EQ (o.chains.size(), 1u);
              EXPECT_EQ (o.chains[0].name, juce::String::fromUTF8 ("\xc2\x80"));
          } },
        { "names that would leave their folder",
          R"({"banks": [{"pads": [{"sample": "../../x.wav"}, {"sample": "/etc/passwd"}, {"sample": ".."}, {"sample": "ok.wav"}]}],
              "phrases": [{"id": "a", "file": "../../x.wav", "layers": [)" + badNames + R"(]}, {"id": "b", "file": "/etc/passwd"},
                          {"id": "c", "file": ".."}, {"id": "d", "file": "ok.wav"}]})",
          false,
          [] (const Outcome& o) {
              const auto& pads = o.kit.banks[0].pads;
              // A refused sample name leaves an empty string and the pad keeps its place, so
              // ok.wav is still on the fourth pad.
              EXPECT_EQ (pads[0].sample, "");
              EXPECT_EQ (pads[1].sample, "");
              EXPECT_EQ (pads[2].sample, "");
              EXPECT_EQ (pads[3].sample, "ok.wav");
              ASSERT_EQ (o.groove.phrases.size(), 4u);
              EXPECT_EQ (o.groove.phrases[0].file, "");
              // The layers list shrinks instead: its three refused names leave no empty entries.
              EXPECT_EQ (o.groove.phrases[0].layers, std::vector<juce::String> ({ "ok.wav" }));
              EXPECT_EQ (o.groove.phrases[1].file, "");
              EXPECT_EQ (o.groove.phrases[2].file, "");
              EXPECT_EQ (o.groove.phrases[3].file, "ok.wav");
          } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        ScopedFolder dir;
        Outcome outcome{ false, {}, {}, {} };
        bool damaged[3] = {};
        // Counts along with the names and picks the reader for each file, so the order of the list
        // matters.
        int n = 0;
        for (const char* name : { "kit.json", "groove.json", "chains.json" })
        {
            const auto file = dir.folder.getChildFile (name);
            ASSERT_TRUE (file.replaceWithData (row.bytes.data(), row.bytes.size()));
            const auto read = readDocument (file, "the file");
            if (n == 0)
                outcome.kit = readKit (read.value);
            else if (n == 1)
                outcome.groove = readGroove (read.value);
            else
                outcome.chains = readStoredChains (read.value);
            damaged[n] = read.damaged;
            // A damaged file must be gone from its own name after reading, while one that was read
            // has to stay where it is.
            EXPECT_EQ (file.existsAsFile(), !row.damaged) << name;
            ++n;
        }
        for (bool d : damaged)
            EXPECT_EQ (d, row.damaged);
        outcome.damaged = row.damaged;
        // Damaged rows have no check function, and calling an empty std::function throws, so they
        // are handled here: the readers must turn what a damaged file yields into plain defaults.
        if (row.damaged)
        {
            EXPECT_EQ (documentText (writeKit (outcome.kit)), documentText (writeKit (Kit())));
            EXPECT_EQ (documentText (writeGroove (outcome.groove)), documentText (writeGroove (Groove())));
            EXPECT_TRUE (outcome.chains.empty());
        }
        else
            row.check (outcome);

        // Whatever was read writes a document that reads back to the same text.
        const auto text = documentText (writeKit (outcome.kit));
        // Runs for damaged rows as well, where the kit is the default one.
        juce::var again;
        ASSERT_TRUE (parseDocument (text, again));
        EXPECT_EQ (documentText (writeKit (readKit (again))), text);
    }
}
