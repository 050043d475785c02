/*
 * Turns the metadata answer for one archive item into a list of recordings that can be streamed
 * and downloaded. listArchiveItem fetches the answer and hands it to parseArchiveItem, which walks
 * the files twice: first to learn which names have a listed format, then to gather files of one
 * recording into a Group. A format's index in the formats table is its rank, and the lowest rank
 * wins throughout. Each group becomes one OnlineTrack, and sortItemFiles orders the tracks, which
 * it gets paired with their track numbers.
 */
#include "online/OnlineMusic.h"

#include <array>
#include <climits>
#include <map>
#include <set>
#include <string>

namespace tunelark
{
namespace OnlineMusic
{
    namespace
    {
        // The name is matched against a file entry's format field. The extension becomes the
        // track's format, whatever the file itself is called.
        struct Format
        {
            const char* name;
            const char* extension;
        };

        // Best first; a file in any other format is never listed.
        constexpr std::array<Format, 9> formats{ { { "Flac", "flac" },
                                                   { "WAVE", "wav" },
                                                   { "AIFF", "aiff" },
                                                   { "Apple Lossless Audio", "m4a" },
                                                   { "320Kbps MP3", "mp3" },
                                                   { "VBR MP3", "mp3" },
                                                   { "256Kbps MP3", "mp3" },
                                                   { "128Kbps MP3", "mp3" },
                                                   { "64Kbps MP3", "mp3" } } };
        // Index of the first MP3 row in formats; the rows from here to the end are all MP3.
        // Inserting a better format above them means raising this number too.
        constexpr int firstMp3Rank = 4;

        // The match is exact, case included. -1 means not listed and has to be tested for before
        // ranks are compared, since as a number it would beat rank 0.
        int rankOf (const juce::String& format)
        {
            for (size_t i = 0; i < formats.size(); ++i)
                if (format == formats[i].name)
                    return (int) i;
            return -1;
        }

        // One recording of an item: its best file, and its best MP3 for streaming.
        struct Group
        {
            // Starts above the real ranks (0 to 8), so the first file put into a group always
            // becomes its best one and no group is left without a file.
            int bestRank = 1000;
            juce::var best;
            int mp3Rank = 1000;
            // Stays empty when the recording has no MP3; the stream address then falls back to the
            // best file.
            juce::String mp3Name;
        };

        // "3/12" gives 3. An empty value, or one with anything but digits such as "A1", gives 999.
        int trackNumber (const juce::String& track)
        {
            const auto number = track.upToFirstOccurrenceOf ("/", false, false).trim();
            if (number.isEmpty() || !number.containsOnly ("0123456789"))
                return 999;
            // Read as 64 bits and capped, so "3000000000" becomes INT_MAX instead of wrapping to a
            // negative number.
            return (int) std::min<juce::int64> (number.getLargeIntValue(), INT_MAX);
        }

        juce::String downloadAddress (const juce::String& site, const juce::String& identifier, const juce::String& name)
        {
            return site + "/download/" + percentEncode (identifier) + "/" + percentEncode (name);
        }
    } // namespace

    juce::URL archiveItemUrl (const juce::String& identifier)
    {
        return juce::URL::createWithoutParsing (archiveServer() + "/metadata/" + percentEncode (identifier));
    }

    // Takes plain seconds or colon-separated parts, each further part multiplying what came before
    // by 60. "1:02:03" goes 1, then 1 * 60 + 2 = 62, then 62 * 60 + 3 = 3723 seconds; "245.3" has
    // no colon and is returned as 245.3.
    double archiveLength (const juce::String& length)
    {
        double value = 0;
        auto rest = length;
        for (;;)
        {
            const auto colon = rest.indexOfChar (':');
            value = value * 60 + rest.substring (0, colon < 0 ? rest.length() : colon).trim().getDoubleValue();
            if (colon < 0)
                return value;
            rest = rest.substring (colon + 1);
        }
    }

    std::vector<OnlineTrack> parseArchiveItem (const juce::var& answer, const OnlineTrack& item)
    {
        const auto& files = answer["files"];
        // The loops below dereference getArray() without a test, so only a real array may get past
        // this point.
        if (!files.isArray())
            unexpected ("no files");
        const auto& metadata = answer["metadata"];
        auto licenceUrl = text (metadata["licenseurl"]);
        if (licenceUrl.isEmpty())
            licenceUrl = item.licenceUrl;
        const auto album = decodeCharacterReferences (text (metadata["title"]));

        const auto baseOf = [] (const juce::String& name)
        { return name.containsChar ('.') ? name.upToLastOccurrenceOf (".", false, false) : name; };

        // A derivative ("song_64kb.mp3" made from "song.flac") is another file
        // of its original's recording, never one of its own.
        std::set<juce::String> listedNames;
        for (const auto& file : *files.getArray())
            if (rankOf (text (file["format"])) >= 0)
                listedNames.insert (text (file["name"]));

        // Keyed by the base name's bytes, so the groups come out in byte order.
        std::map<std::string, Group> groups;
        for (const auto& file : *files.getArray())
        {
            const auto rank = rankOf (text (file["format"]));
            if (rank < 0)
                continue;
            const auto name = text (file["name"]);
            const auto original = text (file["original"]);
            // The original counts only if it is itself listed. Otherwise the file is grouped by
            // its own name: "song_64kb.mp3" goes under "song" when "song.flac" is listed, but
            // under "song_64kb" when its original has a format outside the table.
            const auto derived = original.isNotEmpty() && original != name && listedNames.count (original) != 0;
            const auto base = baseOf (derived ? original : name);
            auto& group = groups[base.toStdString()];
            // Strictly less, so of two files with the same rank the one that comes first in the
            // answer is kept.
            if (rank < group.bestRank)
            {
                group.bestRank = rank;
                group.best = file;
            }
            // Without a dot, fromLastOccurrenceOf would return the whole name, and a file called
            // just "mp3" would pass for one with that extension.
            const auto extension = name.containsChar ('.') ? name.fromLastOccurrenceOf (".", false, false) : juce::String();
            if (extension == "mp3" && rank >= firstMp3Rank && rank < group.mp3Rank)
            {
                group.mp3Rank = rank;
                group.mp3Name = name;
            }
        }

        const auto site = archiveServer();
        std::vector<ItemFile> listed;
        for (const auto& [baseBytes, group] : groups)
        {
            const auto base = juce::String::fromUTF8 (baseBytes.c_str(), (int) baseBytes.size());
            const auto& file = group.best;
            const auto name = text (file["name"]);
            OnlineTrack t;
            t.id = item.id + "/" + name;
            t.source = archive;
            t.title = decodeCharacterReferences (text (file["title"]));
            // An untitled file is named after its base without folders: "disc1/song.flac" becomes
            // "song".
            if (t.title.isEmpty())
                t.title = base.containsChar ('/') ? base.fromLastOccurrenceOf ("/", false, false) : base;
            // The first name that isn't empty wins: the file's creator, then its artist, then the
            // artist of the item as a whole.
            for (const auto& artist :
                 { decodeCharacterReferences (text (file["creator"])), decodeCharacterReferences (text (file["artist"])), item.artist })
                if (artist.isNotEmpty())
                {
                    t.artist = artist;
                    break;
                }
            t.album = album;
            const auto length = text (file["length"]);
            if (length.isNotEmpty())
                t.duration = archiveLength (length);
            t.year = item.year;
            t.genre = item.genre;
            t.pageUrl = item.pageUrl;
            t.artworkUrl = item.artworkUrl;
            t.licenceUrl = licenceUrl;
            t.licence = licenceName (licenceUrl);
            t.downloadUrl = downloadAddress (site, item.id, name);
            // A recording with both FLAC and MP3 streams the MP3 and downloads the FLAC; with only
            // one listed file, both addresses are the same.
            t.streamUrl = group.mp3Name.isNotEmpty() ? downloadAddress (site, item.id, group.mp3Name) : t.downloadUrl;
            t.format = formats[(size_t) group.bestRank].extension;
            listed.emplace_back (trackNumber (text (file["track"])), std::move (t));
        }
        sortItemFiles (listed);

        std::vector<OnlineTrack> recordings;
        recordings.reserve (listed.size());
        for (auto& entry : listed)
            recordings.push_back (std::move (entry.second));
        return recordings;
    }

    std::vector<OnlineTrack> listArchiveItem (const OnlineTrack& item, RequestCanceller* canceller)
    {
        const auto url = archiveItemUrl (item.id);
        try
        {
            auto stream = httpGet (url, false, searchTimeoutMs, {}, canceller);
            return parseArchiveItem (parseJson (readAnswer (*stream, url.toString (false))), item);
        }
        catch (const CatalogueUnavailable& e)
        {
            // httpGet knows only a host name, so the sentence for the user is made here, with the
            // catalogue's own name in it.
            throw OnlineMusicError (e.sentenceFor (sourceName (archive)));
        }
    }
} // namespace OnlineMusic
} // namespace tunelark
