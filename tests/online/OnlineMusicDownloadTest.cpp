/*
 * Runs downloads from a local HTTP server into temporary folders and checks what they leave on
 * disk. The path in the address picks the server's behaviour, which `songs` decides: a whole,
 * slow, empty or cut body, or a 404. Errors are turned into text and folders into sorted name
 * lists, so a test can compare the message, the file's bytes and the folder's whole content.
 * `downloadTrack` picks a free name inside a folder, while `download` writes to a given target and
 * replaces it.
 */
#include "online/LocalHttpServer.h"
#include "online/OnlineMusic.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace testsupport;
using namespace tunelark;

namespace
{
// Only OnlineMusicError becomes text. Another exception type passes through and, when this runs
// inside a std::thread, ends the process.
juce::String errorOf (const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const OnlineMusicError& e)
    {
        return juce::String (juce::CharPointer_UTF8 (e.what()));
    }
    return "(no error)";
}

// Byte i is (i * 7) % 253: byte 36 is 252 and byte 37 is 259 % 253 = 6. The pattern repeats after
// 253 bytes, which doesn't divide 65536, so a lost or doubled block shows up as a mismatch. A
// shorter song is also the exact start of a longer one.
juce::MemoryBlock song (size_t size)
{
    juce::MemoryBlock block (size);
    for (size_t i = 0; i < size; ++i)
        static_cast<char*> (block.getData())[i] = (char) ((i * 7) % 253);
    return block;
}

const auto songBody = song (200 * 1000);
// Spans sixteen blocks of 65536 bytes, the last one partly filled, which leaves room to cancel,
// cap or fail in the middle.
const auto bigBody = song (1000 * 1000);

LocalHttpServer::Answer songs (const LocalHttpServer::Request& request)
{
    const auto path = request.pathOnly();
    LocalHttpServer::Answer a;
    // The 300 ms delay makes simultaneous downloads overlap. "/cut" sends 100,000 bytes after
    // announcing 1,000,000, so the client can notice the early end. Unknown paths fall through to
    // 404, which "/missing" relies on.
    if (path == "/song")
        a.body = songBody;
    else if (path == "/slow-song")
        a.body = songBody, a.delayMs = 300;
    else if (path == "/big")
        a.body = bigBody;
    else if (path == "/empty")
        a.body = {};
    else if (path == "/cut")
        a.body = song (100 * 1000), a.announcedLength = 1000 * 1000;
    else
        a.status = 404;
    return a;
}

// A file that can't be read gives an empty block, so comparing it with a song body fails.
juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

// Every name in the folder, hidden ones included: a stray ".part" must be seen.
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());
    // Directory order is unspecified, so the names are sorted, with case counting, before they are
    // compared.
    names.sort (false);
    return names;
}

OnlineTrack trackOf (const juce::String& artist, const juce::String& title, const juce::String& url)
{
    OnlineTrack t;
    t.artist = artist;
    t.title = title;
    t.downloadUrl = url;
    return t;
}

// A file-size limit makes writes fail part-way, as a full disk would; the
// signal it raises is turned into a plain write error.
class ScopedFileSizeLimit
{
public:
    // The signal is ignored before the limit drops, because its default action would end the
    // process at the first oversized write. Limit and handler both belong to the whole process, so
    // keep the scope short.
    explicit ScopedFileSizeLimit (rlim_t bytes) : oldHandler (std::signal (SIGXFSZ, SIG_IGN))
    {
        getrlimit (RLIMIT_FSIZE, &oldLimit);
        auto limit = oldLimit;
        // Only the soft limit changes. The hard limit stays, so the destructor can raise the soft
        // one again without special rights.
        limit.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit()
    {
        // The limit goes back before the handler, so the low limit is never in force with the old
        // handler.
        setrlimit (RLIMIT_FSIZE, &oldLimit);
        std::signal (SIGXFSZ, oldHandler);
    }

private:
    void (*oldHandler) (int);
    rlimit oldLimit{};
};
} // namespace

TEST (OnlineMusicDownload, ATrackTakesTheNextNumberWhileItsNameOrItsPartIsTaken)
{
    LocalHttpServer server (songs);
    ASSERT_TRUE (server.isListening());
    TempFolder temp;
    const auto folder = temp.folder().getChildFile ("Downloads");
    const auto track = trackOf ("DJ A", "Kim / Lee: Live", server.url ("/song"));

    // "Downloads" doesn't exist yet, so the first download has to create it. The slash and the
    // colon in the title each become a dash.
    const auto first = OnlineMusic::downloadTrack (track, folder, {});
    EXPECT_EQ (first, folder.getChildFile ("DJ A - Kim - Lee- Live.mp3"));
    EXPECT_EQ (contentOf (first), songBody);

    // Only the part file of number 2 exists, not its mp3. That alone must reserve the number, or
    // two downloads would write into one part file.
    ASSERT_TRUE (folder.getChildFile ("DJ A - Kim - Lee- Live 2.mp3.part").replaceWithText ("another download under way"));
    const auto third = OnlineMusic::downloadTrack (track, folder, {});
    EXPECT_EQ (third.getFileName(), "DJ A - Kim - Lee- Live 3.mp3");
    EXPECT_EQ (contentOf (third), songBody);

    // A link of a name, even one leading nowhere, is taken too.
    ASSERT_EQ (::symlink ("/nowhere/at/all", folder.getChildFile ("DJ A - Kim - Lee- Live 4.mp3").getFullPathName().toRawUTF8()), 0);
    // An existence test that follows links would see nothing at number 4, so the entry itself has
    // to be looked at. With 2 held by the part, 3 by a file and 4 by the link, 5 is next.
    EXPECT_EQ (OnlineMusic::downloadTrack (track, folder, {}).getFileName(), "DJ A - Kim - Lee- Live 5.mp3");

    // A space sorts before a dot, so the numbered names come ahead of the plain one.
    EXPECT_EQ (namesIn (folder).joinIntoString ("|"),
               "DJ A - Kim - Lee- Live 2.mp3.part|DJ A - Kim - Lee- Live 3.mp3|DJ A - Kim - Lee- Live "
               "4.mp3|DJ A - Kim - Lee- Live 5.mp3|DJ A - Kim - Lee- Live.mp3");
    EXPECT_EQ (folder.getChildFile ("DJ A - Kim - Lee- Live 2.mp3.part").loadFileAsString(), "another download under way");
    EXPECT_EQ (contentOf (first), songBody) << "never replaced";

    // A track without a download address is refused before any request.
    const auto requests = server.requests();
    EXPECT_EQ (errorOf ([&] { OnlineMusic::downloadTrack (trackOf ("A", "B", {}), folder, {}); }),
               "The artist doesn't allow downloads of this track.");
    EXPECT_EQ (server.requests(), requests);
}

TEST (OnlineMusicDownload, HostileNamesLandDirectlyInTheFolder)
{
    LocalHttpServer server (songs);
    ASSERT_TRUE (server.isListening());
    TempFolder temp;
    const auto folder = temp.folder().getChildFile ("Downloads");

    // juce::File::getChildFile takes a name starting with "/" or "~" as an absolute path and
    // resolves "..", so an uncleaned name could leave the folder. The last title is 200 characters
    // of three bytes, 600 in all, above the usual limit of 255 bytes for a file name.
    const std::pair<const char*, juce::String> names[]{
        { "DJ A", "../../x" },
        { "DJ A", "/etc/passwd" },
        { "~root", "x" },
        { "~", "" },
        { "..", ".." },
        { "", "." },
        { "/", "/" },
        { "a\\b", "c\\..\\d" },
        { "DJ A", "<>:*?|\"#@,;^" },
        { "DJ A", juce::String::repeatedString ("../", 100) },
        { "DJ A", juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe6\x97\xa5"), 200) },
    };
    juce::StringArray written;
    for (const auto& [artist, title] : names)
    {
        SCOPED_TRACE (juce::String (artist) + " / " + title);
        const auto track = trackOf (artist, title, server.url ("/song"));
        const auto file = OnlineMusic::downloadTrack (track, folder, {});
        EXPECT_EQ (file.getParentDirectory(), folder);
        // No number may be added here, so a new pair in the table must clean to a name different
        // from the earlier ones.
        EXPECT_EQ (file.getFileName(), OnlineMusic::trackFileName (track));
        EXPECT_FALSE (file.getFileName().containsAnyOf ("/\\"));
        EXPECT_EQ (contentOf (file), songBody);
        written.add (file.getFileName());
    }
    auto listed = namesIn (folder);
    written.sort (false);
    EXPECT_EQ (listed, written) << "nothing else appeared in the folder";
    EXPECT_EQ (namesIn (temp.folder()), juce::StringArray ("Downloads")) << "and nothing beside it";
}

// Looking for a free name and claiming it must act as one step, otherwise two threads could settle
// on the same name.
TEST (OnlineMusicDownload, TwoDownloadsOfOneTrackAtOnceGiveTwoWholeFiles)
{
    LocalHttpServer server (songs);
    ASSERT_TRUE (server.isListening());
    TempFolder temp;
    const auto track = trackOf ("DJ A", "Same", server.url ("/slow-song"));

    constexpr int count = 4;
    juce::File files[count];
    juce::String errors[count];
    std::vector<std::thread> threads;
    // `i` is captured by value because the loop changes it while threads run. Each thread writes
    // only its own slots of `files` and `errors`, so they need no lock.
    for (int i = 0; i < count; ++i)
        threads.emplace_back ([&, i] { errors[i] = errorOf ([&] { files[i] = OnlineMusic::downloadTrack (track, temp.folder(), {}); }); });
    for (auto& t : threads)
        t.join();

    juce::StringArray names;
    for (int i = 0; i < count; ++i)
    {
        EXPECT_EQ (errors[i], "(no error)");
        EXPECT_EQ (contentOf (files[i]), songBody) << files[i].getFileName();
        names.add (files[i].getFileName());
    }
    names.sort (false);
    // Which thread gets which number is open, so only the sorted set of names is fixed.
    EXPECT_EQ (names.joinIntoString ("|"), "DJ A - Same 2.mp3|DJ A - Same 3.mp3|DJ A - Same 4.mp3|DJ A - Same.mp3");
    EXPECT_EQ (namesIn (temp.folder()), names) << "no part file is left";
}

TEST (OnlineMusicDownload, AFullDiskLeavesNoPartAndTheOldTargetWhole)
{
    LocalHttpServer server (songs);
    ASSERT_TRUE (server.isListening());
    TempFolder temp;
    const auto target = temp.file ("DJ A - Big.mp3");
    ASSERT_TRUE (target.replaceWithText ("the old download"));
    const juce::String diskFull{ "Couldn't save the download (disk full?)." };

    juce::String error, trackError;
    {
        // The body is 1,000,000 bytes and the limit 100,000, so the write fails after some data
        // has reached the disk. Errors are only collected in this scope and compared once the
        // limit is lifted, since it would also apply to files the test framework writes.
        ScopedFileSizeLimit limit (100 * 1000);
        error = errorOf ([&] { OnlineMusic::download (server.url ("/big"), target, 0, {}); });
        trackError = errorOf ([&] { OnlineMusic::downloadTrack (trackOf ("DJ A", "Big", server.url ("/big")), temp.folder(), {}); });
    }
    EXPECT_EQ (error, diskFull);
    EXPECT_EQ (trackError, diskFull);
    EXPECT_EQ (target.loadFileAsString(), "the old download");
    // The target's name is taken, so downloadTrack was working under a numbered one. Neither that
    // file nor a part may remain.
    EXPECT_EQ (namesIn (temp.folder()), juce::StringArray ("DJ A - Big.mp3"));

    // With room again the same download replaces the old file in one step.
    OnlineMusic::download (server.url ("/big"), target, 0, {});
    EXPECT_EQ (contentOf (target), bigBody);
    EXPECT_EQ (namesIn (temp.folder()), juce::StringArray ("DJ A - Big.mp3"));
}

TEST (OnlineMusicDownload, CancelledEmptyBrokenAndCappedDownloads)
{
    LocalHttpServer server (songs);
    ASSERT_TRUE (server.isListening());
    TempFolder temp;
    const auto target = temp.file ("target.mp3");
    ASSERT_TRUE (target.replaceWithText ("old"));

    // Builds a callback that answers false `calls` times and then true: with 0 the first call
    // cancels, with 3 the fourth does. Copies of a std::function copy the lambda, so the count
    // sits behind a shared pointer to stay common to them.
    const auto cancelAfter = [] (int calls)
    {
        auto count = std::make_shared<std::atomic<int>> (0);
        return [count, calls] { return ++*count > calls; };
    };
    const struct
    {
        const char* path;
        int cancelAfterCalls; // -1: never
        const char* error;
    } failures[]{
        { "/big", 0, "Cancelled" },
        { "/big", 3, "Cancelled" },
        { "/empty", -1, "The download was empty." },
        { "/cut", -1, "The download broke off before it was complete." },
        { "/missing", -1, "The catalogue returned an unexpected response (HTTP 404)." },
    };
    for (const auto& f : failures)
    {
        SCOPED_TRACE (juce::String (f.path) + " " + juce::String (f.cancelAfterCalls));
        // Stays empty for -1, which covers downloads without any cancel callback.
        std::function<bool()> cancel;
        if (f.cancelAfterCalls >= 0)
            cancel = cancelAfter (f.cancelAfterCalls);
        EXPECT_EQ (errorOf ([&] { OnlineMusic::download (server.url (f.path), target, 0, cancel); }), f.error);
        EXPECT_EQ (target.loadFileAsString(), "old");
        EXPECT_EQ (namesIn (temp.folder()), juce::StringArray ("target.mp3"));

        const auto track = trackOf ("A", "B", server.url (f.path));
        // The first download has used up its count, so the second needs a fresh callback to cancel
        // at the same point.
        if (f.cancelAfterCalls >= 0)
            cancel = cancelAfter (f.cancelAfterCalls);
        EXPECT_EQ (errorOf ([&] { OnlineMusic::downloadTrack (track, temp.folder(), cancel); }), f.error);
        EXPECT_EQ (namesIn (temp.folder()), juce::StringArray ("target.mp3"));
    }

    // A cap stops after the block that reaches it, which is written whole.
    const std::pair<juce::int64, size_t> caps[]{ { 1, 65536 }, { 65536, 65536 }, { 65537, 131072 }, { 0, bigBody.getSize() } };
    // With blocks of 65536 bytes, a cap of 65536 is met by the first block, while 65537 needs a
    // second and gives 131072. A cap of 0 means no limit.
    for (const auto& [cap, size] : caps)
    {
        OnlineMusic::download (server.url ("/big"), target, cap, {});
        const auto content = contentOf (target);
        EXPECT_EQ (content.getSize(), size) << cap;
        EXPECT_EQ (std::memcmp (content.getData(), bigBody.getData(), content.getSize()), 0) << cap;
    }
    EXPECT_EQ (namesIn (temp.folder()), juce::StringArray ("target.mp3"));
}

TEST (OnlineMusicDownload, PartFilesAreNeverFollowedAndFoldersAreChecked)
{
    LocalHttpServer server (songs);
    ASSERT_TRUE (server.isListening());
    TempFolder temp;
    const auto folder = temp.folder().getChildFile ("Downloads");
    ASSERT_TRUE (folder.createDirectory());
    const auto outside = temp.file ("outside.txt");
    ASSERT_TRUE (outside.replaceWithText ("keep me"));

    // A leftover part that is a link: the link goes, what it points at stays.
    const auto target = folder.getChildFile ("x.mp3");
    // Opening this part for writing through the link would overwrite outside.txt, so the link has
    // to be removed first.
    ASSERT_EQ (::symlink (outside.getFullPathName().toRawUTF8(), (target.getFullPathName() + ".part").toRawUTF8()), 0);
    OnlineMusic::download (server.url ("/song"), target, 0, {});
    EXPECT_EQ (contentOf (target), songBody);
    EXPECT_EQ (outside.loadFileAsString(), "keep me");
    EXPECT_EQ (namesIn (folder), juce::StringArray ("x.mp3"));

    // A folder that can't be made.
    const auto blocked = outside.getChildFile ("sub");
    // The parent of `blocked` is a plain file, so creating the folder fails whatever rights the
    // test runs with. The message names the folder, not the file wanted in it.
    EXPECT_EQ (errorOf ([&] { OnlineMusic::download (server.url ("/song"), blocked.getChildFile ("y.mp3"), 0, {}); }),
               "Couldn't write to " + blocked.getFullPathName());
    EXPECT_EQ (errorOf ([&] { OnlineMusic::downloadTrack (trackOf ("A", "B", server.url ("/song")), blocked, {}); }),
               "Couldn't write to " + blocked.getFullPathName());
    EXPECT_EQ (outside.loadFileAsString(), "keep me");
}
