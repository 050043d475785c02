/*
 * Checks the cue sheet and the text tracklist that MixExporter writes beside an exported mix, down
 * to the byte. A table of mixes goes through writeCueAndTracklist, and the files read back are
 * compared with text put together by small helpers, then checked line by line for the shape of a
 * cue sheet. Other tests block one of the two files to show that the sheet is written before the
 * tracklist. The last one has cuetools read a sheet, so the format isn't judged by this code
 * alone.
 */
#include "mix/MixExporter.h"
#include "mix/Tracklist.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using tunelark::TracklistRow;

namespace
{
// A missing file gives a text of its own, so it can't pass for an empty one.
std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    if (!file.loadFileAsData (data))
        return "(no file)";
    return std::string (static_cast<const char*> (data.getData()), data.getSize());
}

// The sheet uses CRLF line ends throughout. The title and file name go in as given, so a caller
// has to pass them with the quotes already replaced.
std::string header (const std::string& title, const std::string& file, const std::string& type)
{
    return "PERFORMER \"Tunelark\"\r\nTITLE \"" + title + "\"\r\nFILE \"" + file + "\" " + type + "\r\n";
}

std::string cueTrack (int number, const std::string& title, const std::string& artist, const std::string& index)
{
    // Numbers are padded to two digits but not cut to them: 1 gives "01" and 100 gives "100",
    // which still fits the buffer with ease.
    char line[32];
    std::snprintf (line, sizeof (line), "  TRACK %02d AUDIO\r\n", number);
    return line + ("    TITLE \"" + title + "\"\r\n    PERFORMER \"" + artist + "\"\r\n    INDEX 01 " + index + "\r\n");
}
} // namespace

TEST (CueSheet, WritesTheSheetAndTracklistByteForByte)
{
    // A row gives either a whole file or some parts of it. The last two lists have defaults so
    // that rows with whole files can leave them out.
    struct Row
    {
        const char* what;
        std::string fileName, mixTitle;
        std::vector<TracklistRow> rows;
        std::vector<double> times;
        std::string cue, tracklist; // whole files; empty: checked by the parts below
        std::vector<std::string> cueHas = {}, tracklistHas = {};
    };

    std::vector<TracklistRow> hundred;
    std::vector<double> hundredTimes;
    // Track 100 starts at 99 x 72 = 7128 s, which is 118:48 in the sheet and 1:58:48 in the
    // tracklist.
    for (int i = 0; i < 100; ++i)
    {
        hundred.push_back ({ "T" + std::to_string (i + 1), "A" });
        hundredTimes.push_back (i * 72.0);
    }

    // Sheet times are minutes, seconds and frames, 75 to the second and rounded: 62.5 s has 37.5
    // frames over and gives 01:02:38. Minutes run on past 59, so 3725.9 s is 62:05:68. The
    // tracklist drops the fraction and adds hours from 3600 s on. In the sheet each control
    // character becomes one space, so CRLF leaves two. The tracklist replaces only line breaks and
    // keeps quotes, tabs and the rest.
    const Row table[]{
        { "a track at 62.5 s",
          "mix.wav",
          "Friday",
          { { "One", "Ann" }, { "Two", "Bob" } },
          { 0, 62.5 },
          header ("Friday", "mix.wav", "WAVE") + cueTrack (1, "One", "Ann", "00:00:00") + cueTrack (2, "Two", "Bob", "01:02:38"),
          "00:00 Ann \xe2\x80\x93 One\r\n01:02 Bob \xe2\x80\x93 Two\r\n" },
        { "a track an hour, 2 minutes and 5.9 s in",
          "mix.wav",
          "Long",
          { { "One", "Ann" }, { "Two", "Bob" } },
          { 0, 3725.9 },
          header ("Long", "mix.wav", "WAVE") + cueTrack (1, "One", "Ann", "00:00:00") + cueTrack (2, "Two", "Bob", "62:05:68"),
          "00:00 Ann \xe2\x80\x93 One\r\n1:02:05 Bob \xe2\x80\x93 Two\r\n" },
        { "quotes become apostrophes in the sheet only",
          "say \"hi\".wav",
          "The \"best\" mix",
          { { "Say \"Hi\"", "The \"Band\"" } },
          { 0 },
          header ("The 'best' mix", "say 'hi'.wav", "WAVE") + cueTrack (1, "Say 'Hi'", "The 'Band'", "00:00:00"),
          "00:00 The \"Band\" \xe2\x80\x93 Say \"Hi\"\r\n" },
        { "an .M4A file is MP4", "Mix.M4A", "M", {}, {}, header ("M", "Mix.M4A", "MP4"), "\r\n" },
        { "a .flac file is WAVE", "mix.flac", "M", {}, {}, header ("M", "mix.flac", "WAVE"), "\r\n" },
        { "the hundredth track",
          "mix.wav",
          "M",
          hundred,
          hundredTimes,
          "",
          "",
          { "  TRACK 99 AUDIO\r\n", "  TRACK 100 AUDIO\r\n    TITLE \"T100\"\r\n    PERFORMER \"A\"\r\n    INDEX 01 118:48:00\r\n" },
          { "\r\n1:58:48 A \xe2\x80\x93 T100\r\n" } },
        { "a two-hour mix and just under an hour",
          "mix.wav",
          "M",
          { { "a", "x" }, { "b", "y" }, { "c", "z" } },
          { 0, 3599.99, 7200 },
          "",
          "00:00 x \xe2\x80\x93 a\r\n59:59 y \xe2\x80\x93 b\r\n2:00:00 z \xe2\x80\x93 c\r\n",
          { "INDEX 01 59:59:74\r\n", "INDEX 01 120:00:00\r\n" } },
        { "more rows than times start at 0",
          "mix.wav",
          "M",
          { { "a", "x" }, { "b", "y" } },
          { 30 },
          header ("M", "mix.wav", "WAVE") + cueTrack (1, "a", "x", "00:30:00") + cueTrack (2, "b", "y", "00:00:00"),
          "00:30 x \xe2\x80\x93 a\r\n00:00 y \xe2\x80\x93 b\r\n" },
        { "line breaks and control characters can't start a command",
          "mix.wav",
          "Mine\r\nFILE \"other.wav\" WAVE",
          { { "Title\r\nFILE \"evil.wav\" WAVE\n", "Art\tist\x01" } },
          { 0 },
          header ("Mine  FILE 'other.wav' WAVE", "mix.wav", "WAVE") + cueTrack (1, "Title  FILE 'evil.wav' WAVE ", "Art ist ", "00:00:00"),
          "00:00 Art\tist\x01 \xe2\x80\x93 Title  FILE \"evil.wav\" WAVE \r\n" },
        { "Unicode line breaks in the tracklist",
          "mix.wav",
          "M",
          { { "a\xe2\x80\xa8"
              "b\xc2\x85"
              "c",
              "\xc3\xa9t\xc3\xa9" } },
          { 0 },
          "",
          "00:00 \xc3\xa9t\xc3\xa9 \xe2\x80\x93 a b c\r\n" },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.what);
        testsupport::TempFolder temp;
        // The names are UTF-8, which has to be said: juce::String's plain constructor expects
        // ASCII.
        const auto audio = temp.file (juce::String::fromUTF8 (row.fileName.c_str()));
        ASSERT_TRUE (MixExporter::writeCueAndTracklist (audio, juce::String::fromUTF8 (row.mixTitle.c_str()), row.rows, row.times));

        const auto cue = bytesOf (audio.withFileExtension ("cue"));
        const auto text = bytesOf (audio.withFileExtension ("txt"));
        // An empty expectation means "not compared", not "the file is empty".
        if (!row.cue.empty())
        {
            EXPECT_EQ (cue, row.cue);
        }
        if (!row.tracklist.empty())
        {
            EXPECT_EQ (text, row.tracklist);
        }
        for (const auto& part : row.cueHas)
            EXPECT_NE (cue.find (part), std::string::npos) << part;
        for (const auto& part : row.tracklistHas)
            EXPECT_NE (text.find (part), std::string::npos) << part;
        // The file must also equal tracklistText with its line ends turned into CRLF, so the text
        // from that function and the exported one can't drift apart.
        EXPECT_EQ (text,
                   [&]
                   {
                       std::string crlf;
                       for (const auto ch : tunelark::tracklistText (row.rows, row.times))
                           crlf += ch == '\n' ? std::string ("\r\n") : std::string (1, ch);
                       return crlf;
                   }());

        // Every line of the sheet is one of its commands.
        juce::StringArray lines;
        // Splitting at the line feed leaves the carriage return on each line, where it is checked.
        // The empty piece after the last break is skipped.
        lines.addTokens (juce::String::fromUTF8 (cue.c_str()), "\n", "");
        int fileLines = 0;
        for (auto line : lines)
        {
            if (line.isEmpty())
                continue;
            EXPECT_TRUE (line.endsWithChar ('\r')) << line;
            // Trimmed first because the commands under a track are indented.
            const auto command = line.trim().upToFirstOccurrenceOf (" ", false, false);
            EXPECT_TRUE (juce::StringArray ({ "PERFORMER", "TITLE", "FILE", "TRACK", "INDEX" }).contains (command)) << line;
            fileLines += command == "FILE" ? 1 : 0;
        }
        // This is what the row with "FILE" inside its titles is after: that text must stay within
        // its quotes and not start a second command.
        EXPECT_EQ (fileLines, 1);
    }
}

TEST (CueSheet, WritesNoTracklistWhenTheSheetCantBeWritten)
{
    testsupport::TempFolder temp;
    const auto audio = temp.file ("mix.wav");
    // A folder with the sheet's name makes the write fail. The old tracklist must then survive,
    // which holds only if the sheet is tried first.
    audio.withFileExtension ("cue").createDirectory();
    audio.withFileExtension ("txt").replaceWithText ("old list");

    EXPECT_FALSE (MixExporter::writeCueAndTracklist (audio, "M", { { "a", "x" } }, { 0 }));
    EXPECT_TRUE (audio.withFileExtension ("cue").isDirectory());
    EXPECT_EQ (audio.withFileExtension ("txt").loadFileAsString(), "old list");

    // A folder that isn't there: nothing is written, and it says so.
    EXPECT_FALSE (MixExporter::writeCueAndTracklist (temp.file ("gone").getChildFile ("mix.wav"), "M", { { "a", "x" } }, { 0 }));
    // The two are the cue folder and the old list from above, so the missing folder wasn't created
    // along the way.
    EXPECT_EQ (temp.folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);

    // A tracklist that can't be written after the sheet was.
    const auto other = temp.file ("other.wav");
    other.withFileExtension ("txt").createDirectory();
    // False doesn't mean that nothing was written: here the sheet is complete and stays.
    EXPECT_FALSE (MixExporter::writeCueAndTracklist (other, "M", { { "a", "x" } }, { 0 }));
    EXPECT_TRUE (other.withFileExtension ("cue").existsAsFile());
}

TEST (CueSheet, CuetoolsReadsTheTrackStarts)
{
    if (!testsupport::haveProgram ("cuebreakpoints"))
        GTEST_SKIP() << "cuetools is not installed";
    testsupport::TempFolder temp;
    const auto audio = temp.file ("set.flac");
    // The second title has quotes, which would end the field early for another program if they
    // reached the sheet unchanged.
    ASSERT_TRUE (MixExporter::writeCueAndTracklist (audio, "Set", { { "a", "x" }, { "b \"q\"", "y" }, { "c", "z" } }, { 0, 62.5, 3725.9 }));
    juce::String output;
    ASSERT_TRUE (testsupport::runProgram ({ "cuebreakpoints", audio.withFileExtension ("cue").getFullPathName() }, &output));
    // cuebreakpoints prints where to split the audio, so three tracks give two lines and the start
    // at 0 isn't among them. The frames match the table's: 38 and 68.
    EXPECT_EQ (output, "1:02.38\n62:05.68\n");
}
