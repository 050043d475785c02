/*
 * Exercises saving, loading and reading of the sampler's documents, from a tree in memory to bytes
 * on disk and back. Files are compared as whole byte strings, so that a partly written one can't
 * pass for a good one. The tests that touch the disk work in a ScopedFolder of their own, which
 * goes away with them. A full drive and a killed process are brought about for real, through POSIX
 * limits and signals. Parsing and value reading are checked by tables, whose first column names
 * the row that fails.
 */
#include "sampler/documents/SamplerDocument.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tunelark::sampler;

namespace
{
    struct ScopedFolder
    {
        // The random name keeps tests that run at the same time in several processes from deleting
        // each other's files.
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("sampler-document-" + juce::Uuid().toString());
        ScopedFolder() { folder.createDirectory(); }
        ~ScopedFolder() { folder.deleteRecursively(); }
        // Lists files and folders directly inside, hidden ones too, so that a temporary left
        // beside the document shows up in a comparison. Sorting makes the result independent of
        // the order in which the file system hands out entries.
        juce::StringArray names() const
        {
            juce::StringArray list;
            for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
                list.add (f.getFileName());
            list.sort (false);
            return list;
        }
    };

    // Gives the raw bytes with no decoding, so that a byte-order mark or a bare LF isn't smoothed
    // over. The result of the load isn't looked at: a file that can't be read comes out as an
    // empty string.
    std::string bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return std::string ((const char*) block.getData(), block.getSize());
    }

    // Builds a document that can be checked from its own content, because the label is stored once
    // and repeated in every entry. tree (2, "x") holds the label "x" and the list "entry 0 of x",
    // "entry 1 of x". The count of entries also sets how large the file gets and how long a save
    // takes.
    juce::var tree (int entries, const juce::String& label)
    {
        auto* object = new juce::DynamicObject();
        // The var takes a counted reference to the object, which frees it in the end. The plain
        // pointer stays usable for as long as the var lives.
        juce::var result (object);
        object->setProperty ("label", label);
        juce::Array<juce::var> list;
        for (int i = 0; i < entries; ++i)
            list.add (juce::String ("entry ") + juce::String (i) + " of " + label);
        object->setProperty ("list", list);
        return result;
    }
} // namespace

TEST (SamplerDocument, TextIsMultiLineUtf8WithCrLfAndNoByteOrderMark)
{
    auto* object = new juce::DynamicObject();
    juce::var value (object);
    object->setProperty ("name", juce::String::fromUTF8 ("Kick \xf0\x9f\xa5\x81 \xc3\xa9"));
    object->setProperty ("bpm", 120.5);
    object->setProperty ("on", true);

    const auto text = documentText (value);
    EXPECT_NE (text.substr (0, 3), "\xef\xbb\xbf");
    // Makes sure there are line ends at all; text on a single line would pass the loop below
    // without testing anything.
    EXPECT_NE (text.find ("\r\n"), std::string::npos);
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n')
        {
            ASSERT_TRUE (i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
        }

    ScopedFolder dir;
    const auto file = dir.folder.getChildFile ("kit.json");
    const auto saved = writeDocument (file, value, "the sampler's kit");
    EXPECT_TRUE (saved.ok);
    EXPECT_TRUE (saved.message.isEmpty());
    EXPECT_EQ (bytesOf (file), text);
    EXPECT_EQ (dir.names(), juce::StringArray ("kit.json")) << "no temporary stays";

    // Read back, the emoji comes back whole rather than as two halves.
    const auto read = readDocument (file, "the sampler's kit");
    EXPECT_FALSE (read.damaged);
    EXPECT_EQ (readText (read.value["name"]), juce::String::fromUTF8 ("Kick \xf0\x9f\xa5\x81 \xc3\xa9"));
    // Writing the value that was read gives the same bytes, so the order of the properties and the
    // form of the numbers survive a round trip.
    EXPECT_EQ (documentText (read.value), text);
}

TEST (SamplerDocument, AFullDriveIsReportedAndLeavesTheOldFileWhole)
{
    ScopedFolder dir;
    const auto file = dir.folder.getChildFile ("kit.json");
    ASSERT_TRUE (writeDocument (file, tree (10, "old"), "the sampler's kit").ok);
    const auto before = bytesOf (file);

    // A write past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with an error instead, and writeDocument gets to report it.
    const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit oldLimit{};
    getrlimit (RLIMIT_FSIZE, &oldLimit);
    rlimit limit = oldLimit;
    // Room for the old file and 1000 bytes more, while 5000 entries of at least 14 characters need
    // over 70000, so the save has to fail on the way. Only the soft limit is lowered, since a
    // process without privileges can't raise a lowered hard limit again.
    limit.rlim_cur = (rlim_t) before.size() + 1000;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limit), 0);
    const auto saved = writeDocument (file, tree (5000, "new"), "the sampler's kit");
    // The limit holds for the whole process, so it is put back before the expectations, which may
    // themselves lead to output into a file.
    setrlimit (RLIMIT_FSIZE, &oldLimit);
    std::signal (SIGXFSZ, oldHandler);

    EXPECT_FALSE (saved.ok);
    EXPECT_EQ (saved.message, "Couldn't save the sampler's kit: the drive is full.");
    EXPECT_EQ (bytesOf (file), before);
    EXPECT_EQ (dir.names(), juce::StringArray ("kit.json"));
}

TEST (SamplerDocument, AFolderThatCantBeMadeIsReported)
{
    ScopedFolder dir;
    // A plain file takes the name that the document's folder would need, so making the folder
    // fails whatever rights the user has.
    const auto blocker = dir.folder.getChildFile ("Groove");
    ASSERT_TRUE (blocker.replaceWithText ("a file where the folder goes"));
    const auto saved = writeDocument (blocker.getChildFile ("groove.json"), tree (1, "x"), "the groove");
    EXPECT_FALSE (saved.ok);
    // Only the opening and the full stop are pinned; the wording of the reason between them is
    // left free.
    EXPECT_TRUE (saved.message.startsWith ("Couldn't save the groove: ")) << saved.message;
    EXPECT_TRUE (saved.message.endsWith (".")) << saved.message;
}

TEST (SamplerDocument, AProcessKilledWhileSavingLeavesAWholeFile)
{
    ScopedFolder dir;
    const auto file = dir.folder.getChildFile ("kit.json");
    ASSERT_TRUE (writeDocument (file, tree (20000, "start"), "the sampler's kit").ok);

    // The fixed seed gives the same delays on every run, though where in a save the kill lands
    // still depends on the machine.
    juce::Random random (7);
    for (int round = 0; round < 8; ++round)
    {
        const auto child = fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            // The child leaves this loop only through SIGKILL. It must not return, or it would go
            // on running tests and its copy of dir would delete the folder that the parent is
            // using. Save 7 writes 20002 entries "of 7", so neighbouring saves differ in both
            // length and text.
            for (int save = 1;; ++save)
                writeDocument (file, tree (20000 + save % 5, juce::String (save)), "the sampler's kit");
        }
        juce::Thread::sleep (20 + random.nextInt (200));
        ASSERT_EQ (kill (child, SIGKILL), 0);
        int status = 0;
        // Waits until the child is really gone, so that nothing writes to the file while it is
        // read, and no zombie process is left over.
        ASSERT_EQ (waitpid (child, &status, 0), child);

        // Every saved tree vouches for itself: its label fixes the list's length and text.
        juce::var value;
        ASSERT_TRUE (parseDocument (bytesOf (file), value)) << "round " << round;
        const auto label = value["label"].toString();
        const auto* list = value["list"].getArray();
        ASSERT_NE (list, nullptr);
        // "start" is still right when the first child dies before its first save is complete.
        // Label "7" asks for 20000 + 7 % 5 = 20002 entries.
        EXPECT_EQ (list->size(), label == "start" ? 20000 : 20000 + label.getIntValue() % 5);
        EXPECT_EQ (list->getLast().toString(), "entry " + juce::String (list->size() - 1) + " of " + label);
    }
}

TEST (SamplerDocument, HostileTextIsRefusedOrReadWithoutHarm)
{
    struct Row
    {
        const char* what;
        std::string bytes;
        bool parsed;
    };
    // The two bracket pairs pin the nesting limit from both sides. Digits and brackets inside
    // quotes, single or double, count neither as long numbers nor as nesting, and a quote held in
    // single quotes must not throw off where text starts and ends. A true here says only that a
    // tree came out; what odd values turn into is checked after the loop.
    const std::vector<Row> rows = {
        { "an object", "{\"a\": 1}", true },
        { "an array counts as an object", "[1, 2]", true },
        { "a byte-order mark is no damage", "\xef\xbb\xbf{}", true },
        { "null", "null", false },
        { "a number", "5", false },
        { "text", "\"kit\"", false },
        { "empty", "", false },
        { "cut off", "{\"banks\": [", false },
        { "100000 brackets", std::string (100000, '['), false },
        { "nesting of 64 is fine", std::string (64, '[') + std::string (64, ']'), true },
        { "nesting of 65 is refused", std::string (65, '[') + std::string (65, ']'), false },
        { "a 25-digit integer is held at 18 nines", "{\"bpm\": 1234567890123456789012345}", true },
        { "an 18-digit integer", "{\"bpm\": 123456789012345678}", true },
        { "19 digits before a fraction", "{\"bpm\": 1234567890123456789.5}", true },
        { "a 5-digit exponent", "{\"bpm\": 1e99999}", true },
        { "a zero character in text is dropped", "{\"name\": \"a\\u0000b\"}", true },
        { "1e999 parses, to be read as missing", "{\"bpm\": 1e999}", true },
        { "digits inside text are only text", "{\"name\": \"1234567890123456789012345 [[[[\"}", true },
        { "an escaped quote doesn't end the text", "{\"name\": \"a\\\"[[\"}", true },
        { "bytes that aren't UTF-8 read as Latin-1", "{\"name\": \"caf\xe9\"}", true },
        { "a minus before text", "{\"bpm\": - \"00000000000000000000\"}", false },
        { "a negative number", "{\"bpm\": -123456789012345678}", true },
        { "a quote in single quotes doesn't hide a long number", "{\"a\": '\"', \"b\": 1234567890123456789012345, \"c\": \"\"}", true },
        { "digits in single quotes are text", "{\"a\": '1234567890123456789012345'}", true },
    };
    for (const auto& row : rows)
    {
        juce::var value;
        EXPECT_EQ (parseDocument (row.bytes, value), row.parsed) << row.what;
        // A refusal has to leave the value void too, so that a caller never sees half a tree.
        if (!row.parsed)
        {
            EXPECT_TRUE (value.isVoid()) << row.what;
        }
    }

    juce::var value;
    // One odd value costs only itself.
    ASSERT_TRUE (parseDocument ("{\"a\": '\"', \"b\": 1234567890123456789012345, \"c\": \"x\\u0000y\\\\u0000\", \"d\": -1e-99999}", value));
    // Eighteen nines still fit a signed 64-bit integer, which 25 digits don't.
    EXPECT_EQ (value["b"].toString(), "999999999999999999");
    EXPECT_EQ (readText (value["c"]), "xy\\u0000") << "an escaped backslash is no escape";
    EXPECT_EQ (readNumber (value, "d", 1.0), 0.0);
    EXPECT_EQ (readText (value["a"]), "\"");
    ASSERT_TRUE (parseDocument ("{\"name\": \"caf\xe9\"}", value));
    EXPECT_EQ (readText (value["name"]), juce::String::fromUTF8 ("caf\xc3\xa9"));
    ASSERT_TRUE (parseDocument ("{\"bpm\": 1e999, \"n\": \"nan\", \"i\": \"inf\"}", value));
    // 1e999 is beyond a double, so it counts as missing and the fallback of 120 is given. The two
    // texts below are present, so they don't fall back.
    EXPECT_EQ (readNumber (value, "bpm", 120.0), 120.0);
    EXPECT_EQ (readNumber (value, "n", 120.0), 0.0) << "text that isn't a number reads as 0";
    EXPECT_EQ (readNumber (value, "i", 120.0), 0.0);
    EXPECT_EQ (parseDocument (std::string ((size_t) (64 << 20) + 1, ' '), value), false) << "over 64 MiB";
}

TEST (SamplerDocument, ADamagedFileIsSetAsideWithASentence)
{
    struct Row
    {
        const char* what;
        std::string bytes;
        bool damaged;
    };
    const std::vector<Row> rows = {
        { "a good file", "{\"bpm\": 100}", false },
        { "not JSON", "{\"bpm\": ", true },
        { "not an object", "5", true },
        { "a hostile nesting", std::string (100000, '['), true },
    };
    for (const auto& row : rows)
    {
        ScopedFolder dir;
        const auto file = dir.folder.getChildFile ("groove.json");
        ASSERT_TRUE (file.replaceWithData (row.bytes.data(), row.bytes.size()));
        const auto read = readDocument (file, "the groove");
        EXPECT_EQ (read.damaged, row.damaged) << row.what;
        if (!row.damaged)
        {
            EXPECT_TRUE (read.message.isEmpty());
            EXPECT_EQ (readInteger (read.value, "bpm", 0), 100);
            continue;
        }
        // The damaged bytes are moved to another name, which leaves the document's own name free:
        // the next save can't overwrite them.
        EXPECT_TRUE (read.value.isVoid()) << row.what;
        EXPECT_FALSE (file.exists()) << row.what;
        ASSERT_TRUE (read.keptAs.existsAsFile()) << row.what;
        EXPECT_EQ (bytesOf (read.keptAs), row.bytes) << "kept as it was";
        EXPECT_TRUE (read.keptAs.getFileName().matchesWildcard ("groove (damaged \?\?\?\?-\?\?-\?\? \?\?-\?\?-\?\?).json", false))
            << read.keptAs.getFileName();
        EXPECT_EQ (read.message, "The file of the groove was damaged. It was kept as \"" + read.keptAs.getFileName() +
                                     "\", and the groove starts afresh.");

        // A second damaged file in the same second doesn't replace the first one kept.
        ASSERT_TRUE (file.replaceWithData (row.bytes.data(), row.bytes.size()));
        const auto again = readDocument (file, "the groove");
        EXPECT_TRUE (again.keptAs.existsAsFile());
        EXPECT_TRUE (read.keptAs.existsAsFile());
    }

    // A file that isn't there is no damage: the value is void, as for a damaged one, but there is
    // no message to show.
    ScopedFolder dir;
    const auto missing = readDocument (dir.folder.getChildFile ("kit.json"), "the sampler's kit");
    EXPECT_FALSE (missing.damaged);
    EXPECT_TRUE (missing.message.isEmpty());
    EXPECT_TRUE (missing.value.isVoid());
}

TEST (SamplerDocument, ValuesReadByTheSharedRules)
{
    juce::var doc;
    ASSERT_TRUE (parseDocument (R"({"null": null, "yes": true, "no": false, "text": " 12.5x", "word": "abc",
        "flagText": " Yes ", "flagZero": "0", "object": {}, "list": [1], "fraction": -3.9, "huge": 1e300,
        "hugeNeg": -1e300, "big": 123456789012345678, "inf": 1e999})",
                                    doc));
    struct Row
    {
        const char* key;
        double number;
        int integer;
        bool flag;
    };
    // Absent and infinite values give the fallbacks 7, 7 and true, while null is present and reads
    // as 0 and false. Text gives its leading number, so " 12.5x" is 12.5, and 12 as an integer.
    // Integers are cut toward zero, -3.9 to -3, and held at the ends of the int range. Objects and
    // lists have no number, yet read as a true flag.
    const std::vector<Row> rows = {
        { "missing", 7.0, 7, true },     { "null", 0.0, 0, false },           { "yes", 1.0, 1, true },
        { "no", 0.0, 0, false },         { "text", 12.5, 12, true },          { "word", 0.0, 0, false },
        { "flagText", 0.0, 0, true },    { "flagZero", 0.0, 0, false },       { "object", 0.0, 0, true },
        { "list", 0.0, 0, true },        { "fraction", -3.9, -3, true },      { "huge", 1e300, 2147483647, true },
        { "hugeNeg", -1e300, -2147483647 - 1, true }, { "big", 123456789012345678.0, 2147483647, true },
        { "inf", 7.0, 7, true },
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ (readNumber (doc, row.key, 7.0), row.number) << row.key;
        EXPECT_EQ (readInteger (doc, row.key, 7), row.integer) << row.key;
        EXPECT_EQ (readFlag (doc, row.key, true), row.flag) << row.key;
    }
    EXPECT_EQ (readNumber (juce::var (5), "a", 2.0), 2.0) << "not an object: every key is missing";
}

TEST (SamplerDocument, OnlyPlainFileNamesBecomeFileNames)
{
    struct Row
    {
        const char* text;
        const char* read;
    };
    // A refused name reads as empty text and isn't trimmed to its last part: "../../x.wav" gives
    // "" and not "x.wav". Backslashes are refused on every platform.
    const std::vector<Row> rows = {
        { "Kick 1a2b3c4d.wav", "Kick 1a2b3c4d.wav" },
        { "../../x.wav", "" },
        { "/etc/passwd", "" },
        { "..", "" },
        { ".", "" },
        { "a\\b.wav", "" },
        { "a\x01.wav", "" },
        { "", "" },
    };
    for (const auto& row : rows)
        EXPECT_EQ (readFileName (juce::var (juce::String (row.text))), juce::String (row.read)) << row.text;
    // A value that isn't text is turned into text first and then judged by the same rules.
    EXPECT_EQ (readFileName (juce::var (5)), "5");
}
