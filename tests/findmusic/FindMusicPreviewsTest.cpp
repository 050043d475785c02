// The preview cache's names and folder, and the small rules of previews,
// imports and the demonstration.

#include "findmusic/FindMusicPreviews.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;
using namespace findmusic;

namespace
{
juce::uint64 hashOf (const std::string& bytes)
{
    // The length is passed along with the bytes, so malformed sequences reach the decoder as they
    // stand and no juce::String gets to interpret them first.
    return previewKeyHash (bytes.data(), bytes.size());
}

// The hash over code points as given, for what a decoder should have found.
juce::uint64 hashOfCodePoints (std::initializer_list<juce::uint32> points)
{
    // "abc" gives 97, then 97 * 101 + 98 = 9895, then 9895 * 101 + 99 = 999494, which is f4046 in
    // hex. The first test expects that as the file name.
    juce::uint64 h = 0;
    for (auto c : points)
        h = h * 101u + c;
    return h;
}

int modeOf (const juce::File& f)
{
    // lstat reports on a link itself, where stat would report on its target. The mask drops the
    // file type bits, and a missing path gives -1, which equals no real mode.
    struct stat info;
    return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
}
} // namespace

TEST (PreviewCache, HashesNamesAndExtensions)
{
    EXPECT_EQ (previewFileName ("abc", "https://x.test/a.mp3"), "f4046.mp3");
    EXPECT_EQ (previewFileName ("", "https://x.test/a.ogg"), "0.ogg");
    EXPECT_EQ (previewKeyHash (juce::String (juce::CharPointer_UTF8 ("\xc3\xa9"))), hashOfCodePoints ({ 0xe9 }));

    // The decoder is held to one replacement character for a whole broken sequence. The two bytes
    // e2 82 before an "a" count once, and so do all four bytes of f4 90 80 80; one replacement per
    // byte would give another hash.
    const juce::uint32 bad = 0xfffd;
    struct Case
    {
        const char* what;
        std::string bytes;
        std::initializer_list<juce::uint32> points;
    };
    // The literals are split after an escape where the next letter is a or b. Both are hex digits,
    // so "\x80b" in one piece would be read as a single escape.
    const Case cases[] = {
        { "two bytes", "\xc3\xa9", { 0xe9 } },
        { "three bytes", "\xe2\x82\xac", { 0x20ac } },
        { "four bytes", "\xf0\x9f\x8e\xb5", { 0x1f3b5 } },
        { "stray continuation",
          "a\x80"
          "b",
          { 'a', bad, 'b' } },
        { "lead without continuation",
          "\xc3"
          "a",
          { bad, 'a' } },
        { "lead at the end", "a\xe2", { 'a', bad } },
        { "three cut after one",
          "\xe2\x82"
          "a",
          { bad, 'a' } },
        { "four cut after two",
          "\xf0\x9f\x8e"
          "a",
          { bad, 'a' } },
        { "overlong two", "\xc0\xaf", { bad } },
        { "overlong three", "\xe0\x80\xaf", { bad } },
        { "beyond U+10FFFF", "\xf4\x90\x80\x80", { bad } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (hashOf (c.bytes), hashOfCodePoints (c.points)) << c.what;
    // Wraps modulo 2^64 rather than saturating.
    const std::string longKey (40, 'z');
    // 101 to the ninth power times 122 already exceeds 64 bits, so the tenth z is the first to
    // overflow. Unsigned arithmetic makes the wrapped value well defined.
    juce::uint64 h = 0;
    for (char ch : longKey)
        h = h * 101u + (juce::uint64) ch;
    EXPECT_EQ (hashOf (longKey), h);

    // The address is judged by its very end, in any letter case and with the query left on. So
    // "b.ogg?sig=1" falls back to mp3, "p?f=a.wav" counts as wav, and a bare "wav" needs no dot.
    const std::pair<const char*, const char*> extensions[] = {
        { "https://cdn.test/a/b.MP3", "mp3" },
        { "https://cdn.test/b.ogg", "ogg" },
        { "https://cdn.test/b.ogg?sig=1", "mp3" },
        { "https://cdn.test/b.opus", "mp3" },
        { "https://cdn.test/x.flac", "flac" },
        { "https://cdn.test/x.AIF", "aif" },
        { "https://cdn.test/x.aiff", "aiff" },
        { "https://cdn.test/x.m4a", "m4a" },
        { "https://cdn.test/x.wav", "wav" },
        { "https://cdn.test/x", "mp3" },
        { "wav", "wav" },
        { "https://cdn.test/p?f=a.wav", "wav" },
    };
    for (const auto& [url, extension] : extensions)
        EXPECT_EQ (previewExtension (url), extension) << url;
}

TEST (PreviewCache, LivesInTheUsersOwnCacheFolder)
{
    TempFolder temp;
    {
        ScopedEnv cache ("XDG_CACHE_HOME", temp.folder().getFullPathName());
        EXPECT_EQ (previewCacheFolder(), temp.file ("Tunelark previews"));
    }
    {
        // The XDG rules call a relative cache path invalid, so the variable is passed over in
        // favour of .cache in the home folder.
        ScopedEnv cache ("XDG_CACHE_HOME", "relative/place");
        EXPECT_EQ (previewCacheFolder(),
                   juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache/Tunelark previews"));
    }

    // Made private, and made private again when it was opened up.
    const auto folder = temp.file ("cache/Tunelark previews");
    EXPECT_EQ (preparePreviewFolder (folder), "");
    EXPECT_EQ (modeOf (folder), 0700);
    ::chmod (folder.getFullPathName().toRawUTF8(), 0777);
    EXPECT_EQ (preparePreviewFolder (folder), "");
    EXPECT_EQ (modeOf (folder), 0700);

    // A link put where the folder goes is never followed.
    const auto elsewhere = temp.file ("elsewhere");
    elsewhere.createDirectory();
    const auto linked = temp.file ("linked");
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), linked.getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ (preparePreviewFolder (linked), "Couldn't write to " + linked.getFullPathName());
    // The target was made with the default mode, 0755 under a umask of 022. Finding 0700 here
    // would mean that the permissions had been changed through the link.
    EXPECT_NE (modeOf (elsewhere), 0700);

    const auto plain = folder.getChildFile ("1.mp3");
    plain.replaceWithText ("x");
    const auto link = folder.getChildFile ("2.mp3");
    ASSERT_EQ (::symlink (plain.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    EXPECT_TRUE (isPlainFile (plain));
    EXPECT_FALSE (isPlainFile (link));
    EXPECT_FALSE (isPlainFile (folder));
    EXPECT_FALSE (isPlainFile (folder.getChildFile ("3.mp3")));
}

TEST (PreviewCache, OneDownloadOfAFileAtATime)
{
    TempFolder temp;
    const auto file = temp.file ("f.mp3");
    std::atomic<bool> secondIn{ false };
    // Declared outside the block because the thread waits for the claim that the block holds.
    // Joining it inside would wait for ever.
    std::thread second;
    {
        const CacheFileClaim first (file, {});
        // This assertion comes before the thread starts: a failed ASSERT returns from the test,
        // and destroying a joinable std::thread ends the process.
        ASSERT_TRUE (first.held());
        second = std::thread (
            [&]
            {
                const CacheFileClaim claim (file, {});
                secondIn = claim.held();
            });
        // Another file is never held up.
        const CacheFileClaim other (temp.file ("g.mp3"), {});
        EXPECT_TRUE (other.held());
        juce::Thread::sleep (150);
        EXPECT_FALSE (secondIn.load());
        // A waiter that is told to stop gives up.
        const CacheFileClaim cancelled (file, [] { return true; });
        EXPECT_FALSE (cancelled.held());
    }
    second.join();
    EXPECT_TRUE (secondIn.load());
}

TEST (FindMusicRules, ImportFormatsAndDemoNumbers)
{
    // Here the query is cut off before the ending is read, unlike in previewExtension, so
    // "clip.MP3?x=1.wav" is mp3. An unlisted ending such as flac, or none, gives m4a.
    const std::pair<const char*, const char*> previews[] = {
        { "https://cdn.test/a/clip.MP3?x=1.wav", "mp3" },
        { "https://cdn.test/clip.flac", "m4a" },
        { "https://cdn.test/clip.aac", "aac" },
        { "https://cdn.test/clip.wav", "wav" },
        { "https://cdn.test/clip", "m4a" },
        { "https://cdn.test/c.m4a?sig=a", "m4a" },
    };
    for (const auto& [url, format] : previews)
        EXPECT_EQ (previewImportFormat (url), format) << url;

    // A dot is required here: the plain name "mp3" gives wav, as do an empty name and ogg.
    const std::pair<const char*, const char*> store[] = {
        { "Song.MP3", "mp3" }, { "a.b.flac", "flac" }, { "x.aiff", "aiff" }, { "x.ogg", "wav" }, { "", "wav" }, { "mp3", "wav" },
    };
    for (const auto& [name, format] : store)
        EXPECT_EQ (storeDownloadFormat (name), format) << name;

    // Reading skips leading spaces, takes a sign and stops at the first character that is no
    // digit, so "7th" is 7. Text that doesn't start with a number gives 0.
    const std::pair<const char*, int> numbers[] = { { "3", 3 },   { "  2", 2 }, { "+4", 4 }, { "-1", -1 },
                                                    { "7th", 7 }, { "x2", 0 },  { "", 0 } };
    for (const auto& [text, n] : numbers)
        EXPECT_EQ (demoNumber (text), n) << text;
}
