#pragma once

// What the track table keeps between refreshes to filter and sort a large
// library quickly: per track, the texts the sort and the search were made
// from and what was made of them, each made again only when its track's text
// changed; per sorted column, every track in the column's order, kept up
// with the tracks that changed; and where each shown track stands among the
// rows. Message thread only.

#include "libraryui/TrackTable.h"

#include "library/StringHash.h"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace tunelark::tablesort
{
// A text as the sort compares it: its bytes, whether they are all ASCII,
// and then, when it could be made, its natural key (a byte string whose plain
// order is the framework's natural order without case).
struct SortText
{
    juce::String text;
    bool ascii = true, keyed = false;
    std::string key;

    SortText() = default;
    explicit SortText (juce::String t);
};

// Negative, zero or positive as a sorts before, with or after b: a text
// before an empty one, else the framework's natural order without case.
int compareText (const SortText& a, const SortText& b);

// Every entry of the table in a column's ascending order, equal values in
// library order, kept from one refresh to the next: entries whose value
// changed since, and new ones, are taken out and ranked back in, so a
// refresh after a few tracks changed costs about what they do, not a sort of
// the whole library.
struct Placing
{
    std::vector<int> entries;
    std::vector<char> first;  // whether entries[i]'s value differs from the one before it
    std::vector<char> placed; // per entry: 0 not among them, 1 in its place, 2 among them but its value changed
    bool made = false;
    // Where the next order is made, kept so that each refresh doesn't ask
    // for fresh memory the size of the library.
    std::vector<int> spareEntries;
    std::vector<char> spareFirst;
};

// Whether two texts are the same: shared characters (copies of one text)
// are, without reading them.
inline bool sameText (const juce::String& a, const juce::String& b)
{
    return a.getCharPointer().getAddress() == b.getCharPointer().getAddress() || a == b;
}
} // namespace tunelark::tablesort

struct TrackTable::SortKeys : private juce::Timer
{
    explicit SortKeys (const std::vector<tunelark::Track>& t) : library (&t) {}
    ~SortKeys() override { stopTimer(); }

    const std::vector<tunelark::Track>* library;

    // Library order as of the last refresh: entry i is the track at index i.
    std::vector<juce::String> ids;

    using Placing = tunelark::tablesort::Placing;

    // A sorted text column: what each entry's text was, as the sort compares
    // it, and the column's order.
    struct TextColumn
    {
        std::vector<juce::String> from;
        std::vector<tunelark::tablesort::SortText> texts;
        std::vector<char> made;
        Placing placing;
        bool used = false;
    };
    TextColumn title, key, label, genre;

    // A sorted column of numbers: each entry's value as it was placed.
    struct NumberColumn
    {
        std::vector<double> value;
        Placing placing;
    };
    NumberColumn bpm, time, energy, year, added;

    // The searched texts of each entry (title, artist, album, label, genre,
    // then the key and ISRC that must match whole), and their bytes laid end
    // to end in one block: when the five searched texts are all ASCII they
    // come first, upper-cased and each ended by a zero byte (no search text
    // holds one, so a match never runs from one text into the next); the key
    // and the ISRC follow as they are, each ended by a zero byte.
    struct Search
    {
        std::vector<std::array<juce::String, 7>> from;
        std::vector<char> bytes;
        std::vector<uint32_t> at, searched, length; // where an entry's bytes start, how many are searched, how many in all
        std::vector<char> ascii, made;
        size_t unused = 0; // bytes of texts since changed
        bool used = false;
    } search;

    // Where each entry stands among the rows (-1 when not shown), and the
    // entry of each row, as of the last refresh.
    std::vector<int> rowOfEntry, entryOfRow;
    // The entry each id of the selection was last found at: tried first.
    std::vector<int> selectedEntries;

    // Brings the entries in line with the library's tracks: entries of tracks
    // that moved follow them, entries of new tracks start empty.
    void sync (const std::vector<tunelark::Track>& tracks);
    // The entry of an id (trying a guess first), or -1.
    int entryOf (const juce::String& id, int guess = -1) const;
    // Makes what the search looks through for the entries that have none yet,
    // a slice at a time on the message thread, starting after this message.
    void makeAhead();
    // Whether the entry's track matches the search, given also upper-cased.
    bool matches (int entry, const tunelark::Track&, const juce::String& search, const juce::String& upper, bool asciiSearch);
    // The shown entries (in library order) in the order of the column; ties
    // keep library order in either direction. Valid until the next call.
    const std::vector<int>& sorted (const std::vector<int>& shown, const std::vector<tunelark::Track>& tracks, int column, bool forwards);

    // What each refresh works in, kept from one to the next: the entries
    // shown, their order, and the rows before.
    std::vector<int> kept, order;
    std::vector<char> keep;
    juce::StringArray rowsBefore;

private:
    TextColumn* textColumn (int column);
    NumberColumn& numberColumn (int column);
    const Placing& update (TextColumn&, int column, const std::vector<tunelark::Track>& tracks);
    const Placing& update (NumberColumn&, int column, const std::vector<tunelark::Track>& tracks);
    static void placeAll (TextColumn&);
    static void placeAll (NumberColumn&);
    void compactSearch();
    void makeSearch (size_t entry, const tunelark::Track&);
    void timerCallback() override;
    void makeText (TextColumn&, int column, size_t entry, const juce::String& text);
    size_t ahead = 0; // the next entry to make ahead: the search's, then the titles'

    // The entries of the first `mapped` ids by id, the first of equal ones.
    // Made up to the last only when an id isn't found where it was last seen,
    // so a refresh after tracks arrived doesn't index them all as they come.
    mutable std::unordered_map<juce::String, int, tunelark::StringHash, tunelark::StringEqual> entryOfId;
    mutable size_t mapped = 0;
};
