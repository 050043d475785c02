// The rekordbox XML export, and the collection entry of a library track.

#include "interop/RekordboxXml.h"

#include "interop/FileNames.h"
#include "library/MusicalKey.h"
#include "library/Track.h"

#include <cmath>
#include <map>
#include <string>

namespace tunelark::Interop
{
namespace
{
    // Beats of a loop on a track without tempo: as at 120 BPM.
    constexpr double secondsPerBeatWithoutTempo = 0.5;

    // Going through beats lets the loop follow tempo changes inside it. Without a grid, or when
    // the grid gives no finite time, 8 beats from 10 s end at 14 s.
    double loopEnd (const std::optional<BeatGrid>& grid, double start, double beats)
    {
        if (grid.has_value())
        {
            const auto end = grid->timeAt (grid->beatAt (start) + beats);
            if (std::isfinite (end))
                return end;
        }
        return start + beats * secondsPerBeatWithoutTempo;
    }

    // Fixed point with exactly this many decimals and a "." whatever the
    // locale; a value that rounds to zero has no sign.
    juce::String fixed (double value, int decimals)
    {
        if (!std::isfinite (value))
            value = 0;
        value = juce::jlimit (-1.0e12, 1.0e12, value); // fixed notation of anything larger runs long
        const auto scale = std::pow (10.0, decimals);
        // With three decimals, -0.0004 scales to 0.4 and rounds to 0; setting it to zero here
        // avoids writing "-0.000".
        if (std::round (std::abs (value) * scale) == 0)
            value = 0;
        return juce::String (value, decimals);
    }

    // Characters an XML 1.0 document can't hold, not even escaped, are left out.
    juce::String xmlText (const juce::String& text)
    {
        juce::String out;
        // Characters are dropped but not added, so the input's size is enough for the output.
        out.preallocateBytes (text.getNumBytesAsUTF8());
        for (auto p = text.getCharPointer(); !p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xfffe || c == 0xffff)
                continue;
            out += c;
        }
        return out;
    }

    juce::String kindOf (const juce::String& path)
    {
        // The file name is cut off first, so that a dot in a folder name isn't taken for an
        // extension. An extension without a case below is used in capitals: "ogg" gives "OGG
        // File".
        const auto name = path.fromLastOccurrenceOf ("/", false, false);
        if (!name.containsChar ('.'))
            return "File";
        const auto extension = name.fromLastOccurrenceOf (".", false, false).toLowerCase();
        if (extension == "mp3")
            return "MP3 File";
        if (extension == "wav")
            return "WAV File";
        if (extension == "aif" || extension == "aiff")
            return "AIFF File";
        if (extension == "flac")
            return "FLAC File";
        if (extension == "m4a" || extension == "aac" || extension == "mp4")
            return "M4A File";
        return extension.toUpperCase() + " File";
    }

    juce::String location (const juce::String& path)
    {
        auto text = path;
#if JUCE_WINDOWS
        // A drive path gets a leading slash, so "C:\Music" becomes "/C:/Music". A network path
        // loses its two backslashes and has one slash put back below.
        if (text.length() >= 2 && juce::CharacterFunctions::isLetter (text[0]) && text[0] < 128 && text[1] == ':')
            text = "/" + text.replaceCharacter ('\\', '/');
        else if (text.startsWith ("\\\\"))
            text = text.substring (2).replaceCharacter ('\\', '/');
#endif
        // Paths here are already in URL form: a backslash is part of a name.
        if (!text.startsWithChar ('/'))
            text = "/" + text;

        static const char* const hex = "0123456789ABCDEF";
        juce::String out ("file://localhost");
        for (const auto* p = text.toRawUTF8(); *p != 0; ++p)
        {
            // Plain char may be signed; without the cast, the shift of a byte above 127 could give
            // a negative index into hex.
            const auto c = (unsigned char) *p;
            const auto plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                               c == '/' || c == ':' || c == '_' || c == '~';
            if (plain)
                out += (juce::juce_wchar) c;
            else
                out << "%" << juce::String::charToString (hex[c >> 4]) << juce::String::charToString (hex[c & 15]);
        }
        return out;
    }

    juce::String tonality (const juce::String& key)
    {
        // A key that doesn't parse as a Camelot code leaves the Tonality attribute empty.
        const auto parsed = keyFromCamelot (key.toStdString());
        if (!parsed.has_value())
            return {};
        return keyName (parsed->pitchClass, parsed->minor);
    }

    struct TempoMarker
    {
        double position, bpm;
        int beat;
    };

    // The grid's own segments, walked as BeatGrid walks them: anchors that
    // don't move both beat and time forward are passed over, and a first
    // anchor that makes no rising line from the first beat takes the slope
    // of the segment after it. Each marker's tempo is the grid's there and
    // its beat in the bar is the grid's own count at that time, so the bars
    // rekordbox draws are the bars this program draws.
    std::vector<TempoMarker> tempoMarkers (const BeatGrid& grid)
    {
        // Each anchor is compared with the last one kept, not with its neighbour in the grid, so
        // the kept ones rise strictly in both beat and time and the divisions below have no zero
        // divisor.
        std::vector<BeatGrid::Anchor> kept;
        for (const auto& anchor : grid.anchors)
            if (std::isfinite (anchor.first) && std::isfinite (anchor.second) &&
                (kept.empty() || (anchor.first > kept.back().first && anchor.second > kept.back().second)))
                kept.push_back (anchor);

        std::vector<TempoMarker> markers;
        // Adds a marker unless its tempo is unusable or the same as the last marker's, whose line
        // then simply runs on.
        const auto add = [&] (double position, double secondsPerBeat)
        {
            const auto bpm = 60.0 / secondsPerBeat;
            if (!std::isfinite (bpm) || bpm <= 0 || !std::isfinite (position))
                return;
            if (!markers.empty() && std::abs (bpm - markers.back().bpm) < 0.0001)
                return;
            // The limit keeps the value within what llround() can return as a long long.
            const auto beat = (long long) std::llround (juce::jlimit (-1.0e15, 1.0e15, grid.beatAt (position)));
            // The double remainder also handles beats before the first one: beat -1 gives 3, so it
            // is beat 4 of the bar before. Beat 58 gives 2 and is written as beat 3.
            markers.push_back ({ position, bpm, (int) (((beat % 4) + 4) % 4) + 1 });
        };

        if (!kept.empty())
        {
            const auto& first = kept.front();
            // Seconds per beat between the grid's first beat and the first anchor; 0, meaning
            // unusable, when that anchor is at beat 0. With firstBeat at 1.5 s and an anchor (58,
            // 30.5) it is 29 / 58 = 0.5, or 120 BPM. If it can't be used and there is just one
            // anchor, the grid's own tempo starts at that anchor.
            const auto lead = first.first != 0 ? (first.second - grid.firstBeat) / first.first : 0.0;
            if (lead > 0 && std::isfinite (lead))
                add (grid.firstBeat, lead);
            else if (kept.size() == 1)
                add (first.second, 60.0 / grid.bpm);
            // One marker per pair of anchors, placed at the earlier one: (58, 30.5) to (203,
            // 100.1) is 69.6 s over 145 beats, which is 125 BPM at 30.5 s.
            for (size_t i = 1; i < kept.size(); ++i)
                add (kept[i - 1].second, (kept[i].second - kept[i - 1].second) / (kept[i].first - kept[i - 1].first));
        }
        // A grid without usable anchors has one steady tempo, starting on the first beat of a bar.
        if (markers.empty())
            markers.push_back ({ grid.firstBeat, grid.bpm, 1 });
        return markers;
    }

    // Appends one TRACK with its TEMPO and POSITION_MARK children. The collection element owns it;
    // the returned pointer is just a view. The ID is passed in because it may differ from the
    // track's place in the list.
    juce::XmlElement* trackElement (juce::XmlElement& collection, const RekordboxTrack& track, int trackId)
    {
        auto* element = collection.createNewChildElement ("TRACK");
        element->setAttribute ("TrackID", trackId);
        element->setAttribute ("Name", xmlText (track.title.isNotEmpty() ? track.title : nameFromPath (track.path)));
        element->setAttribute ("Artist", xmlText (track.artist));
        element->setAttribute ("Album", xmlText (track.album));
        element->setAttribute ("Genre", xmlText (track.genre));
        element->setAttribute ("Kind", kindOf (track.path));
        const auto seconds = std::isfinite (track.duration) && track.duration > 0 ? std::round (track.duration) : 0.0;
        // Limited before the cast, because converting a double outside the integer's range is
        // undefined.
        element->setAttribute ("TotalTime", juce::String ((juce::int64) std::min (seconds, 1.0e15)));
        const auto averageBpm = track.bpm.has_value() ? *track.bpm : track.grid.has_value() ? track.grid->bpm : 0.0;
        element->setAttribute ("AverageBpm", fixed (averageBpm, 2));
        element->setAttribute ("Comments", xmlText (track.comments));
        element->setAttribute ("Location", location (track.path));
        element->setAttribute ("Tonality", tonality (track.key));

        // The tempo must be positive because the fallback marker of tempoMarkers() uses grid.bpm
        // without testing it.
        if (track.grid.has_value() && track.grid->bpm > 0)
            for (const auto& marker : tempoMarkers (*track.grid))
            {
                auto* tempo = element->createNewChildElement ("TEMPO");
                tempo->setAttribute ("Inizio", fixed (marker.position, 3));
                tempo->setAttribute ("Bpm", fixed (marker.bpm, 3));
                tempo->setAttribute ("Metro", "4/4");
                tempo->setAttribute ("Battito", marker.beat);
            }

        for (const auto& mark : track.marks)
        {
            auto* position = element->createNewChildElement ("POSITION_MARK");
            position->setAttribute ("Name", xmlText (mark.name));
            // Every mark is written as a loop or a plain cue, so one that was read with type 3
            // goes out as 0.
            position->setAttribute ("Type", mark.isLoop ? 4 : 0);
            position->setAttribute ("Start", fixed (mark.start, 3));
            if (mark.isLoop)
                position->setAttribute ("End", fixed (mark.end, 3));
            position->setAttribute ("Num", mark.num >= 0 && mark.num <= 7 ? mark.num : -1);
        }
        return element;
    }

    // A missing Type counts as a folder, so a playlist node must have its Type set before anything
    // asks this about it.
    bool isFolder (const juce::XmlElement& node)
    {
        return !node.hasAttribute ("Type") || node.getStringAttribute ("Type") == "0";
    }

    // Works from the bottom up and counts direct child nodes, lists and folders alike. Playlists
    // are passed over, as they carry Entries instead. It runs once the tree is complete; a node
    // added later would not be counted.
    void addCounts (juce::XmlElement& node)
    {
        if (!isFolder (node))
            return;
        int count = 0;
        for (auto* child : node.getChildWithTagNameIterator ("NODE"))
        {
            addCounts (*child);
            ++count;
        }
        node.setAttribute ("Count", count);
    }
} // namespace

RekordboxTrack::RekordboxTrack (const Track& track)
    : path (track.path), title (track.title), artist (track.artist), album (track.album), genre (track.genre), comments (track.comment),
      duration (track.duration), bpm (track.bpm), grid (track.beatGrid()), key (track.key)
{
    // The slot number becomes the pad number, and empty slots are skipped without shifting the
    // others.
    for (int pad = 0; pad < hotCueSlots; ++pad)
    {
        const auto& cue = track.hotCues[(size_t) pad];
        if (!cue.has_value())
            continue;
        RekordboxMark mark;
        mark.num = pad;
        mark.start = *cue;
        mark.name = track.hotCueNames[(size_t) pad];
        // A loop length that is missing, not finite, zero or negative leaves a plain cue.
        // loopEnd() uses the grid member, which the initialiser list has already set.
        if (const auto& beats = track.hotCueLoops[(size_t) pad]; beats.has_value() && *beats > 0 && std::isfinite (*beats))
        {
            mark.isLoop = true;
            mark.end = loopEnd (grid, *cue, *beats);
        }
        marks.push_back (mark);
    }
    if (track.cuePoint.has_value())
    {
        // Keeps the default num of -1, which marks it as a memory cue, and has no name.
        RekordboxMark memory;
        memory.start = *track.cuePoint;
        marks.push_back (memory);
    }
}

juce::String writeRekordboxXml (const std::vector<RekordboxTrack>& tracks, const std::vector<RekordboxPlaylist>& playlists)
{
    // TrackIDs: the position from 1, or that of the first entry with the same path.
    auto entries = tracks;
    // Runs parallel to entries: ids[i] is the TrackID of entries[i], so both must grow together.
    std::vector<int> ids;
    std::map<std::string, int> idOfPath; // byte-wise
    for (size_t i = 0; i < entries.size(); ++i)
    {
        // emplace() leaves an existing path alone and returns its entry. Paths a, b, a get the IDs
        // 1, 2, 1.
        const auto found = idOfPath.emplace (entries[i].path.toStdString(), (int) i + 1);
        ids.push_back (found.first->second);
    }
    for (const auto& playlist : playlists)
        for (const auto& member : playlist.paths)
            if (idOfPath.find (member.toStdString()) == idOfPath.end())
            {
                // Listed files that no track has must be added before the collection is written,
                // so that its entry count and the keys below cover them. After a, b, a, a new path
                // c gets ID 4, and further mentions of c find it in the map.
                RekordboxTrack bare;
                bare.path = member;
                entries.push_back (bare);
                ids.push_back ((int) entries.size());
                idOfPath.emplace (member.toStdString(), (int) entries.size());
            }

    juce::XmlElement document ("DJ_PLAYLISTS");
    document.setAttribute ("Version", "1.0.0");
    auto* product = document.createNewChildElement ("PRODUCT");
    product->setAttribute ("Name", "Tunelark");
    product->setAttribute ("Version", "1.0");
    product->setAttribute ("Company", "Tunelark");

    auto* collection = document.createNewChildElement ("COLLECTION");
    collection->setAttribute ("Entries", (int) entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        trackElement (*collection, entries[i], ids[i]);

    // The outer node that holds the top-level folders and lists. readPlaylists() leaves its name
    // out, so "ROOT" does not turn up in playlist names when the document is read back.
    auto* root = document.createNewChildElement ("PLAYLISTS")->createNewChildElement ("NODE");
    root->setAttribute ("Type", "0");
    root->setAttribute ("Name", "ROOT");

    for (const auto& playlist : playlists)
    {
        // "House / Peak" gives the levels House and Peak. Blank parts are dropped, so doubled or
        // trailing slashes make no nameless folders, and a name with nothing left becomes
        // "Playlist".
        juce::StringArray levels;
        for (const auto& part : juce::StringArray::fromTokens (playlist.name, "/", ""))
            if (part.trim().isNotEmpty())
                levels.add (part.trim());
        if (levels.isEmpty())
            levels.add ("Playlist");

        auto* node = root;
        for (int i = 0; i < levels.size() - 1; ++i)
        {
            // Cleaned before the comparison because the stored names are cleaned too; otherwise a
            // folder whose name loses a character would not be found again and would be created
            // anew for each playlist.
            const auto level = xmlText (levels[i]);
            juce::XmlElement* folder = nullptr;
            // Lets playlists with common levels share folders. The isFolder() test keeps a
            // playlist of the same name from being used as a folder.
            for (auto* child : node->getChildWithTagNameIterator ("NODE"))
                if (isFolder (*child) && child->getStringAttribute ("Name") == level)
                    folder = child;
            if (folder == nullptr)
            {
                folder = node->createNewChildElement ("NODE");
                folder->setAttribute ("Type", "0");
                folder->setAttribute ("Name", level);
            }
            node = folder;
        }

        // Always a new node: two playlists with the same full name stay separate lists.
        auto* list = node->createNewChildElement ("NODE");
        list->setAttribute ("Name", xmlText (levels[levels.size() - 1]));
        list->setAttribute ("Type", "1");
        list->setAttribute ("KeyType", "0");
        list->setAttribute ("Entries", playlist.paths.size());
        // The operator inserts nothing here, since each member's path was entered into the map
        // above. Repeated members give repeated entries, which matches the Entries count.
        for (const auto& member : playlist.paths)
            list->createNewChildElement ("TRACK")->setAttribute ("Key", idOfPath[member.toStdString()]);
    }
    addCounts (*root);

    return document.toString();
}
} // namespace tunelark::Interop
