// What an export renders and writes beside the audio file: the job made from
// a mix or one entry, the playlists, the upload description, the stems copy,
// and the export without a window.

#include "mixeditor/MixEditorHarness.h"

#include "interop/RekordboxXml.h"
#include "library/DataFolder.h"
#include "mixeditor/ExportDialog.h"
#include "support/CapturedStdout.h"

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

using namespace mixtest;
using Job = ExportDialog::Job;

namespace
{
// Decodes the literal as UTF-8, so bytes such as \xe2\x80\x93 become one en dash. The plain
// juce::String constructor for a char pointer expects ASCII and would take them as three
// characters.
juce::String u8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// Four small stem files of a track in its stem folder, each of this many bytes.
void writeStems (const juce::String& trackId, int bytes = 64)
{
    for (auto kind : { tunelark::StemKind::vocals, tunelark::StemKind::drums, tunelark::StemKind::bass, tunelark::StemKind::other })
    {
        // Each file holds letters running from 'a' to 'z' and round again, shifted by the number
        // of the stem kind, so stems of neighbouring kinds differ at each position and a mixed-up
        // copy shows in a diff. With i = 25 and a kind of 1, 26 % 26 is 0, which gives 'a' again.
        const auto file = tunelark::stemFileFor (trackId, kind);
        file.getParentDirectory().createDirectory();
        // A MemoryBlock made from a size alone is not cleared. The loop below has to fill it to
        // the end, or the contents would change from run to run.
        juce::MemoryBlock data ((size_t) bytes);
        for (size_t i = 0; i < data.getSize(); ++i)
            static_cast<char*> (data.getData())[i] = (char) ('a' + (int) (i + (size_t) kind) % 26);
        file.replaceWithData (data.getData(), data.getSize());
    }
}

} // namespace

class ExportJob : public MixEditorTest
{
};

TEST_F (ExportJob, PreparesAMixOrOneEntry)
{
    // The mix tempo of 124 differs from both track tempos, so a job's tempo shows where it came
    // from. B's artist is blanked to force the fallback name, and N has no tempo for the case
    // where the mix's own must be used.
    addTrack ("A", 64, 120.0);
    addTrack ("B", 64, 128.0).artist = {};
    addTrack ("N", 64, std::nullopt);
    auto& mix = addMix ("Friday", { "A", "B", "A", "N" });
    mix.masterBPM = 124;
    library().appendEntry (mix, "gone"); // a track that left the library
    auto& c = controller();

    Job whole;
    // An empty entry id asks for the whole mix. Of its five entries "gone" has no track, so four
    // clips, files, rows and stem sources come out, in mix order.
    Job::prepare (whole, c, mix, {});
    EXPECT_EQ (whole.title, "Friday");
    EXPECT_EQ (whole.timeline.clips.size(), 4u);
    EXPECT_EQ (whole.entryFiles.size(), 4u);
    ASSERT_EQ (whole.tracklistRows.size(), 4u) << "a track used twice has two rows; the missing one none";
    EXPECT_EQ (whole.tracklistRows[1].artist, "Unknown artist");
    EXPECT_EQ (whole.tracklistRows[0].title, "Track A");
    ASSERT_EQ (whole.stemSources.size(), 4u);
    // Stem sources repeat like the rows, so index 2 is the second use of A. The rekordbox list
    // drops repeats instead: A, B, A, N becomes A, B, N, which puts N at index 2.
    EXPECT_EQ (whole.stemSources[2].trackId, "A");
    ASSERT_EQ (whole.rekordboxTracks.size(), 3u) << "one rekordbox track per file";
    EXPECT_EQ (whole.rekordboxTracks[2].path, library().findTrack ("N")->path);
    // A whole mix carries the pair 0 and -1, not a measured length. The job for an unknown entry
    // further down ends up with the same pair, so the span alone doesn't tell the two apart; the
    // clips do.
    EXPECT_EQ (whole.startSeconds, 0.0);
    EXPECT_EQ (whole.endSeconds, -1.0);

    // One entry with a tempo plays at its own tempo; one without keeps the mix's.
    Job one;
    Job::prepare (one, c, mix, mix.entries[1].id);
    EXPECT_EQ (one.title, "Track B");
    EXPECT_DOUBLE_EQ (one.timeline.masterBpm, 128.0);
    EXPECT_TRUE (one.timeline.followTempo);
    ASSERT_EQ (one.timeline.clips.size(), 1u);
    EXPECT_NEAR (one.startSeconds, 0.0, 1e-9);
    // B lasts 64 s and plays at its own 128 BPM, so it isn't stretched. At the mix's 124 BPM it
    // would take 64 * 128 / 124, about 66.06 s, and miss the tolerance by far.
    EXPECT_NEAR (one.endSeconds, 64.0, 1e-6) << "the whole file";
    EXPECT_EQ (one.tracklistRows.size(), 1u);

    Job noTempo;
    Job::prepare (noTempo, c, mix, mix.entries[3].id);
    EXPECT_DOUBLE_EQ (noTempo.timeline.masterBpm, 124.0);
    EXPECT_FALSE (noTempo.timeline.followTempo);

    // Cue in and out give the span, in mix seconds (2 s a bar at 120 BPM).
    mix.entries[2].cueIn = 4.0;
    mix.entries[2].cueOut = 20.0;
    mix.entries[2].offsetBars = 7;
    Job cut;
    Job::prepare (cut, c, mix, mix.entries[2].id);
    ASSERT_EQ (cut.timeline.clips.size(), 1u);
    // Cue points count bars: 20 - 4 = 16 bars, and a bar of four beats at A's own 120 BPM lasts 2
    // s, which gives 32 s. At the mix's 124 BPM it would be about 30.97 s. The offset of 7 bars
    // must not change the length.
    EXPECT_NEAR (cut.endSeconds - cut.startSeconds, 32.0, 1e-6);
    // The cue is counted from the track's first beat, not from the start of the clip, so bar 4
    // lies at firstBeatBar + 4 on the timeline.
    EXPECT_NEAR (cut.startSeconds, cut.timeline.timeAtBar (cut.timeline.clips[0].firstBeatBar + 4.0), 1e-6);

    // An entry that isn't in the mix leaves nothing to render.
    Job none;
    Job::prepare (none, c, mix, "no such entry");
    EXPECT_TRUE (none.timeline.clips.empty());
    EXPECT_TRUE (none.tracklistRows.empty());
    EXPECT_EQ (none.startSeconds, 0.0);
    EXPECT_EQ (none.endSeconds, -1.0);
    // The title still comes from the mix when the entry id matches nothing, so a filled title is
    // no sign that there is something to render.
    EXPECT_EQ (none.title, "Friday");

    // Still five: prepare leaves "gone" out of the job but must not remove its entry from the
    // stored mix.
    EXPECT_EQ (library().findMix (mix.id)->entries.size(), 5u) << "the library is not touched";
}

TEST_F (ExportJob, PlaylistBytesAndTheUploadDescription)
{
    Job job;
    job.title = "Vol. 2";
    const auto track = [] (juce::String path, juce::String title, juce::String artist, double duration)
    {
        tunelark::Interop::RekordboxTrack t;
        t.path = path;
        t.title = title;
        t.artist = artist;
        t.duration = duration;
        return t;
    };
    // One rule a row for the M3U8: a duration of 0 is written as -1; 241.5 rounds to 242 and 241.4
    // to 241; an empty artist drops the " - "; an empty title takes the file name without its
    // extension; CR, LF and tab become one space each, so a title can't start a line of its own;
    // and a path with a line break gets no entry, as the format has one path a line.
    job.rekordboxTracks = {
        track ("/music/a.mp3", "Intro", "DJ One", 0),
        track ("/music/b.flac", "Long", "", 241.5),
        track ("/music/c.wav", "Short", "X", 241.4),
        track ("/music/Nameless Thing.m4a", "", "", 10),
        track ("/music/d.mp3", u8 ("Evil\r\n#EXTINF:1,x\n/etc/passwd"), "A\tB", 60),
        track ("/music/line\nbreak.mp3", "Skipped", "Y", 60),
    };
    const auto m3u = ExportDialog::m3u8Text (job);
    EXPECT_EQ (m3u, "#EXTM3U\n"
                    "#EXTINF:-1,DJ One - Intro\n/music/a.mp3\n"
                    "#EXTINF:242,Long\n/music/b.flac\n"
                    "#EXTINF:241,X - Short\n/music/c.wav\n"
                    "#EXTINF:10,Nameless Thing\n/music/Nameless Thing.m4a\n"
                    "#EXTINF:60,A B - Evil  #EXTINF:1,x /etc/passwd\n/music/d.mp3\n");

    // Written beside the audio file under its name, without a BOM or CR.
    const auto audio = temp.file ("Vol. 2.wav");
    ASSERT_TRUE (ExportDialog::writePlaylists (job, audio));
    // The dot inside "Vol. 2" matters: just the last extension may be replaced. Cutting at the
    // first dot would give "Vol.xml", which is checked for below.
    const auto xmlFile = temp.file ("Vol. 2.xml"), m3uFile = temp.file ("Vol. 2.m3u8");
    ASSERT_TRUE (xmlFile.existsAsFile());
    ASSERT_TRUE (m3uFile.existsAsFile());
    EXPECT_FALSE (temp.file ("Vol.xml").exists());
    juce::MemoryBlock bytes;
    m3uFile.loadFileAsData (bytes);
    EXPECT_EQ (bytes.toString(), m3u);
    // 0xef is the first byte of a UTF-8 byte order mark. The cast is needed because char may be
    // signed: the byte would then be negative, never equal to 0xef, and the check would pass
    // whatever the file held.
    EXPECT_NE ((unsigned char) bytes[0], 0xef);
    const auto xml = xmlFile.loadFileAsString();
    EXPECT_FALSE (xml.containsChar ('\r'));
    EXPECT_TRUE (xml.startsWith ("<?xml"));
    // An extra check for machines that have xmllint. Without it the test goes on, and reading the
    // file back below still covers the contents.
    if (testsupport::haveProgram ("xmllint"))
    {
        EXPECT_TRUE (testsupport::runProgram ({ "xmllint", "--noout", xmlFile.getFullPathName() }));
    }
    const auto read = tunelark::Interop::readRekordboxXml (xmlFile);
    EXPECT_TRUE (read.error.isEmpty()) << read.error;
    // The XML keeps all six tracks, so also the one with a line break in its path that the M3U8
    // leaves out. The two lists may differ in length for the same job.
    EXPECT_EQ (read.tracks.size(), job.rekordboxTracks.size());
    ASSERT_EQ (read.playlists.size(), 1u);
    EXPECT_EQ (read.playlists[0].name, "Vol. 2");
    EXPECT_EQ (read.playlists[0].paths.size(), (int) job.rekordboxTracks.size());

    // The XML can't be written: false, and no M3U8 either.
    EXPECT_FALSE (ExportDialog::writePlaylists (job, temp.file ("no folder").getChildFile ("x.wav")));
    // The failed write must not create the missing folder on its way.
    EXPECT_FALSE (temp.file ("no folder").exists());

    // The description: title, tracklist, credit.
    job.timeline = tunelark::MixTimeline::build ({}, 124.0, false);
    job.tracklistRows = { { "Intro", "DJ One" }, { "Long", "Unknown artist" } };
    const auto described = ExportDialog::uploadDescription (job);
    // Rows are stored as title, then artist, but printed the other way round. The space after \x93
    // also ends that escape; a hex digit straight after it would be read as part of the number.
    EXPECT_EQ (described, u8 ("Vol. 2\n\nTracklist\n00:00 DJ One \xe2\x80\x93 Intro\n00:00 Unknown artist \xe2\x80\x93 Long\n\n"
                              "Mixed in Brindlemix: https://brindlemix.example"));
    job.title = {};
    job.tracklistRows.clear();
    // Without a title the text starts at the heading, with no blank line before it. Without rows
    // the heading stays: its own line end and the two that follow the list make the three seen
    // here.
    EXPECT_EQ (ExportDialog::uploadDescription (job), "Tracklist\n\n\nMixed in Brindlemix: https://brindlemix.example");
}

TEST_F (ExportJob, CopiesStemFoldersWholeAndReplacesOldOnes)
{
    if (!testsupport::haveProgram ("diff"))
        GTEST_SKIP() << "needs diff";
    writeStems ("A");
    writeStems ("C");
    tunelark::stemFolderFor ("C").getChildFile ("notes.txt").replaceWithText ("kept with the stems");
    // B has a source but no stem folder. It is passed over without counting as a failure, so two
    // folders are copied and failed is 0. The numbers keep the place in the list, which is why C
    // is "03", and the characters / : ? are dropped from its name.
    const std::vector<ExportDialog::StemSource> sources{ { "A", "Alpha" }, { "B", "Bravo" }, { "C", "AC/DC: Live?" } };
    const auto audio = temp.file ("Friday.m4a");
    const auto root = temp.file ("Friday stems");

    // An earlier export left a folder of the same name with another file in it.
    root.getChildFile ("01 Alpha").createDirectory();
    // old.wav has no counterpart in A's stem folder. If the export merged into the existing
    // folder, the file would survive and diff -r would report it.
    root.getChildFile ("01 Alpha").getChildFile ("old.wav").replaceWithText ("old");

    // Starting at -1 shows that copyStems sets the count itself, even when nothing failed.
    int failed = -1;
    EXPECT_EQ (ExportDialog::copyStems (sources, audio, &failed), 2);
    EXPECT_EQ (failed, 0);
    const auto names = [&]
    {
        juce::StringArray out;
        for (const auto& f : root.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            out.add (f.getFileName());
        out.sort (false);
        return out;
    };
    EXPECT_EQ (names(), juce::StringArray ({ "01 Alpha", "03 ACDC Live" })) << names().joinIntoString ("|");
    EXPECT_TRUE (testsupport::runProgram (
        { "diff", "-r", tunelark::stemFolderFor ("A").getFullPathName(), root.getChildFile ("01 Alpha").getFullPathName() }))
        << "replaced, not merged";
    EXPECT_TRUE (testsupport::runProgram (
        { "diff", "-r", tunelark::stemFolderFor ("C").getFullPathName(), root.getChildFile ("03 ACDC Live").getFullPathName() }));

    // A copy that fails (the disk fills up) keeps the earlier folder as it was.
    writeStems ("A", 200000);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with an error instead, as it would on a full disk.
    const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit oldLimit{};
    getrlimit (RLIMIT_FSIZE, &oldLimit);
    rlimit limit = oldLimit;
    // A's stems are now 200000 bytes, twice this limit, so the copy breaks off part way. Just the
    // soft limit is lowered: a process without privileges can't raise its hard limit again, and
    // the old value has to come back.
    limit.rlim_cur = 100000;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limit), 0);
    const auto copied = ExportDialog::copyStems ({ sources[0] }, audio, &failed);
    // Put back before any check runs, because the limit and the ignored signal hold for the whole
    // process, not just for copyStems.
    setrlimit (RLIMIT_FSIZE, &oldLimit);
    std::signal (SIGXFSZ, oldHandler);
    EXPECT_EQ (copied, 0);
    EXPECT_EQ (failed, 1);
    // 64 bytes is the size from the first writeStems call; a file of the second would be 200000.
    EXPECT_EQ (root.getChildFile ("01 Alpha").getChildFile ("vocals.flac").getSize(), 64) << "the earlier copy stays";
    EXPECT_EQ (names(), juce::StringArray ({ "01 Alpha", "03 ACDC Live" })) << "no partial folder stays";
}

// The export without a window, of a mix the program analysed itself.
TEST_F (ExportJob, ExportsInTheBackgroundToEachFormat)
{
    for (const auto* program : { "sox", "ffprobe", "ffmpeg", "cuebreakpoints" })
        if (!testsupport::haveProgram (program))
            GTEST_SKIP() << "needs " << program << " (tools/setup installs it)";
    testsupport::TempFolder music;
    juce::Array<juce::File> files;
    for (int i = 0; i < 3; ++i)
    {
        const auto file = music.file ("pink" + juce::String (i) + ".wav");
        // Seeded (-R): unseeded noise now and then peaks high enough that the
        // exporter's ceiling holds the loudness below its target.
        ASSERT_TRUE (testsupport::runProgram ({ "sox", "-R", "-q", "-n", "-r", "44100", "-c", "2", "-b", "16", file.getFullPathName(),
                                                "synth", "40", "pinknoise", "gain", "-20" }));
        files.add (file);
    }
    ASSERT_TRUE (importAndAnalyse (files));
    juce::StringArray ids;
    for (const auto& f : files)
        if (auto* t = trackAt (f))
            ids.add (t->id);
    ASSERT_EQ (ids.size(), 3);
    addMix ("Pink set", ids);
    // Stems for the second track alone, which gives the "1 of 3" in the log line checked below.
    writeStems (ids[1]);

    const struct
    {
        int format;
        const char* name;
        const char* codec;
    } cases[]{ { 0, "set.wav", "pcm_s24le" }, { 2, "set.flac", "flac" }, { 3, "set.m4a", "aac" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new folder for each format, so the listing at the end shows what this one export left.
        // The log is kept here too and is therefore deleted after the capture has closed.
        testsupport::TempFolder out;
        const auto file = out.file (c.name);
        MixExporter::Options options;
        options.format = c.format;
        options.sampleRate = 48000;
        options.normalise = true;
        options.targetLufs = -14;

        juce::String log;
        {
            testsupport::CapturedStdout captured (out.file ("log.txt"));
            const auto exporting = ExportDialog::exportInBackground (controller(), file, options, true, {});
            testsupport::pumpUntil (
                [&]
                {
                    const auto t = captured.text();
                    // Either outcome ends the wait, so a failed export is reported with its log at
                    // once and doesn't run into the two-minute limit.
                    return t.contains ("[export] file=") || t.contains ("FAILED");
                },
                120000);
            log = captured.text();
        }
        out.file ("log.txt").deleteFile();
        ASSERT_TRUE (log.contains ("[export] file=" + file.getFullPathName())) << log;
        EXPECT_TRUE (log.contains ("[export] stems of 1 of 3 tracks copied to " + out.file ("set stems").getFullPathName())) << log;
        // The number between "output=" and the next space. If the log has no such text, the empty
        // string reads as 0.0 and fails against -14.
        const auto measuredOutput = log.fromFirstOccurrenceOf ("output=", false, false).upToFirstOccurrenceOf (" ", false, false);
        EXPECT_NEAR (measuredOutput.getDoubleValue(), -14.0, 0.3) << log;

        juce::String probe;
        ASSERT_TRUE (testsupport::runProgram ({ "ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                                "stream=codec_name,sample_rate,bits_per_raw_sample,bits_per_sample,bit_rate", "-of",
                                                "default=noprint_wrappers=1", file.getFullPathName() },
                                              &probe));
        EXPECT_TRUE (probe.contains ("codec_name=" + juce::String (c.codec))) << probe;
        EXPECT_TRUE (probe.contains ("sample_rate=48000")) << probe;
        if (c.format == 3)
        {
            const auto rate = probe.fromFirstOccurrenceOf ("bit_rate=", false, false).getIntValue();
            EXPECT_NEAR (rate, 192000, 12000) << probe;
        }
        else
        {
            // ffprobe puts the bit depth under one key or the other depending on the codec, so
            // either will do. The sources are 16-bit at 44100 Hz, so 24 bits and 48000 Hz can't
            // have been carried over from them.
            EXPECT_TRUE (probe.contains ("bits_per_raw_sample=24") || probe.contains ("bits_per_sample=24")) << probe;
        }

        juce::String loudness;
        testsupport::runProgram (
            { "ffmpeg", "-nostats", "-hide_banner", "-i", file.getFullPathName(), "-af", "ebur128", "-f", "null", "-" }, &loudness);
        // The ebur128 filter also prints running values with an "I:" of their own while it works.
        // Starting from the last "Integrated loudness:" leaves the final summary to read.
        const auto summary = loudness.fromLastOccurrenceOf ("Integrated loudness:", false, false);
        const auto lufs = summary.fromFirstOccurrenceOf ("I:", false, false).trim().getDoubleValue();
        EXPECT_NEAR (lufs, -14.0, 0.3) << summary;

        // cuetools knows no MP4 file type, so an m4a's sheet is read as if it named a WAVE.
        auto cue = out.file ("set.cue");
        if (c.format == 3)
        {
            // The copy goes to the music folder, because an extra file in the export's folder
            // would break the listing below. The quote in the search text ties the replacement to
            // the type word behind the closing quote of the file name.
            const auto copy = music.file ("m4a-as-wave.cue");
            copy.replaceWithText (cue.loadFileAsString().replace ("\" MP4", "\" WAVE"));
            cue = copy;
        }
        juce::String breaks;
        ASSERT_TRUE (testsupport::runProgram ({ "cuebreakpoints", cue.getFullPathName() }, &breaks)) << breaks;
        const auto starts = controller().buildTimeline().trackStartTimes();
        auto lines = juce::StringArray::fromLines (breaks.trim());
        lines.removeEmptyStrings();
        // cuebreakpoints prints the points between tracks and leaves out the start of the first,
        // so three tracks give two lines and line i belongs to start i + 1.
        ASSERT_EQ (lines.size() + 1, (int) starts.size()) << breaks;
        for (int i = 0; i < lines.size(); ++i)
        {
            // The last part counts CD frames, 75 to the second: "0:38.50" splits into 0, 38 and
            // 50, which is 38 + 50 / 75, about 38.667 s. Without a frame part the seconds are read
            // as they are.
            const auto parts = juce::StringArray::fromTokens (lines[i], ":.", "");
            const auto seconds = parts.size() == 3 ? parts[0].getIntValue() * 60 + parts[1].getIntValue() + parts[2].getIntValue() / 75.0
                                                   : parts[0].getIntValue() * 60 + parts[1].getDoubleValue();
            // A cue sheet can't place a start more finely than one frame, about 0.0133 s, so that
            // much difference is allowed.
            EXPECT_NEAR (seconds, starts[(size_t) i + 1], 1.0 / 75 + 1e-6) << lines[i];
        }

        juce::StringArray left;
        for (const auto& f : out.folder().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            left.add (f.getFileName());
        left.sort (false);
        juce::StringArray expected{ c.name, "set stems", "set.cue", "set.txt" };
        expected.sort (false);
        EXPECT_EQ (left, expected) << "no temporary file: " << left.joinIntoString ("|");
    }
}

TEST_F (ExportJob, BackgroundExportWithoutAMixSaysSo)
{
    juce::String log;
    {
        testsupport::CapturedStdout captured (temp.file ("log.txt"));
        // No mix was added in this test. The call returns null without starting anything, so the
        // line is already there to read without pumping the message loop.
        EXPECT_EQ (ExportDialog::exportInBackground (controller(), temp.file ("x.wav"), {}, false, {}), nullptr);
        log = captured.text();
    }
    EXPECT_EQ (log, "[export] no mix\n");
}

TEST_F (ExportJob, MeasuresWhatItCanRead)
{
    temp.file ("noise.m4a").replaceWithText ("not audio at all");
    EXPECT_EQ (ExportDialog::measureLoudness (temp.file ("noise.m4a")), "n/a");
    EXPECT_EQ (ExportDialog::measureLoudness (temp.file ("missing.wav")), "n/a");
    const auto tone = temp.file ("tone.wav");
    ASSERT_TRUE (testsupport::writeWav (tone, testsupport::makeSines (48000, 48000 * 3, { 1000 }, 0.1f), 48000));
    const auto lufs = ExportDialog::measureLoudness (tone);
    EXPECT_NE (lufs, "n/a");
    // "n/a" would read as 0.0 and fail here as well. The wide range asks for a plausible level of
    // the quiet tone, not an exact one.
    EXPECT_LT (lufs.getDoubleValue(), -10.0);
    EXPECT_GT (lufs.getDoubleValue(), -30.0);
}
