/*
 * Checks the export of stems for SP samplers from the pure plan up to the dialog. The SpPlan tests
 * build tracks and options in memory and compare the planned files, ranges, byte counts and
 * read-me text, so the tracks they name need not exist on disk. The fixture tests run exportTo on
 * its own thread against a temporary card folder, pump messages until a result box appears, and
 * then measure the written WAVs with soxi and ffprobe. Model numbers run through all of it as
 * plain indexes: 0 is the SP-404MK2, 1 the SP-404SX / SP-404A and 2 the SP-808.
 */
#include "interop/SpExport.h"

#include "interop/ExportTestSupport.h"
#include "library/DataFolder.h"
#include "support/AudioFixtures.h"
#include "support/StemServiceProbe.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/fsuid.h>
#include <unistd.h>

using namespace testsupport;
using exporttest::filesBelow;
using exporttest::findBox;
using exporttest::run;
using exporttest::saveSnapshot;
using exporttest::textOf;
using tunelark::StemKind;

namespace
{
// The path is made up from the id and is only compared, never opened. The default of 60 seconds is
// what the byte counts in the plan tests are worked out from, so changing it breaks them.
tunelark::Track trackOf (const juce::String& id, const juce::String& artist, const juce::String& title, double duration = 60)
{
    tunelark::Track track;
    track.id = id;
    track.artist = artist;
    track.title = title;
    track.duration = duration;
    track.path = "/music/" + id + ".wav";
    return track;
}

// Ids count from 0 and titles from 1, so T0 is "Song 1". Expectations below mix the two: a source
// path uses T0 where the file name says Song 1.
std::vector<tunelark::Track> tracksOf (int count)
{
    std::vector<tunelark::Track> tracks;
    for (int i = 0; i < count; ++i)
        tracks.push_back (trackOf ("T" + juce::String (i), "Artist", "Song " + juce::String (i + 1)));
    return tracks;
}

// Stands in for the lookup of stems on disk and ignores the id, so each track in a plan has the
// same number of stems. With the full track added, a count of 4 gives five files a track.
SpExport::StemsOf stemsOfCount (int count)
{
    return [count] (const juce::String&) { return tunelark::stemKindsFor (count); };
}

// Zero bars asks for whole tracks, and fromBar then has no effect on the range. Bars are counted
// from 1.
SpExport::Options optionsFor (int model, bool full = true, double bars = 0, double fromBar = 1)
{
    SpExport::Options options;
    options.dest = juce::File ("/media/dj/CARD");
    options.model = model;
    options.full = full;
    options.bars = bars;
    options.fromBar = fromBar;
    return options;
}

// Banks count from 0 and pads from 1, so bank 1 with pad 3 reads "B-3". A negative bank marks a
// file without a pad and reads "-".
juce::String padOf (const SpExport::PlannedFile& file)
{
    return file.bank < 0 ? juce::String ("-") : juce::String::charToString ((juce::juce_wchar) ('A' + file.bank)) + "-" + juce::String (file.pad);
}

juce::StringArray padsOf (const SpExport::Plan& plan)
{
    juce::StringArray pads;
    for (const auto& file : plan.files)
        pads.add (padOf (file));
    return pads;
}
} // namespace

// Three tracks of five files give 15, laid over banks of 12 pads with no gaps. A track may
// therefore straddle two banks here: the third has files 11 to 15, on A-11, A-12 and B-1 to B-3.
// The MK2 plan below follows another rule.
TEST (SpPlan, TheSx404GetsNumberedFilesInPadOrder)
{
    const auto plan = SpExport::planExport (tracksOf (3), optionsFor (1), stemsOfCount (4));
    ASSERT_EQ (plan.files.size(), 15u);
    juce::StringArray expected;
    for (int i = 1; i <= 12; ++i)
        expected.add ("A-" + juce::String (i));
    for (int i = 1; i <= 3; ++i)
        expected.add ("B-" + juce::String (i));
    EXPECT_EQ (padsOf (plan), expected);
    for (size_t i = 0; i < plan.files.size(); ++i)
    {
        // All files share one folder, so only the number in front of the name carries the pad
        // order. Padding it to three digits keeps 010 behind 009 when names are sorted as text.
        EXPECT_EQ (plan.files[i].folder, "ROLAND/IMPORT");
        EXPECT_TRUE (plan.files[i].fileName.startsWith (juce::String ((int) i + 1).paddedLeft ('0', 3) + " ")) << plan.files[i].fileName;
    }
    // Files of a track run stems first and the full track last, so with four stems index 0 is the
    // vocals and index 4 the full track. The sources list lines up with the files by index.
    EXPECT_EQ (plan.files[0].fileName, "001 Vocals Song 1.wav");
    EXPECT_EQ (plan.files[4].fileName, "005 Full Song 1.wav");
    EXPECT_EQ (plan.files[4].padName, "Full");
    EXPECT_EQ (plan.sources[4].file, juce::File ("/music/T0.wav"));
    EXPECT_EQ (plan.sources[0].file, tunelark::stemFileFor ("T0", StemKind::vocals));
    EXPECT_EQ (plan.sources[0].label, "Song 1 [Vocals]");
    // 60 s at 44100 Hz is 2646000 frames; two channels of two bytes make 10584000 bytes, and 1024
    // more give 10585024 for each of the 15 files.
    EXPECT_EQ (plan.sources[4].label, "Song 1");
    // 16-bit stereo at 44100 Hz for 60 s, and 1024 a file.
    EXPECT_EQ (plan.bytesNeeded, 15 * (2 * 2646000 * 2 + 1024));

    // The unit's file limit: 77 files pass, 126 don't.
    EXPECT_EQ (SpExport::exportProblem (SpExport::planExport (tracksOf (11), optionsFor (1), stemsOfCount (6)), optionsFor (1), 0), "");
    // Six stems and the full track make seven files, so 11 tracks give 77 and 18 give 126, over
    // the limit of 120. The last argument is the free space in bytes; with 0 no shortage is
    // reported, although the plan needs room.
    EXPECT_EQ (SpExport::exportProblem (SpExport::planExport (tracksOf (18), optionsFor (1), stemsOfCount (6)), optionsFor (1), 0),
               "The SP-404SX / SP-404A imports at most 120 files at once, and this export makes 126. Export fewer tracks, or leave out the "
               "full track.");
    // One track of five files needs 5 * 10585024 = 52925120 bytes, about 0.053 billion, which the
    // message shows as 0.1 GB. The 1000 bytes passed as free space show as 0.0 GB.
    auto small = optionsFor (1);
    small.dest = juce::File ("/tmp");
    EXPECT_EQ (SpExport::exportProblem (SpExport::planExport (tracksOf (1), small, stemsOfCount (4)), small, 1000),
               "Not enough room on /tmp: the export needs about 0.1 GB and 0.0 GB is free.");
}

TEST (SpPlan, TheMk2KeepsATracksFilesInOneBank)
{
    // Five files a track: A-1..A-5, A-6..A-10, A-11..A-15, then B-1 as A-16 can't hold five.
    auto plan = SpExport::planExport (tracksOf (4), optionsFor (0), stemsOfCount (4));
    const auto pads = padsOf (plan);
    // Indexes 0, 5, 10 and 15 are the first files of the four tracks. Index 14 is on A-15 and
    // index 15 on B-1, so A-16 stays empty rather than taking the first file of a track that would
    // be split.
    EXPECT_EQ (pads[0] + " " + pads[4] + " " + pads[5] + " " + pads[10] + " " + pads[14] + " " + pads[15] + " " + pads[19],
               "A-1 A-5 A-6 A-11 A-15 B-1 B-5");
    EXPECT_EQ (plan.files[5].folder, "IMPORT/Artist - Song 2");
    EXPECT_EQ (plan.files[5].fileName, "1 Vocals Song 2.wav") << "numbered within its track";

    // A seven-file track from A-10 fits (A-10..A-16); from A-11 it moves to B-1.
    const auto kinds = [] (int n) { return std::vector<StemKind> ((size_t) n, StemKind::other); };
    // The two cases sit on either side of the bank's edge. With 9 files before it the second track
    // ends exactly on pad 16; with 10 it would need a pad 17.
    for (const auto& [before, first] : { std::pair{ 9, "A-10" }, std::pair{ 10, "B-1" } })
    {
        // The init-capture copies the structured binding, which a C++17 lambda can't capture by
        // name. The kinds returned are all the same one, as only their number matters for the
        // pads.
        const SpExport::StemsOf stems = [&, before = before] (const juce::String& id) { return kinds (id == "T0" ? before : 7); };
        // The full track is left out so that the number of kinds is the number of files; with it
        // the tracks would take one pad more each and both edges would shift.
        plan = SpExport::planExport (tracksOf (2), optionsFor (0, false), stems);
        EXPECT_EQ (padOf (plan.files[(size_t) before]), first);
    }

    // Past ten banks of sixteen the files get no pad, and the export still goes.
    plan = SpExport::planExport (tracksOf (34), optionsFor (0), stemsOfCount (4));
    // Thirty tracks of five fill the ten banks, A to J, with 150 files at indexes 0 to 149. The
    // last four tracks, indexes 150 to 169, are planned without a pad.
    EXPECT_EQ (padOf (plan.files[149]), "J-15") << "three tracks of five to a bank";
    EXPECT_EQ (padOf (plan.files[150]), "-");
    // Running out of pads is not a problem that stops the export, unlike the file limit of the
    // SP-404SX. The user learns of it from the read-me's last line instead.
    EXPECT_EQ (SpExport::exportProblem (plan, optionsFor (0), 0), "");
    EXPECT_TRUE (SpExport::readmeText (plan, optionsFor (0))
                     .endsWith ("\nMore files than one project's 10 banks hold: those without a pad go in another project.\n"));
}

TEST (SpPlan, NamesFoldersAndTheSameNameRule)
{
    // The list covers both ways of having no artist, an empty one and "Unknown artist", then three
    // tracks whose names differ only in case or not at all. The last entry is track C once more,
    // with the same id.
    std::vector<tunelark::Track> tracks{ trackOf ("A", "Unknown artist", "Intro: Part #1"), trackOf ("B", "", "A, very; long title indeed"),
                                         trackOf ("C", "DJ", "Same"), trackOf ("D", "dj", "SAME"), trackOf ("C", "DJ", "Same") };
    const auto plan808 = SpExport::planExport (tracks, optionsFor (2), stemsOfCount (4));
    const auto mk2 = SpExport::planExport (tracks, optionsFor (0), stemsOfCount (4));
    EXPECT_EQ (plan808.files[0].trackName, "Intro: Part #1") << "the title alone";
    // The colon turns into a dash in the folder while the # stays. The track's name keeps its
    // original spelling, as it is shown to people and isn't used as a path.
    EXPECT_EQ (plan808.files[0].folder, "Brindlemix for SP-808/Intro- Part #1");
    EXPECT_EQ (plan808.files[0].fileName, "1 Vocals.wav");
    EXPECT_EQ (plan808.files[4].fileName, "5 Full.wav");
    EXPECT_EQ (plan808.files[0].bank, -1) << "the SP-808 takes no pads";
    EXPECT_EQ (mk2.files[5].folder, "IMPORT/A- very- long title indeed");
    // The cut at 23 characters falls just after the space behind "long", and that space is then
    // dropped, so 22 are left: 9 for "1 Vocals " and 13 for "A- very- long".
    EXPECT_EQ (mk2.files[5].fileName, "1 Vocals A- very- long.wav") << "23 characters before the ending";

    // Tracks whose cleaned names FAT takes for one get folders of their own.
    for (const auto* plan : { &mk2, &plan808 })
    {
        // Both plans have five files a track, so indexes 10, 15 and 20 open the third, fourth and
        // fifth track. Each folder keeps its own capitals; the comparison alone ignores case, and
        // the number goes up with each further clash.
        const auto root = juce::String (plan == &mk2 ? "IMPORT/" : "Brindlemix for SP-808/");
        EXPECT_EQ (plan->files[10].folder, root + "DJ - Same");
        EXPECT_EQ (plan->files[15].folder, root + "dj - SAME 2");
        EXPECT_EQ (plan->files[20].folder, root + "DJ - Same 3") << "the same track twice doesn't overwrite itself";
    }

    // A 32-character folder keeps its number within the limit.
    const std::vector<tunelark::Track> long2{ trackOf ("E", "", juce::String::repeatedString ("y", 40)),
                                              trackOf ("F", "", juce::String::repeatedString ("Y", 40)) };
    const auto cut = SpExport::planExport (long2, optionsFor (0), stemsOfCount (4));
    // The name is cut to 30 characters so that " 2" still fits in 32. Adding the number after a
    // cut to 32 would give 34, and cutting after adding it would lose the number and merge the two
    // folders.
    EXPECT_EQ (cut.files[5].folder, "IMPORT/" + juce::String::repeatedString ("Y", 30) + " 2");

    // Names from tags stay one component of their folder.
    const std::vector<tunelark::Track> climbing{ trackOf ("G", "..", "../../etc") };
    // Artist and title join to ".. - ../../etc". The slashes become dashes and the leading dots
    // and space go, which leaves "- ..-..-etc" as a single folder name.
    const auto safe = SpExport::planExport (climbing, optionsFor (0), stemsOfCount (4));
    EXPECT_EQ (safe.files[0].folder, "IMPORT/- ..-..-etc");
    const juce::File card ("/media/dj/CARD");
    // getChildFile resolves leading ../ parts, so a name that kept them would give a path above
    // IMPORT and fail here. Comparing the text of the folder alone would not show where the file
    // ends up.
    EXPECT_TRUE (card.getChildFile (safe.files[0].folder).getChildFile (safe.files[0].fileName).isAChildOf (card.getChildFile ("IMPORT")));
}

TEST (SpPlan, RangesOnTheBeatGrid)
{
    struct Case
    {
        const char* name;
        // Empty means the track has no tempo and so no grid to take bars from.
        std::optional<double> bpm;
        double firstBeat;
        // Each anchor is a beat number and its time in seconds.
        std::vector<tunelark::BeatGrid::Anchor> anchors;
        double duration, bars, fromBar;
        // False means the source goes whole, and start and end then stay 0.
        bool ranged;
        double start, end;
        // How many tracks went whole although a range was asked for: 1 when the range can't be
        // used, but 0 when whole tracks were chosen.
        int whole;
    };
    // At 120 bpm a bar is 2 s. From a first beat at 0.5 s, bar 3 starts on beat 8, at 4.5 s, and
    // four bars end at 12.5 s. The two anchors give (4.1 - 0.5) / 8 = 0.45 s a beat, so beat 24
    // falls at 4.1 + 16 * 0.45 = 11.3 s. Thirty-two bars would last 64 s and are cut to 60. Bar 40
    // would start at 78 s. Bar 21 starts at 40 s, which leaves 0.05 s of 40.05.
    const Case cases[]{
        { "no anchors", 120.0, 0.5, {}, 60, 4, 3, true, 4.5, 12.5, 0 },
        { "two anchors, the last segment extended", 120.0, 0.5, { { 0, 0.5 }, { 8, 4.1 } }, 60, 4, 3, true, 4.1, 11.3, 0 },
        { "cut at the end", 120.0, 0, {}, 60, 32, 1, true, 0, 60, 0 },
        { "starting past the end", 120.0, 0, {}, 60, 4, 40, false, 0, 0, 1 },
        { "less than 0.1 s left", 120.0, 0, {}, 40.05, 4, 21, false, 0, 0, 1 },
        { "no tempo", std::nullopt, 0, {}, 60, 4, 1, false, 0, 0, 1 },
        { "whole tracks chosen", std::nullopt, 0, {}, 60, 0, 1, false, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        auto track = trackOf ("A", "", "T", c.duration);
        track.bpm = c.bpm;
        track.firstBeat = c.firstBeat;
        track.gridAnchors = c.anchors;
        // rangeOf reports through this reference, so it starts from 0 for each case.
        int whole = 0;
        const auto range = SpExport::rangeOf (track, optionsFor (0, true, c.bars, c.fromBar), whole);
        EXPECT_EQ (range.ranged, c.ranged) << c.name;
        EXPECT_NEAR (range.start, c.start, 1e-9) << c.name;
        EXPECT_NEAR (range.end, c.end, 1e-9) << c.name;
        EXPECT_EQ (whole, c.whole) << c.name;
    }

    // One anchor: the line from beat 0 at the first beat through it.
    auto track = trackOf ("A", "", "T");
    track.bpm = 120.0;
    track.firstBeat = 0.5;
    track.gridAnchors = { { 4, 2.0 } };
    // The line through beat 0 at 0.5 s and beat 4 at 2.0 s has 0.375 s a beat, so beat 2 is at
    // 1.25 s. Going by the 120 bpm would give 1.5 s, which shows that the anchor wins over the
    // tempo.
    EXPECT_NEAR (track.beatGrid()->timeAt (2), 1.25, 1e-9);

    // Every source of a track shares its range; the plan counts whole tracks.
    std::vector<tunelark::Track> tracks{ trackOf ("A", "", "T"), trackOf ("B", "", "U") };
    // Only the first track gets a tempo. The second can't be cut into bars, so the same plan holds
    // a ranged and a whole track.
    tracks[0].bpm = 120.0;
    const auto plan = SpExport::planExport (tracks, optionsFor (0, true, 4), stemsOfCount (4));
    EXPECT_EQ (plan.wholeTracks, 1);
    EXPECT_TRUE (plan.sources[4].ranged && plan.sources[0].ranged);
    EXPECT_NEAR (plan.sources[4].end, 8.0, 1e-9);
    EXPECT_FALSE (plan.sources[5].ranged);
    // The ranged track takes 8 s * 48000 = 384000 frames a file and the whole one 60 s * 48000 =
    // 2880000. The room is reckoned for each track's own length, at the rate of the model and not
    // of the source.
    EXPECT_EQ (plan.bytesNeeded, 5 * (2 * 384000 * 2 + 1024) + 5 * (2 * 2880000 * 2 + 1024));
}

TEST (SpPlan, RangeTextsAndTheFromBar)
{
    // A bar of 3 is set here but left out of the text, since it means nothing without a range.
    EXPECT_EQ (SpExport::rangeText (optionsFor (0, true, 0, 3)), "whole tracks");
    EXPECT_EQ (SpExport::rangeText (optionsFor (0, true, 1, 1)), "1 bar from bar 1");
    EXPECT_EQ (SpExport::rangeText (optionsFor (0, true, 2, 5)), "2 bars from bar 5");

    // Leading spaces and a plus sign are accepted and digits are read up to the first other
    // character, so "12ab" is 12. Whatever gives no number or one below 1 becomes bar 1, and a
    // huge number is held to 1000000000.
    const std::pair<const char*, int> texts[]{ { "abc", 1 }, { "12ab", 12 }, { " 7", 7 }, { "-5", 1 }, { "", 1 },
                                               { "+3", 3 },  { "0", 1 },     { "99999999999999", 1000000000 } };
    for (const auto& [text, bar] : texts)
        EXPECT_EQ (SpExport::parseFromBar (text), bar) << text;
}

TEST (SpPlan, TheReadMe)
{
    auto track = trackOf ("A", "Artist", "Song", 60);
    track.bpm = 120.0;
    const auto options = optionsFor (0, true, 4, 1);
    const auto plan = SpExport::planExport ({ track }, options, stemsOfCount (4));
    EXPECT_EQ (SpExport::readmeName (0), "Brindlemix SP-404MK2 pads.txt");
    // A model number outside the known ones gives a general name without a sampler in it.
    EXPECT_EQ (SpExport::readmeName (7), "Brindlemix pads.txt");
    // The whole text is compared, so spacing counts: the names are padded to the longest,
    // "Vocals", to keep the paths in one column. Lines end in a bare LF here; the export changes
    // them to CR LF when it writes the file.
    EXPECT_EQ (SpExport::readmeText (plan, options),
               "Stems for the Roland SP-404MK2, made by Brindlemix (https://brindlemix.example)\n"
               "Brindlemix isn't affiliated with or endorsed by Roland. Product names belong to their owners.\n\n"
               "Files: 5, 4 bars from bar 1, 16-bit 48 kHz stereo WAV.\n\n"
               "Loading them (SP-404MK2 Reference Manual, \"Importing samples\"):\n"
               "1. Use a card formatted on the SP-404MK2. The files are in the IMPORT folder at the card's root, a folder per track.\n"
               "2. On the unit: hold SHIFT and press pad 13, choose IMPORT > IMPORT from SD-CARD > SAMPLE.\n"
               "3. Choose the bank and pad below, open the track's folder with the VALUE knob and press it on the file.\n"
               "   SHIFT + VALUE selects several files at once.\n\n"
               "Suggested pads (each track on consecutive pads of one bank):\n"
               "\nArtist - Song\n"
               "  A-1   Vocals  IMPORT/Artist - Song/1 Vocals Song.wav\n"
               "  A-2   Drums   IMPORT/Artist - Song/2 Drums Song.wav\n"
               "  A-3   Bass    IMPORT/Artist - Song/3 Bass Song.wav\n"
               "  A-4   Other   IMPORT/Artist - Song/4 Other Song.wav\n"
               "  A-5   Full    IMPORT/Artist - Song/5 Full Song.wav\n");

    // The SP-808's lists have no pads, and a track that comes back gets its heading again.
    const std::vector<tunelark::Track> tracks{ trackOf ("A", "", "One"), trackOf ("B", "", "Two"), trackOf ("A", "", "One") };
    const auto text = SpExport::readmeText (SpExport::planExport (tracks, optionsFor (2, false), stemsOfCount (4)), optionsFor (2, false));
    EXPECT_TRUE (text.contains ("16-bit 44.1 kHz stereo WAV.\n\n"));
    EXPECT_TRUE (text.contains ("\n\nFiles:\n\nOne\n  Vocals  Brindlemix for SP-808/One/1 Vocals.wav\n")) << text;
    // The two positions differ only if the heading occurs twice. The third track is the first one
    // again, with another track between them, so its files need a heading of their own.
    EXPECT_NE (text.indexOf ("\nOne\n"), text.lastIndexOf ("\nOne\n"));
    // The SP-808's files have no pad either, but that must not bring up the line about full banks.
    EXPECT_FALSE (text.contains ("More files"));
}

// Each folder made here is a card in one state, and the table below pairs it with the note it
// should give. Only model 1 looks at the card; the other models give the same note whatever it
// holds.
TEST (SpCardCheck, WarnsAboutAnSx404CardOnly)
{
    TempFolder temp;
    const auto card = [&] (const char* name) { return temp.file (name); };
    ASSERT_TRUE (card ("plain").createDirectory());
    // ROLAND exists here but is a file, so a check for the bare name would wrongly take the card
    // as formatted.
    ASSERT_TRUE (card ("fileRoland").createDirectory() && card ("fileRoland").getChildFile ("ROLAND").replaceWithText ("x"));
    ASSERT_TRUE (card ("text").getChildFile ("ROLAND/IMPORT").createDirectory());
    ASSERT_TRUE (card ("text").getChildFile ("ROLAND/IMPORT/notes.txt").replaceWithText ("x"));
    ASSERT_TRUE (card ("deep").getChildFile ("ROLAND/IMPORT/sub").createDirectory());
    // Audio one folder further down does not count as waiting in the import folder.
    ASSERT_TRUE (card ("deep").getChildFile ("ROLAND/IMPORT/sub/a.wav").replaceWithText ("x"));
    ASSERT_TRUE (card ("audio").getChildFile ("ROLAND/IMPORT").createDirectory());
    // A leading dot and capitals in the ending must not hide the file from the check.
    ASSERT_TRUE (card ("audio").getChildFile ("ROLAND/IMPORT/.B.AIFF").replaceWithText ("x"));
    // Names another system wrote in its own encoding (a Latin-1 "à ").
    ASSERT_TRUE (card ("latin").getChildFile ("ROLAND/IMPORT").createDirectory());
    // The byte e0 followed by a space is not valid UTF-8, so the name is written as raw bytes
    // rather than through a juce::String. The check must still recognise the .WAV ending, and must
    // still pass over the .txt written the same way below.
    ASSERT_TRUE (temp.writeBytesNamed ("latin/ROLAND/IMPORT/\xe0 la plage.WAV", "x"));
    ASSERT_TRUE (card ("latinText").getChildFile ("ROLAND/IMPORT").createDirectory());
    ASSERT_TRUE (temp.writeBytesNamed ("latinText/ROLAND/IMPORT/\xe0 lire.txt", "x"));

    const juce::String sx ("16-bit 44.1 kHz WAV in the card's /ROLAND/IMPORT folder, numbered in pad order (at most 120 files). Use a card "
                           "formatted on the unit; the import fills pads from the one you pick.");
    const juce::String noRoland ("This card has no ROLAND folder: format it on the SP-404SX / SP-404A first, or the unit won't find the files.");
    const juce::String holds ("The card's /ROLAND/IMPORT folder already holds files: the unit imports those too, in name order.");
    const juce::String mk2 ("16-bit 48 kHz WAV in the card's IMPORT folder, a folder per track. Use a card formatted on the SP-404MK2, then "
                            "import them onto pads (SHIFT + pad 13 > IMPORT).");
    const juce::String loops (" Loops start on the bar you pick, from each track's beat grid.");
    // Each row is the model, the chosen card, the length setting, the expected text and its
    // colour. No card means that a folder is to be chosen later, so nothing can be checked and the
    // plain note appears. A warning replaces the plain note instead of adding to it, and a length
    // above 0 appends the sentence on loops.
    const std::tuple<int, std::optional<juce::File>, int, juce::String, juce::Colour> cases[]{
        { 1, card ("plain"), 0, noRoland, Theme::warning },
        { 1, card ("fileRoland"), 0, noRoland, Theme::warning },
        { 1, card ("text"), 0, sx, Theme::textDim },
        { 1, card ("deep"), 2, sx + loops, Theme::textDim },
        { 1, card ("audio"), 0, holds, Theme::warning },
        { 1, card ("latin"), 0, holds, Theme::warning },
        { 1, card ("latinText"), 0, sx, Theme::textDim },
        { 1, std::nullopt, 0, sx, Theme::textDim },
        { 0, card ("plain"), 0, mk2, Theme::textDim },
        { 0, card ("plain"), 3, mk2 + loops, Theme::textDim },
        { 2, card ("plain"), 0,
          "The SP-808 and SP-808EX record to Zip disks in Roland's own format and can't load files. You get 16-bit 44.1 kHz WAVs (CD "
          "quality) to play into its inputs and sample.",
          Theme::textDim },
        { 5, std::nullopt, 0, "", Theme::textDim },
    };
    for (const auto& [model, where, length, text, colour] : cases)
    {
        const auto note = SpExport::cardNote (model, where, length);
        EXPECT_EQ (note.text, text) << model << " " << (where ? where->getFileName() : "folder");
        EXPECT_EQ (note.colour, colour) << model << " " << (where ? where->getFileName() : "folder");
    }
}

//==============================================================================
namespace
{
class SpExportTest : public exporttest::ExportTest
{
protected:
    SpExportTest() : ExportTest ({ "Exported for SP sampler", "Export stems for SP sampler" }) {}

    // Unlike optionsFor, this points at a real folder and creates it, so the exports have
    // somewhere to write.
    SpExport::Options options (int model, bool full, double bars, double fromBar = 1) const
    {
        auto chosen = optionsFor (model, full, bars, fromBar);
        chosen.dest = temp.file ("CARD");
        chosen.dest.createDirectory();
        return chosen;
    }

    // Only names the folder and does not create it. The dialog test depends on that: it never
    // calls options(), so a CARD folder there could only come from an export.
    juce::File card() const { return temp.file ("CARD"); }
};

// The values stay text, just as soxi prints them, so expected values are written as strings too.
struct WavFacts
{
    juce::String rate, bits, channels, frames;
    bool operator== (const WavFacts& o) const { return rate == o.rate && bits == o.bits && channels == o.channels && frames == o.frames; }
};

// Reads the file with a program outside the code under test, so a wrong header can't be hidden by
// a reader that shares the mistake. The test machine needs soxi on its path.
WavFacts soxi (const juce::File& file)
{
    const auto path = file.getFullPathName();
    return { run ({ "soxi", "-r", path }), run ({ "soxi", "-b", path }), run ({ "soxi", "-c", path }), run ({ "soxi", "-s", path }) };
}

// GoogleTest finds this by the argument's type and uses it in failure messages. It has to stay in
// the namespace of WavFacts to be found.
void PrintTo (const WavFacts& f, std::ostream* os)
{
    *os << f.rate << " Hz, " << f.bits << " bits, " << f.channels << " channels, " << f.frames << " frames";
}

} // namespace

TEST_F (SpExportTest, WritesTheCardsFilesAtTheModelsRateWithTheReadMe)
{
    // A: 44.1 kHz stems (resampled to 48 kHz) and a 48 kHz full track (read
    // straight), 8.0 s ranged from 9 s. B: the same range running past its
    // 2-second files.
    auto& a = addTrack ("A", "Artist", juce::String::fromUTF8 ("Caf\xc3\xa9"), 4, 9.0, 48000, 2);
    a.bpm = 120.0;
    a.firstBeat = 0.5;
    auto& b = addTrack ("B", "Unknown artist", "Short", 4, 2.0, 48000, 2);
    b.bpm = 120.0;
    b.firstBeat = 0.5;
    // The range is cut at the track's stated duration, not at the length of its files. With 20 s
    // it keeps its full 0.5 to 8.5 s, so the writer runs out of sound after 2 s and has to fill
    // the rest.
    b.duration = 20.0;
    const juce::File odd (b.path);

    testing::internal::CaptureStdout();
    // The id "nope" is not in the library and is skipped without a message: the printed line still
    // counts two tracks and ten files.
    SpExport::exportTo (*state, { "A", "nope", "B" }, options (0, true, 4), nullptr);
    auto& box = waitForBox ("Exported for SP sampler");
    // Read only after the result box is up, as the export prints from its run in the background
    // and an earlier read could miss the line.
    const auto printed = juce::String (testing::internal::GetCapturedStdout());
    EXPECT_TRUE (printed.contains ("[sp] mk2: 2 tracks, 10 files, 4 bars from bar 1 -> " + card().getFullPathName() + "\n")) << printed;
    EXPECT_EQ (textOf (box), "10 files for the SP-404MK2 are in " + card().getChildFile ("IMPORT").getFullPathName() +
                                 ", with \"Brindlemix SP-404MK2 pads.txt\" listing what goes on which pad.\n\nOn the SP-404MK2: SHIFT + pad "
                                 "13 > IMPORT > IMPORT from SD-CARD > SAMPLE, pick the pad, open the track's folder and choose the file "
                                 "(SHIFT + VALUE picks several).\n\nEject the card before you take it out.");
    saveSnapshot (box, "sp-result.png");
    close (box);

    const auto files = filesBelow (card());
    // Two tracks of five WAVs and the read-me. A temporary file left behind would raise the count.
    EXPECT_EQ (files.size(), 11) << files.joinIntoString (", ");
    EXPECT_TRUE (files.contains ("IMPORT/Artist - Cafe/1 Vocals Cafe.wav")) << files.joinIntoString (", ");
    EXPECT_TRUE (files.contains ("IMPORT/Short/5 Full Short.wav")) << files.joinIntoString (", ");
    for (const auto& relative : files)
    {
        if (relative.endsWith (".txt"))
            continue;
        // All ten files have 8 s * 48000 = 384000 frames, whatever the rate or length of their
        // source.
        EXPECT_EQ (soxi (card().getChildFile (relative)), (WavFacts{ "48000", "16", "2", "384000" })) << relative;
        EXPECT_EQ (run ({ "ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels", "-of", "csv=p=0",
                          card().getChildFile (relative).getFullPathName() }),
                   "pcm_s16le,48000,2");
    }
    const auto tags = run ({ "ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "default=nw=1",
                             card().getChildFile ("IMPORT/Artist - Cafe/2 Drums Cafe.wav").getFullPathName() });
    EXPECT_TRUE (tags.contains ("TAG:title=Cafe [Drums]")) << tags;
    EXPECT_TRUE (tags.contains ("TAG:artist=Artist")) << tags;
    EXPECT_TRUE (tags.contains ("TAG:encoder=Brindlemix")) << tags;

    // The resampled stem keeps its tones; the full track at 48 kHz is read frame for frame from 0.5 s on.
    double rate = 0;
    // The tone is measured by counting upward zero crossings, one a cycle. Over the 8 s file a 220
    // Hz tone gives about 1760, and 1760 / 8 is 220. A stem written at 48 kHz without resampling
    // would come out about 239 Hz and fail.
    const auto stem = readWhole (card().getChildFile ("IMPORT/Artist - Cafe/1 Vocals Cafe.wav"), &rate);
    int rising = 0;
    for (int i = 1; i < stem.getNumSamples(); ++i)
        rising += stem.getSample (0, i - 1) < 0 && stem.getSample (0, i) >= 0 ? 1 : 0;
    EXPECT_NEAR (rising / 8.0, 220.0, 2.0);
    const auto source = readWhole (odd);
    const auto full = readWhole (card().getChildFile ("IMPORT/Short/5 Full Short.wav"));
    float difference = 0, pastTheEnd = 0;
    // Frame 0 of the export is 0.5 s into the source, frame 24000. The 2 s source has 96000
    // frames, so 72000 remain and the export is silent from there on.
    for (int i = 0; i < 72000; ++i)
        difference = std::max (difference, std::abs (full.getSample (0, i) - source.getSample (0, i + 24000)));
    for (int i = 72000; i < full.getNumSamples(); ++i)
        pastTheEnd = std::max (pastTheEnd, std::abs (full.getSample (1, i)));
    EXPECT_EQ (difference, 0.0f);
    EXPECT_EQ (pastTheEnd, 0.0f) << "silence past the source's end";

    // The read-me at the card's root, in CR LF.
    std::vector<tunelark::Track> exported{ *state->library.findTrack ("A"), *state->library.findTrack ("B") };
    // The plan is made afresh from the stems on disk, the way the export finds them, so the
    // read-me can be compared as a whole.
    const auto plan = SpExport::planExport (exported, options (0, true, 4), tunelark::availableStemKinds);
    const auto readme = card().getChildFile ("Brindlemix SP-404MK2 pads.txt").loadFileAsString();
    EXPECT_EQ (readme, SpExport::readmeText (plan, options (0, true, 4)).replace ("\n", "\r\n"));
    // With each CR LF pair taken out, any LF still there would be a line ending without its CR.
    EXPECT_FALSE (readme.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_TRUE (readme.contains ("\r\nShort\r\n  A-6   Vocals  IMPORT/Short/1 Vocals Short.wav\r\n")) << readme;
}

TEST (SpConversion, SourcesWithinHalfAHertzAreReadStraight)
{
    TempFolder temp;
    SpExport::Source source;
    source.ranged = true;
    source.start = 0.5;
    source.end = 8.5;
    source.label = juce::String::fromUTF8 ("Caf\xc3\xa9 [Bass]");
    // Each row is the source rate, the model, whether it is read straight, the start frame and the
    // frame count. The start counts in source frames and is rounded: 0.5 s * 47999.7 = 23999.85
    // gives 24000. The count is in frames of the model's rate: 8 s give 384000 at 48 kHz and
    // 352800 at 44.1 kHz. The last row is 0.6 Hz off and so is resampled.
    const std::tuple<double, int, bool, juce::int64, juce::int64> cases[]{
        { 47999.7, 0, true, 24000, 384000 }, // 0.3 Hz off
        { 48000, 0, true, 24000, 384000 },  { 44100, 0, false, 22050, 384000 },
        { 44100, 1, true, 22050, 352800 },  { 47999.4, 0, false, 24000, 384000 },
    };
    for (const auto& [rate, model, straight, start, frames] : cases)
    {
        exporttest::ToneReader reader (rate, (juce::int64) (rate * 2), 1, 1000.0);
        const auto conversion = SpExport::wavFor (reader, source, model);
        EXPECT_EQ (conversion.straight, straight) << rate;
        EXPECT_EQ (conversion.startFrame, start) << rate;
        EXPECT_EQ (conversion.frames, frames) << rate;
        // INAM and ISFT are the title and software entries of a WAV's INFO list. The accent is
        // dropped, as in the file names.
        EXPECT_EQ (conversion.tags["INAM"], "Cafe [Bass]");
        EXPECT_EQ (conversion.tags["ISFT"], "Brindlemix");
    }

    // 0.3 Hz off: frame for frame from the range's start, a mono source on
    // both channels, and silence past its two seconds.
    exporttest::ToneReader reader (47999.7, 96000, 1, 1000.0);
    const auto out = temp.file ("bass.wav");
    ASSERT_TRUE (tunelark::Interop::writeWav (reader, out, SpExport::wavFor (reader, source, 0)));
    EXPECT_EQ (soxi (out), (WavFacts{ "48000", "16", "2", "384000" }));
    const auto back = readWhole (out);
    float difference = 0, pastTheEnd = 0;
    for (int i = 0; i < 72000; ++i)
        difference = std::max ({ difference, std::abs (back.getSample (0, i) - reader.sampleAt (i + 24000)),
                                 std::abs (back.getSample (1, i) - back.getSample (0, i)) });
    for (int i = 72000; i < back.getNumSamples(); ++i)
        pastTheEnd = std::max (pastTheEnd, std::abs (back.getSample (1, i)));
    // One step of 16-bit audio, 1 / 32768, is allowed for rounding, with a little more for float
    // error. A resampled signal or a start one frame off would miss by far more.
    EXPECT_LT (difference, 1.0f / 32768 + 1e-6f);
    EXPECT_EQ (pastTheEnd, 0.0f);

    // Unranged, the whole source: 180 s at the model's rate.
    exporttest::ToneReader whole (44100, 44100 * 180, 2, 1000.0);
    // A default Source has no range. The count follows the source's 180 s and not its frames: 180
    // * 44100 read become 180 * 48000 written.
    EXPECT_EQ (SpExport::wavFor (whole, SpExport::Source{}, 0).frames, 180 * 48000);
}

TEST_F (SpExportTest, ResultTextsCountWholeTracksAndTheSp808NeedsNoEjecting)
{
    addTrack ("A", "", "One", 4);
    addTrack ("B", "", "Two", 4);
    // Four bars are asked for, but tracks from addTrack have no tempo unless a test sets one, so
    // the track goes whole and the box says so.
    SpExport::exportTo (*state, { "A" }, options (2, false, 4), nullptr);
    auto& one = waitForBox ("Exported for SP sampler");
    EXPECT_EQ (textOf (one), "4 files for the SP-808 / SP-808EX are in " + card().getChildFile ("Brindlemix for SP-808").getFullPathName() +
                                 ", with \"Brindlemix SP-808 files.txt\" listing what goes on which pad.\n\nThe SP-808 can't load files: "
                                 "play these into its inputs and sample them (see the read-me).\n\n1 track has no beat grid (or is shorter "
                                 "than that), so it went whole.");
    close (one);
    // The whole one-second stem at 44.1 kHz; four bars would have been longer.
    EXPECT_EQ (soxi (card().getChildFile ("Brindlemix for SP-808/One/1 Vocals.wav")), (WavFacts{ "44100", "16", "2", "44100" }));

    SpExport::exportTo (*state, { "A", "B" }, options (1, true, 1), nullptr);
    auto& two = waitForBox ("Exported for SP sampler");
    EXPECT_TRUE (textOf (two).endsWith ("\n\n2 tracks have no beat grid (or is shorter than that), so it went whole.\n\nEject the card before "
                                        "you take it out."))
        << textOf (two);
    close (two);
    // The files of A take 001 to 005 and those of B 006 to 010, with the full track last.
    EXPECT_TRUE (card().getChildFile ("ROLAND/IMPORT/010 Full Two.wav").existsAsFile());
}

TEST_F (SpExportTest, ACancelFinishesTheFileBegunAndWritesNoReadMe)
{
    // Long stems, so the export is still running when the cancel comes.
    addTrack ("A", "", "One", 4, 40.0);
    addTrack ("B", "", "Two", 4, 40.0);
    SpExport::exportTo (*state, { "A", "B" }, options (0, true, 0), nullptr);
    // The first stem under its final name shows that the export is past one file but not yet done.
    // Cancelling sooner could leave nothing to check.
    ASSERT_TRUE (pumpUntil ([&] { return card().getChildFile ("IMPORT/One/1 Vocals One.wav").existsAsFile(); }, 60000));
    auto* progress = findBox ("Exporting stems for SP sampler");
    ASSERT_NE (progress, nullptr);
    progress->exitModalState (1); // what its Cancel button does
    ASSERT_TRUE (pumpUntil ([] { return !exporttest::anyWindowNamed ("Exporting stems for SP sampler"); }, 30000));
    // Gives a late message box time to appear, since the next checks are that none does.
    pumpFor (300);

    EXPECT_EQ (findBox ("Exported for SP sampler"), nullptr);
    EXPECT_EQ (findBox ("Something went wrong"), nullptr) << "a cancel is no failure";
    EXPECT_FALSE (card().getChildFile ("Brindlemix SP-404MK2 pads.txt").exists());
    const auto files = filesBelow (card());
    // How many files get done depends on the machine's speed, so only the limits are checked: at
    // least the one waited for, and fewer than the full ten.
    EXPECT_GE (files.size(), 1);
    EXPECT_LT (files.size(), 10) << "the cancel came before the end";
    for (const auto& relative : files)
    {
        EXPECT_FALSE (juce::File (relative).getFileName().startsWithChar ('.')) << "a temporary file stayed: " << relative;
        // Each file that remains has all its 40 * 48000 = 1920000 frames, so the one being written
        // at the cancel was finished and not cut short.
        EXPECT_EQ (soxi (card().getChildFile (relative)).frames, juce::String (40 * 48000)) << relative;
    }
}

TEST_F (SpExportTest, AFailureStopsTheExportAndLeavesTheOlderFile)
{
    addTrack ("A", "", "One", 4);
    // This is the path of the first file the export will write, so the failure below hits a name
    // that is already taken.
    const auto older = card().getChildFile ("IMPORT/One/1 Vocals One.wav");
    ASSERT_TRUE (older.getParentDirectory().createDirectory() && older.replaceWithText ("an older export"));
    // The file begins with FLAC's marker but holds no audio after it, so it exists and counts as a
    // stem and fails only when it is read.
    ASSERT_TRUE (tunelark::stemFileFor ("A", StemKind::vocals).replaceWithText ("fLaC but not really"));
    SpExport::exportTo (*state, { "A" }, options (0, true, 0), nullptr);
    auto& box = waitForBox ("Something went wrong");
    EXPECT_EQ (textOf (box), "Couldn't write " + older.getFullPathName() + " from " + tunelark::stemFileFor ("A", StemKind::vocals).getFullPathName());
    close (box);
    EXPECT_EQ (older.loadFileAsString(), "an older export");
    // The other three stems and the full track could be read, yet none of them is written: the
    // first failure ends the export.
    EXPECT_EQ (filesBelow (card()), juce::StringArray ("IMPORT/One/1 Vocals One.wav")) << "no read-me, nothing partial";

    // A card that refuses the folders.
    ASSERT_TRUE (card().deleteRecursively() && card().createDirectory());
    // Without write permission the card can be listed but no folder can be made in it.
    ASSERT_EQ (::chmod (card().getFullPathName().toRawUTF8(), 0555), 0);
    const auto wasRoot = ::geteuid() == 0;
    // Root passes over permission bits, so under root the export would succeed. On Linux the
    // filesystem user id belongs to a thread and is inherited by threads it starts; it is
    // therefore changed just before exportTo and put back right after, which leaves the test's own
    // thread with its rights.
    if (wasRoot)
        ::setfsuid (65534); // the export's thread takes an ordinary user's rights
    SpExport::exportTo (*state, { "A" }, options (1, true, 0), nullptr);
    if (wasRoot)
        ::setfsuid (0);
    auto& refused = waitForBox ("Something went wrong");
    EXPECT_EQ (textOf (refused), "Couldn't create " + card().getChildFile ("ROLAND/IMPORT").getFullPathName() + " (is the card locked or full?)");
    close (refused);
    ::chmod (card().getFullPathName().toRawUTF8(), 0755);

    // With no known id left there is nothing to plan, and the box says so before any folder is
    // made.
    SpExport::exportTo (*state, { "nope" }, options (0, true, 0), nullptr);
    auto& none = waitForBox ("Something went wrong");
    EXPECT_EQ (textOf (none), "None of these tracks are split into stems yet. Split them first, then export.");
    close (none);
}

TEST_F (SpExportTest, TheDialogReadsItsSettingsAndSortsTheTracks)
{
    addTrack ("A", "Artist", "Split", 4);
    addTrack ("U", "Someone", "Unsplit", 0);
    addTrack ("V", "Someone", "Unsplit too", 0);

    // Without the model nothing is queued, and the texts say what is missing.
    SpExport::show (*state, { "U" }, nullptr);
    auto& missing = waitForBox ("Something went wrong");
    EXPECT_EQ (textOf (missing), "These tracks aren't split into stems yet. " + StemService::checkModel (state->stems.stemCount()));
    close (missing);
    SpExport::show (*state, { "nope" }, nullptr);
    auto& nothing = waitForBox ("Something went wrong");
    EXPECT_EQ (textOf (nothing), "Nothing to export.");
    close (nothing);

    // Has to come before show: a split that ran freely could end or fail before isSplitting is
    // asked.
    testsupport::SplitHold hold (state->stems); // the splits asked for stay running
    installModels();
    // Settings a dialog would not write itself: an unknown key, a length past the list's end and a
    // bar below 1. Each must fall back to a usable value when the dialog opens.
    state->settings().setValue ("sp.model", "SX");
    state->settings().setValue ("sp.length", 9);
    state->settings().setValue ("sp.fromBar", -4);
    state->settings().setValue ("sp.full", false);
    SpExport::show (*state, { "A", "U", "V" }, nullptr);
    ASSERT_TRUE (pumpUntil ([] { return findBox ("Export stems for SP sampler") != nullptr; }, 5000));
    auto* dialog = findBox ("Export stems for SP sampler");
    EXPECT_TRUE (state->stems.isSplitting ("U") && state->stems.isSplitting ("V"));
    EXPECT_EQ (textOf (*dialog), "1 split track: each stem and the full track on consecutive pads, with a read-me that lists them.\n2 tracks "
                                 "aren't split yet: they're splitting now.");
    auto* mode = dialog->getComboBoxComponent ("mode");
    auto* dest = dialog->getComboBoxComponent ("dest");
    auto* length = dialog->getComboBoxComponent ("length");
    ASSERT_TRUE (mode != nullptr && dest != nullptr && length != nullptr);
    EXPECT_EQ (mode->getSelectedItemIndex(), 0) << "a key in capitals is no key";
    EXPECT_EQ (mode->getTitle(), "Sampler");
    EXPECT_EQ (length->getSelectedItemIndex(), 6) << "held to 32 bars";
    EXPECT_EQ (dialog->getTextEditorContents ("from"), "1");
    EXPECT_EQ (dialog->getTextEditor ("from")->getTitle(), "From bar");
    EXPECT_TRUE (dialog->getTextEditor ("from")->isEnabled());
    ASSERT_EQ (dialog->getNumCustomComponents(), 2);
    auto* note = dynamic_cast<juce::Label*> (dialog->getCustomComponent (0));
    auto* full = dynamic_cast<juce::ToggleButton*> (dialog->getCustomComponent (1));
    ASSERT_TRUE (note != nullptr && full != nullptr);
    EXPECT_FALSE (full->getToggleState());
    EXPECT_EQ (full->getButtonText(), "Also the full track (on the pad after its stems)");
    EXPECT_TRUE (note->getText().endsWith (" Loops start on the bar you pick, from each track's beat grid.")) << note->getText();
    // The synchronous notification runs the dialog's change handler before the call returns, so
    // the note can be read on the next line.
    mode->setSelectedItemIndex (1, juce::sendNotificationSync);
    // The destinations depend on the machine. With a card plugged in the list is longer and the
    // note may be a warning about that card, so the text is only required when there is a single
    // entry.
    EXPECT_TRUE (note->getText().startsWith ("16-bit 44.1 kHz WAV in the card's /ROLAND/IMPORT folder") || dest->getNumItems() > 1);
    // The first length is whole tracks, which has no starting bar: the field is disabled and the
    // sentence on loops goes away.
    length->setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_FALSE (dialog->getTextEditor ("from")->isEnabled());
    EXPECT_FALSE (note->getText().contains ("Loops start"));
    length->setSelectedItemIndex (3, juce::sendNotificationSync);
    saveSnapshot (*dialog, "sp-dialog.png");

    // Cancel writes no setting.
    dialog->exitModalState (0);
    ASSERT_TRUE (pumpUntil ([] { return !exporttest::anyWindowNamed ("Export stems for SP sampler"); }, 5000));
    // The dialog showed the first sampler in place of the unknown key, so finding the old text
    // proves that cancelling saved nothing.
    EXPECT_EQ (state->settings().getValue ("sp.model"), "SX");

    // Export writes the four choices even when the folder chooser is then dismissed.
    SpExport::show (*state, { "A" }, nullptr);
    ASSERT_TRUE (pumpUntil ([] { return findBox ("Export stems for SP sampler") != nullptr; }, 5000));
    dialog = findBox ("Export stems for SP sampler");
    dialog->getComboBoxComponent ("mode")->setSelectedItemIndex (2);
    dialog->getComboBoxComponent ("length")->setSelectedItemIndex (4);
    dialog->getTextEditor ("from")->setText ("12ab");
    // The last destination is the entry that opens a folder chooser.
    dialog->getComboBoxComponent ("dest")->setSelectedItemIndex (dialog->getComboBoxComponent ("dest")->getNumItems() - 1);
    dialog->exitModalState (1);
    ASSERT_TRUE (pumpUntil ([] { return !exporttest::anyWindowNamed ("Export stems for SP sampler"); }, 5000));
    EXPECT_EQ (state->settings().getValue ("sp.model"), "808");
    EXPECT_EQ (state->settings().getIntValue ("sp.length"), 4);
    // The typed text goes through the same reading as in the parseFromBar test, so "12ab" is
    // stored as 12.
    EXPECT_EQ (state->settings().getIntValue ("sp.fromBar"), 12);
    // The default passed is true, so a setting that was never written would fail the check.
    EXPECT_FALSE (state->settings().getBoolValue ("sp.full", true));
    auto* chooser = exporttest::waitForWindow ("Export stems for SP sampler to");
    ASSERT_NE (chooser, nullptr);
    chooser->exitModalState (0);
    ASSERT_TRUE (pumpUntil ([] { return !exporttest::anyWindowNamed ("Export stems for SP sampler to"); }, 5000));
    // Leaves time for an export started by mistake to create its folder before the check below.
    pumpFor (100);
    EXPECT_FALSE (card().exists()) << "a dismissed chooser exports nothing";
}
