#include "app/SmartCrateCounter.h"

#include <system_error>

namespace
{
// Texts that share their characters are the same without reading them: a
// track's text that was never edited still shares the copy kept here.
bool sameText (const juce::String& a, const juce::String& b)
{
    return a.getCharPointer() == b.getCharPointer() || a == b;
}
} // namespace

bool SmartCrateCounter::sameRules (const SmartCrate& a, const SmartCrate& b)
{
    return a.bpmMin == b.bpmMin && a.bpmMax == b.bpmMax && a.key == b.key && a.genre == b.genre && a.text == b.text &&
           a.addedDays == b.addedDays && a.stems == b.stems && a.vocals == b.vocals;
}

bool SmartCrateCounter::unchanged (const Seen& s, const tunelark::Track& t)
{
    return s.bpm == t.bpm && s.vocalPresence == t.vocalPresence && s.stemStatus == t.stemStatus && sameText (s.title, t.title) &&
           sameText (s.artist, t.artist) && sameText (s.album, t.album) && sameText (s.label, t.label) && sameText (s.comment, t.comment) &&
           sameText (s.genre, t.genre) && sameText (s.key, t.key);
}

void SmartCrateCounter::remember (Seen& s, const tunelark::Track& t)
{
    s.title = t.title;
    s.artist = t.artist;
    s.album = t.album;
    s.label = t.label;
    s.comment = t.comment;
    s.genre = t.genre;
    s.key = t.key;
    s.bpm = t.bpm;
    s.vocalPresence = t.vocalPresence;
    s.stemStatus = t.stemStatus;
}

SmartCrateCounter::~SmartCrateCounter()
{
    if (preparing.joinable())
        preparing.join();
}

void SmartCrateCounter::prepare (const std::vector<SmartCrate>& crates, const std::vector<tunelark::Track>& tracks)
{
    if (passes > 0 || preparing.joinable())
        return;

    // Copying the texts only shares them; the matching and the map are the
    // thread's.
    std::vector<Seen> copies (tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        copies[i].id = tracks[i].id;
        remember (copies[i], tracks[i]);
    }
    auto match = [this, copies = std::move (copies), crates]() mutable
    {
        std::unordered_map<const void*, Seen> made;
        made.reserve (copies.size());
        std::vector<Seen*> madePlaces;
        madePlaces.reserve (copies.size());
        for (auto& s : copies)
        {
            s.matched.resize (crates.size(), 0);
            for (size_t c = 0; c < crates.size(); ++c)
                s.matched[c] = crates[c].matchesApartFromAge (static_cast<const SmartCrate::Fields&> (s)) ? 1 : 0;
            const auto* key = s.id.getCharPointer().getAddress();
            // As a count keeps the first of tracks sharing an id's text.
            madePlaces.push_back (&made.try_emplace (key, std::move (s)).first->second);
        }
        preparedSeen = std::move (made);
        preparedPlaces = std::move (madePlaces);
        preparedCrates = std::move (crates);
    };
    try
    {
        preparing = std::thread (std::move (match));
    }
    catch (const std::system_error&) // no thread to be had: the first count matches them all
    {
    }
}

void SmartCrateCounter::takePrepared()
{
    if (!preparing.joinable())
        return;
    preparing.join();
    if (passes == 0)
    {
        seen = std::move (preparedSeen); // moves no entry, so the places stay good
        counted = std::move (preparedCrates);
        places = std::move (preparedPlaces);
    }
    preparedSeen.clear();
    preparedCrates.clear();
    preparedPlaces.clear();
}

std::vector<int> SmartCrateCounter::count (const std::vector<SmartCrate>& crates, const std::vector<tunelark::Track>& tracks)
{
    takePrepared();
    const auto crateCount = crates.size();
    std::vector<char> crateChanged (crateCount, 1);
    for (size_t c = 0; c < crateCount && c < counted.size(); ++c)
        crateChanged[c] = sameRules (crates[c], counted[c]) ? 0 : 1;
    counted = crates;

    const auto pass = ++passes;
    const auto now = juce::Time::currentTimeMillis();
    std::vector<int> counts (crateCount, 0);
    std::vector<Seen*> nextPlaces (tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& track = tracks[i];
        const void* const key = track.id.getCharPointer().getAddress();
        // A track mostly stands where it stood at the last count: its entry is
        // then found without a search. An entry's id is the text it is keyed on.
        auto* const place = i < places.size() && places[i]->id.getCharPointer().getAddress() == key ? places[i] : nullptr;
        auto isNew = false;
        if (place == nullptr)
        {
            const auto added = seen.try_emplace (key);
            nextPlaces[i] = &added.first->second;
            isNew = added.second;
        }
        else
            nextPlaces[i] = place;
        auto& s = *nextPlaces[i];
        const auto again = isNew || !unchanged (s, track);
        if (isNew)
            s.id = track.id; // keeps the key's text alive
        if (again)
            remember (s, track);
        s.matched.resize (crateCount, 0);
        s.pass = pass;
        for (size_t c = 0; c < crateCount; ++c)
        {
            if (again || crateChanged[c])
                s.matched[c] = crates[c].matchesApartFromAge (track) ? 1 : 0;
            if (s.matched[c] && crates[c].addedWithin (track, now))
                ++counts[c];
        }
    }

    // Tracks that have gone are forgotten.
    if (seen.size() > tracks.size())
        for (auto it = seen.begin(); it != seen.end();)
            it = it->second.pass == pass ? std::next (it) : seen.erase (it);
    places = std::move (nextPlaces); // only entries of this pass, which stay
    return counts;
}
