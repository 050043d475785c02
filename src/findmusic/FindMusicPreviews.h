#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The find-music screen's preview cache and the small rules of its previews,
// imports and demonstration.
namespace findmusic
{
// One "[find]" line on standard output, flushed at once.
void diagnostic (const juce::String& text);

// The most of a preview that is downloaded; what was read by then plays.
constexpr juce::int64 previewCapBytes = 8388608;

// The cache key's hash: h = h * 101 + code point over the key's UTF-8, broken
// sequences counting as U+FFFD, wrapping at 64 bits.
juce::uint64 previewKeyHash (const char* utf8, size_t size);
juce::uint64 previewKeyHash (const juce::String& key);

// "mp3", "m4a", "wav", "flac", "aiff", "aif" or "ogg" from the end of the
// whole address (query included), else "mp3".
juce::String previewExtension (const juce::String& streamUrl);

// The hash in lower-case hexadecimal, ".", the extension.
juce::String previewFileName (const juce::String& key, const juce::String& streamUrl);

// "Tunelark previews" in the user's cache folder (XDG_CACHE_HOME, else
// ~/.cache): private to the user, unlike the shared temporary folder.
juce::File previewCacheFolder();

// Creates the folder when missing and makes it the user's alone (mode 0700).
// A link, or a folder another user owns, is refused. Empty on success, else
// the sentence for the user.
juce::String preparePreviewFolder (const juce::File& folder);

// True for a plain file that is not a link.
bool isPlainFile (const juce::File& file);

// Holds one cache file for one download at a time in this process: a second
// download of the same file waits, then finds it there.
class CacheFileClaim
{
public:
    // Waits while another claim holds the file; gives up (held() false) once
    // shouldCancel answers true.
    CacheFileClaim (const juce::File& file, const std::function<bool()>& shouldCancel);
    ~CacheFileClaim();
    bool held() const { return claimed; }

private:
    juce::String path;
    bool claimed = false;
    JUCE_DECLARE_NON_COPYABLE (CacheFileClaim)
};

// The file extension of a 30-second preview import: from the stream address's
// last path segment without its query, "m4a", "mp3", "aac" or "wav", else "m4a".
juce::String previewImportFormat (const juce::String& streamUrl);

// The format of a store download from the file name the store sends: "wav",
// "mp3", "flac" or "aiff", else "wav".
juce::String storeDownloadFormat (const juce::String& fileName);

// A demonstration count: a decimal integer after optional blanks and a sign;
// 0 when no digits lead.
int demoNumber (const juce::String& text);
} // namespace findmusic
