#include "libraryui/TrackTableSort.h"

#include "app/AppState.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

using tunelark::Track;
using tunelark::tablesort::SortText;
using tunelark::tablesort::sameText;

namespace
{
bool isAscii (const char* text)
{
    for (; *text != 0; ++text)
        if ((unsigned char) *text >= 0x80)
            return false;
    return true;
}

// The framework's natural comparison without case, for texts of plain ASCII,
// step for step the same but on bytes: sorting thousands of titles spends
// nearly all its time comparing, and this needs no decoding or wide
// character classes (and the keys below turn it into a plain comparison of
// bytes). Texts with anything else take the framework's own.
bool asciiSpace (char c)
{
    return c == ' ' || (c >= 9 && c <= 13);
}
bool asciiDigit (char c)
{
    return c >= '0' && c <= '9';
}
bool asciiAlphaNum (char c)
{
    return asciiDigit (c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char asciiUpper (char c)
{
    return c >= 'a' && c <= 'z' ? (char) (c - 'a' + 'A') : c;
}

int asciiDigitsRight (const char* s1, const char* s2)
{
    for (int bias = 0;;)
    {
        const char c1 = *s1++, c2 = *s2++;
        const bool d1 = asciiDigit (c1), d2 = asciiDigit (c2);
        if (!(d1 || d2))
            return bias;
        if (!d1)
            return -1;
        if (!d2)
            return 1;
        if (c1 != c2 && bias == 0)
            bias = c1 < c2 ? -1 : 1;
    }
}

int asciiDigitsLeft (const char* s1, const char* s2)
{
    for (;;)
    {
        const char c1 = *s1++, c2 = *s2++;
        const bool d1 = asciiDigit (c1), d2 = asciiDigit (c2);
        if (!(d1 || d2))
            return 0;
        if (!d1)
            return -1;
        if (!d2)
            return 1;
        if (c1 != c2)
            return c1 < c2 ? -1 : 1;
    }
}

int asciiNatural (const char* s1, const char* s2)
{
    for (bool firstLoop = true;; firstLoop = false)
    {
        const bool space1 = asciiSpace (*s1), space2 = asciiSpace (*s2);
        if (!firstLoop && (space1 != space2))
        {
            if (*s1 == 0)
                return -1;
            if (*s2 == 0)
                return 1;
            return space2 ? 1 : -1;
        }
        while (asciiSpace (*s1))
            ++s1;
        while (asciiSpace (*s2))
            ++s2;
        if (asciiDigit (*s1) && asciiDigit (*s2))
        {
            const int result = (*s1 == '0' || *s2 == '0') ? asciiDigitsLeft (s1, s2) : asciiDigitsRight (s1, s2);
            if (result != 0)
                return result;
        }
        char c1 = *s1++, c2 = *s2++;
        if (c1 != c2)
        {
            c1 = asciiUpper (c1);
            c2 = asciiUpper (c2);
        }
        if (c1 == c2)
        {
            if (c1 == 0)
                return 0;
            continue;
        }
        const bool alnum1 = asciiAlphaNum (c1), alnum2 = asciiAlphaNum (c2);
        if (alnum2 && !alnum1)
            return -1;
        if (alnum1 && !alnum2)
            return 1;
        return (unsigned char) c1 < (unsigned char) c2 ? -1 : 1;
    }
}

// A text as bytes whose plain order is the framework's natural order without
// case: leading spaces dropped, every run of spaces one mark below any
// character, runs of digits as numbers (those led by a zero digit by digit,
// and before the others), then characters upper-cased, those neither letter
// nor digit before digits before letters, and among each by code point.
// Characters past ASCII are told apart by the framework's own character
// functions, as its comparison does, and written as a mark and three bytes
// of the code point: those that are neither letter nor digit just above
// ASCII's others, letters and digits above ASCII's letters. False where no
// such bytes can be made: a run of digits too long to number, or one that a
// digit past ASCII goes on.
bool naturalKey (const juce::String& text, std::string& key)
{
    key.clear();
    const auto space = [] (juce::juce_wchar c) { return c < 0x80 ? asciiSpace ((char) c) : juce::CharacterFunctions::isWhitespace (c); };
    auto p = text.getCharPointer();
    while (!p.isEmpty() && space (*p))
        ++p;
    while (!p.isEmpty())
    {
        const auto c = *p;
        if (space (c))
        {
            key += '\x01';
            while (!p.isEmpty() && space (*p))
                ++p;
        }
        else if (c >= '0' && c <= '9')
        {
            const char* s = p.getAddress();
            const char* end = s;
            while (asciiDigit (*end))
                ++end;
            p = juce::CharPointer_UTF8 (end);
            if (*p >= 0x80 && juce::CharacterFunctions::isDigit (*p))
                return false;
            const auto n = (size_t) (end - s);
            if (*s == '0')
            {
                key += (char) 130;
                for (; s < end; ++s)
                    key += (char) (2 + (*s - '0'));
                key += '\x01';
            }
            else
            {
                if (n > 65535)
                    return false;
                key += (char) 131;
                key += (char) (n >> 8);
                key += (char) (n & 0xff);
                key.append (s, n);
            }
        }
        else
        {
            ++p;
            const auto u = (uint32_t) (c < 0x80 ? (juce::juce_wchar) asciiUpper ((char) c) : juce::CharacterFunctions::toUpperCase (c));
            if (u < 0x80)
            {
                const char a = (char) u;
                if (asciiDigit (a))
                    return false;
                if (asciiAlphaNum (a))
                    key += (char) (132 + (a - 'A'));
                else if (a == 0x7f)
                    key.append ("\x81\x00", 2);
                else
                    key += (char) (2 + a);
            }
            else
            {
                if (u > 0xffffff)
                    return false;
                const bool alnum = juce::CharacterFunctions::isLetterOrDigit ((juce::juce_wchar) u);
                key += (char) (alnum ? 158 : 129);
                key += (char) ((u >> 16) + (alnum ? 0 : 1));
                key += (char) ((u >> 8) & 0xff);
                key += (char) (u & 0xff);
            }
        }
    }
    return true;
}

// Whether a kept copy is still the text: the same holder (which the copy
// keeps from being changed in place) or, failing that, the same characters,
// after which the copy holds the new one so the next look is quick.
bool follows (juce::String& kept, const juce::String& now)
{
    if (kept.getCharPointer().getAddress() == now.getCharPointer().getAddress())
        return true;
    if (kept != now)
        return false;
    kept = now;
    return true;
}

// Whether a text holds the search (given in upper case too), ignoring case as
// juce::String::containsIgnoreCase does; plain ASCII on both sides is
// compared byte by byte.
bool holds (const juce::String& text, const juce::String& search, const juce::String& upperSearch, bool asciiSearch)
{
    const char* t = text.toRawUTF8();
    if (!asciiSearch || !isAscii (t))
        return text.containsIgnoreCase (search);
    const char* n = upperSearch.toRawUTF8();
    const auto tn = std::strlen (t), nn = std::strlen (n);
    if (nn == 0)
        return true;
    for (size_t i = 0; i + nn <= tn; ++i)
    {
        size_t k = 0;
        while (k < nn && asciiUpper (t[i + k]) == n[k])
            ++k;
        if (k == nn)
            return true;
    }
    return false;
}

template <typename T>
int sign (T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

int compareText (const juce::String& a, const juce::String& b)
{
    return tunelark::tablesort::compareText (SortText (a), SortText (b));
}

// Moves a per-entry list along with its entries: entry i takes what old
// entry oldOf[i] had, a new one `fresh`. A list not in use stays empty.
template <typename T>
void follow (std::vector<T>& list, const std::vector<int>& oldOf, const T& fresh)
{
    if (list.empty())
        return;
    std::vector<T> moved (oldOf.size(), fresh);
    for (size_t i = 0; i < oldOf.size(); ++i)
        if (oldOf[i] >= 0 && (size_t) oldOf[i] < list.size())
            moved[i] = std::move (list[(size_t) oldOf[i]]);
    list = std::move (moved);
}

// A per-entry list as follow leaves it when entries are only added after
// its first `had`: those keep theirs, the others are `fresh`.
template <typename T>
void grow (std::vector<T>& list, size_t had, size_t n, const T& fresh)
{
    if (list.empty())
        return;
    list.resize (std::min (list.size(), had));
    list.resize (n, fresh);
}

// Natural keys sorted most significant bytes first, eight at a time: each
// pass sorts plain numbers (the next eight bytes, zero-padded, and how many
// of them the key has), and only keys equal so far go on to the next eight,
// so keys with long common beginnings cost no more than their differences.
struct KeyItem
{
    uint64_t digit;
    uint32_t rest; // bytes left from here, 9 standing for more than eight
    int entry;
};

void sortByKeyBytes (std::vector<KeyItem>& items, const std::vector<SortText>& texts)
{
    struct Span
    {
        size_t from, to, depth;
    };
    std::vector<Span> spans{ { 0, items.size(), 0 } };
    const auto before = [] (const KeyItem& a, const KeyItem& b) { return a.digit != b.digit ? a.digit < b.digit : a.rest < b.rest; };
    while (!spans.empty())
    {
        const auto span = spans.back();
        spans.pop_back();
        if (span.to - span.from < 2)
            continue;
        bool allSame = true;
        for (size_t i = span.from; i < span.to; ++i)
        {
            auto& item = items[i];
            const auto& key = texts[(size_t) item.entry].key;
            const size_t left = key.size() > span.depth ? key.size() - span.depth : 0;
            const auto* p = reinterpret_cast<const unsigned char*> (key.data()) + span.depth;
            uint64_t d = 0;
            for (size_t j = 0; j < 8; ++j)
                d = (d << 8) | (j < left ? p[j] : 0u);
            item.digit = d;
            item.rest = (uint32_t) std::min<size_t> (left, 9);
            allSame = allSame && item.digit == items[span.from].digit && item.rest == items[span.from].rest;
        }
        if (!allSame)
            std::sort (items.begin() + (std::ptrdiff_t) span.from, items.begin() + (std::ptrdiff_t) span.to, before);
        for (size_t i = span.from; i < span.to;)
        {
            size_t j = i + 1;
            while (j < span.to && items[j].digit == items[i].digit && items[j].rest == items[i].rest)
                ++j;
            if (items[i].rest == 9 && j - i > 1)
                spans.push_back ({ i, j, span.depth + 8 });
            i = j;
        }
    }
}

// A track's value in a column of numbers. A value that is not a number
// counts as 0, as a missing tempo does, so that the order stays an order;
// dates and years are whole numbers well within what a double holds exactly.
double number (double v)
{
    return std::isnan (v) ? 0.0 : v;
}
double numberOf (int column, const Track& t)
{
    switch (column)
    {
        case TrackTable::bpmColumn: return number (t.bpm.value_or (0.0));
        case TrackTable::timeColumn: return number (t.duration);
        case TrackTable::energyColumn: return number (t.energy);
        case TrackTable::yearColumn: return (double) t.year;
        default: return (double) t.addedAt.toMilliseconds();
    }
}

using tunelark::tablesort::Placing;

// Takes out of a placing the entries that `gone` says left it, keeping the
// runs of equal values marked: an entry that started a run hands that on.
template <typename Gone, typename Renumber>
void takeOut (Placing& p, Gone gone, Renumber renumber)
{
    size_t kept = 0;
    bool handOn = false;
    for (size_t i = 0; i < p.entries.size(); ++i)
    {
        const int e = p.entries[i];
        if (gone (e))
        {
            handOn = handOn || p.first[i] != 0;
            continue;
        }
        p.entries[kept] = renumber (e);
        p.first[kept] = (char) (p.first[i] != 0 || handOn);
        handOn = false;
        ++kept;
    }
    p.entries.resize (kept);
    p.first.resize (kept);
}

// Ranks into a placing its entries that changed and the new ones: they leave
// their places, are sorted among themselves, and each goes in where a binary
// search from the one before it finds it, so only they are compared (about
// log n times each) and the rest are only copied. `less` compares two
// entries' values. False, with nothing done, when so many move that sorting
// them all again is cheaper.
template <typename Less>
bool placeMoved (Placing& p, size_t n, Less less)
{
    std::vector<int> moving;
    bool changed = false;
    for (size_t e = 0; e < n; ++e)
        if (p.placed[e] != 1)
        {
            moving.push_back ((int) e);
            changed = changed || p.placed[e] == 2;
        }
    if (moving.empty())
        return true;
    if (moving.size() > n / 2 + 256)
        return false;
    if (changed)
    {
        const auto valueChanged = [&p] (int e) { return p.placed[(size_t) e] == 2; };
        takeOut (p, valueChanged, [] (int e) { return e; });
    }

    const auto before = [&less] (int a, int b) { return less (a, b) || (!less (b, a) && a < b); };
    std::sort (moving.begin(), moving.end(), before);
    auto& entries = p.spareEntries;
    auto& first = p.spareFirst;
    entries.clear();
    first.clear();
    entries.reserve (n);
    first.reserve (n);
    size_t from = 0;
    // Copies the placed entries up to `to`; the first of them starts a run
    // unless its value is the one put in just before it.
    const auto copyTo = [&] (size_t to, bool afterPut)
    {
        if (from >= to)
            return;
        entries.push_back (p.entries[from]);
        first.push_back (
            (char) (entries.size() == 1 || (afterPut ? less (entries[entries.size() - 2], entries.back()) : p.first[from] != 0)));
        entries.insert (entries.end(), p.entries.begin() + (std::ptrdiff_t) from + 1, p.entries.begin() + (std::ptrdiff_t) to);
        first.insert (first.end(), p.first.begin() + (std::ptrdiff_t) from + 1, p.first.begin() + (std::ptrdiff_t) to);
        from = to;
    };
    bool afterPut = false;
    for (const int m : moving)
    {
        const auto at = std::lower_bound (p.entries.begin() + (std::ptrdiff_t) from, p.entries.end(), m, before);
        copyTo ((size_t) (at - p.entries.begin()), afterPut);
        first.push_back ((char) (entries.empty() || less (entries.back(), m)));
        entries.push_back (m);
        p.placed[(size_t) m] = 1;
        afterPut = true;
    }
    copyTo (p.entries.size(), afterPut);
    std::swap (p.entries, entries);
    std::swap (p.first, first);
    return true;
}

// Moves a placing along with its entries (entry i takes what old entry
// oldOf[i] had): while the tracks that stayed kept their order among
// themselves, so do their equal values, and the placing holds; else it is
// made again at its next use.
void follow (Placing& p, const std::vector<int>& oldOf, size_t had, bool stayedInOrder)
{
    if (!p.made)
        return;
    if (!stayedInOrder || p.placed.size() != had)
    {
        p = {};
        return;
    }
    std::vector<int> newOf (had, -1);
    for (size_t i = 0; i < oldOf.size(); ++i)
        if (oldOf[i] >= 0)
            newOf[(size_t) oldOf[i]] = (int) i;
    const auto removed = [&newOf] (int e) { return newOf[(size_t) e] < 0; };
    takeOut (p, removed, [&newOf] (int e) { return newOf[(size_t) e]; });
    follow (p.placed, oldOf, (char) 0);
}

// Puts the kept entries (ascending, in library order) into `order` in the
// placing's order, or with the runs of equal values taken from the last:
// equal values keep library order either way. `keep` is room to work in.
void inOrder (const Placing& p, const std::vector<int>& kept, size_t n, bool forwards, std::vector<int>& order, std::vector<char>& keep)
{
    const bool all = kept.size() == n;
    if (!all)
    {
        keep.assign (n, 0);
        for (const int e : kept)
            keep[(size_t) e] = 1;
    }
    order.clear();
    order.reserve (kept.size());
    const auto take = [&] (size_t from, size_t to)
    {
        for (size_t i = from; i < to; ++i)
            if (all || keep[(size_t) p.entries[i]] != 0)
                order.push_back (p.entries[i]);
    };
    if (forwards)
        take (0, p.entries.size());
    else
        for (size_t end = p.entries.size(); end > 0;)
        {
            size_t start = end - 1;
            while (start > 0 && p.first[start] == 0)
                --start;
            take (start, end);
            end = start;
        }
}
} // namespace

//==============================================================================
namespace tunelark::tablesort
{
SortText::SortText (juce::String t) : text (std::move (t)), ascii (isAscii (text.toRawUTF8()))
{
    keyed = naturalKey (text, key);
}

int compareText (const SortText& a, const SortText& b)
{
    if (a.text.isEmpty() != b.text.isEmpty())
        return a.text.isNotEmpty() ? -1 : 1;
    if (a.keyed && b.keyed)
    {
        const int c = a.key.compare (b.key);
        return (c > 0) - (c < 0);
    }
    if (a.ascii && b.ascii)
        return asciiNatural (a.text.toRawUTF8(), b.text.toRawUTF8());
    return a.text.compareNatural (b.text, false);
}
} // namespace tunelark::tablesort

//==============================================================================
void TrackTable::SortKeys::sync (const std::vector<Track>& tracks)
{
    const size_t n = tracks.size(), had = ids.size();
    size_t common = 0;
    while (common < std::min (n, had) && sameText (ids[common], tracks[common].id))
        ++common;
    if (common == n && n == had)
        return;
    if (common == had)
    {
        // Tracks added at the end (an import, a batch at a time): the entries
        // there stay as they are and the new ones start empty.
        for (auto* column : { &title, &key, &label, &genre })
        {
            grow (column->from, had, n, juce::String());
            grow (column->texts, had, n, SortText());
            grow (column->made, had, n, (char) 0);
            grow (column->placing.placed, had, n, (char) 0);
        }
        for (auto* column : { &bpm, &time, &energy, &year, &added })
        {
            grow (column->value, had, n, 0.0);
            grow (column->placing.placed, had, n, (char) 0);
        }
        grow (search.from, had, n, std::array<juce::String, 7>());
        grow (search.at, had, n, (uint32_t) 0);
        grow (search.searched, had, n, (uint32_t) 0);
        grow (search.length, had, n, (uint32_t) 0);
        grow (search.ascii, had, n, (char) 0);
        grow (search.made, had, n, (char) 0);
        grow (rowOfEntry, had, n, -1);
        ahead = 0;
        // No reserve: asking for each batch's exact size would copy the list
        // at every batch.
        for (size_t i = had; i < n; ++i)
            ids.push_back (tracks[i].id);
        return;
    }

    // Each track takes the entry it had: at its own place when it hasn't
    // moved, else found by its id.
    std::vector<int> oldOf (n, -1);
    std::vector<char> taken (ids.size(), 0);
    bool stayedInOrder = true;
    for (size_t i = 0, last = 0; i < n; ++i)
    {
        int old = i < ids.size() && sameText (ids[i], tracks[i].id) ? (int) i : -1;
        if (old < 0)
            old = entryOf (tracks[i].id);
        if (old >= 0 && !taken[(size_t) old])
        {
            taken[(size_t) old] = 1;
            oldOf[i] = old;
            stayedInOrder = stayedInOrder && (size_t) old >= last;
            last = (size_t) old;
        }
    }

    for (auto* column : { &title, &key, &label, &genre })
    {
        follow (column->from, oldOf, juce::String());
        follow (column->texts, oldOf, SortText());
        follow (column->made, oldOf, (char) 0);
        follow (column->placing, oldOf, had, stayedInOrder);
    }
    for (auto* column : { &bpm, &time, &energy, &year, &added })
    {
        follow (column->value, oldOf, 0.0);
        follow (column->placing, oldOf, had, stayedInOrder);
    }
    follow (search.from, oldOf, std::array<juce::String, 7>());
    follow (search.at, oldOf, (uint32_t) 0);
    follow (search.searched, oldOf, (uint32_t) 0);
    follow (search.length, oldOf, (uint32_t) 0);
    follow (search.ascii, oldOf, (char) 0);
    follow (search.made, oldOf, (char) 0);
    if (search.used)
    {
        size_t live = 0;
        for (size_t e = 0; e < n; ++e)
            live += search.made[e] != 0 ? search.length[e] : 0;
        search.unused = search.bytes.size() - live;
    }
    follow (rowOfEntry, oldOf, -1);
    selectedEntries.clear();
    ahead = 0;

    ids.clear();
    ids.reserve (n);
    for (size_t i = 0; i < n; ++i)
        ids.push_back (tracks[i].id);
    entryOfId.clear();
    mapped = 0;
}

int TrackTable::SortKeys::entryOf (const juce::String& id, int guess) const
{
    if (guess >= 0 && (size_t) guess < ids.size() && sameText (ids[(size_t) guess], id))
        return guess;
    auto found = entryOfId.find (id);
    if (found == entryOfId.end() && mapped < ids.size())
    {
        for (; mapped < ids.size(); ++mapped)
            entryOfId.emplace (ids[mapped], (int) mapped);
        found = entryOfId.find (id);
    }
    return found != entryOfId.end() ? found->second : -1;
}

void TrackTable::SortKeys::makeSearch (size_t e, const Track& t)
{
    auto& s = search;
    if (!s.used)
    {
        s.from.assign (ids.size(), {});
        s.at.assign (ids.size(), 0);
        s.searched.assign (ids.size(), 0);
        s.length.assign (ids.size(), 0);
        s.ascii.assign (ids.size(), 0);
        s.made.assign (ids.size(), 0);
        s.bytes.clear();
        s.unused = 0;
        s.used = true;
    }
    const juce::String* texts[] = { &t.title, &t.artist, &t.album, &t.label, &t.genre, &t.key, &t.isrc };
    auto& from = s.from[e];
    bool same = s.made[e] != 0;
    for (size_t k = 0; k < 7; ++k)
        same = follows (from[k], *texts[k]) && same;
    if (!same)
    {
        if (s.made[e] != 0)
            s.unused += s.length[e];
        // Texts changed since are left where they were until they are most of the block.
        if (s.unused > (1u << 20) && s.unused > s.bytes.size() / 2)
            compactSearch();
        const size_t start = s.bytes.size();
        bool ascii = true;
        for (size_t k = 0; k < 5; ++k)
        {
            from[k] = *texts[k];
            ascii = ascii && isAscii (from[k].toRawUTF8());
        }
        if (ascii)
            for (size_t k = 0; k < 5; ++k)
            {
                for (const char* c = from[k].toRawUTF8(); *c != 0; ++c)
                    s.bytes.push_back (asciiUpper (*c));
                s.bytes.push_back (0);
            }
        const size_t searched = s.bytes.size() - start;
        for (size_t k = 5; k < 7; ++k)
        {
            from[k] = *texts[k];
            const char* c = from[k].toRawUTF8();
            s.bytes.insert (s.bytes.end(), c, c + std::strlen (c) + 1);
        }
        s.at[e] = (uint32_t) start;
        s.searched[e] = (uint32_t) searched;
        s.length[e] = (uint32_t) (s.bytes.size() - start);
        s.ascii[e] = ascii ? 1 : 0;
        s.made[e] = 1;
    }
}

bool TrackTable::SortKeys::matches (int entry, const Track& t, const juce::String& text, const juce::String& upper, bool asciiSearch)
{
    const auto e = (size_t) entry;
    makeSearch (e, t);
    const juce::String* texts[] = { &t.title, &t.artist, &t.album, &t.label, &t.genre };
    const auto& s = search;
    const char* needle = upper.toRawUTF8();
    const char* bytes = s.bytes.data() + s.at[e];
    if (asciiSearch && s.ascii[e] != 0)
    {
        if (memmem (bytes, s.searched[e], needle, std::strlen (needle)) != nullptr)
            return true;
    }
    else
    {
        for (size_t k = 0; k < 5; ++k)
            if (holds (*texts[k], text, upper, asciiSearch))
                return true;
    }
    // The key and the ISRC match the upper-cased search whole.
    const char* key = bytes + s.searched[e];
    return std::strcmp (key, needle) == 0 || std::strcmp (key + std::strlen (key) + 1, needle) == 0;
}

void TrackTable::SortKeys::makeAhead()
{
    if (ahead >= 2 * ids.size() && search.used && title.used)
        return;
    ahead = 0;
    if (!isTimerRunning())
        startTimer (1);
}

void TrackTable::SortKeys::timerCallback()
{
    // Only while the tracks stand where the last refresh found them; the next
    // refresh starts again from there. The search's texts first, then the
    // titles' (the column sorted most), in slices of about two milliseconds.
    const auto& tracks = *library;
    const auto n = ids.size();
    if (tracks.size() != n)
    {
        stopTimer();
        return;
    }
    const auto until = juce::Time::getMillisecondCounterHiRes() + 2.0;
    for (int done = 0; ahead < 2 * n; ++ahead)
    {
        const auto e = ahead % n;
        const bool searching = ahead < n;
        if (searching ? search.used && search.made[e] != 0 : title.used && title.made[e] != 0)
            continue;
        const auto& t = tracks[e];
        if (!sameText (ids[e], t.id))
        {
            stopTimer();
            return;
        }
        if (searching)
            makeSearch (e, t);
        else
            makeText (title, titleColumn, e, t.title);
        if (++done % 64 == 0 && juce::Time::getMillisecondCounterHiRes() > until)
            return;
    }
    stopTimer();
}

void TrackTable::SortKeys::compactSearch()
{
    auto& s = search;
    std::vector<char> bytes;
    bytes.reserve (s.bytes.size() - s.unused);
    for (size_t e = 0; e < s.made.size(); ++e)
        if (s.made[e] != 0)
        {
            const auto from = s.bytes.begin() + (std::ptrdiff_t) s.at[e];
            s.at[e] = (uint32_t) bytes.size();
            bytes.insert (bytes.end(), from, from + (std::ptrdiff_t) s.length[e]);
        }
    s.bytes = std::move (bytes);
    s.unused = 0;
}

TrackTable::SortKeys::TextColumn* TrackTable::SortKeys::textColumn (int column)
{
    switch (column)
    {
        case titleColumn: return &title;
        case keyColumn: return &key;
        case labelColumn: return &label;
        case genreColumn: return &genre;
        default: return nullptr;
    }
}

void TrackTable::SortKeys::makeText (TextColumn& c, int column, size_t e, const juce::String& now)
{
    if (!c.used)
    {
        c.from.assign (ids.size(), {});
        c.texts.assign (ids.size(), {});
        c.made.assign (ids.size(), 0);
        c.placing = {};
        c.used = true;
    }
    if (c.made[e] != 0 && follows (c.from[e], now))
        return;
    c.from[e] = now;
    c.texts[e] = SortText (column == keyColumn ? keySortText (now) : now);
    c.made[e] = 1;
    // Placed by its old text: it moves at the next sort.
    if (c.placing.made && c.placing.placed[e] == 1)
        c.placing.placed[e] = 2;
}

TrackTable::SortKeys::NumberColumn& TrackTable::SortKeys::numberColumn (int column)
{
    switch (column)
    {
        case bpmColumn: return bpm;
        case timeColumn: return time;
        case energyColumn: return energy;
        case yearColumn: return year;
        default: return added;
    }
}

const Placing& TrackTable::SortKeys::update (TextColumn& c, int column, const std::vector<Track>& tracks)
{
    for (size_t e = 0; e < ids.size(); ++e)
    {
        const auto& t = tracks[e];
        makeText (c, column, e, column == titleColumn ? t.title : column == keyColumn ? t.key : column == labelColumn ? t.label : t.genre);
    }
    auto& p = c.placing;
    if (p.made && p.placed.size() != ids.size())
        p = {};
    const auto& texts = c.texts;
    const auto less = [&texts] (int a, int b) { return tunelark::tablesort::compareText (texts[(size_t) a], texts[(size_t) b]) < 0; };
    if (!p.made || !placeMoved (p, ids.size(), less))
        placeAll (c);
    return p;
}

const Placing& TrackTable::SortKeys::update (NumberColumn& c, int column, const std::vector<Track>& tracks)
{
    const auto n = ids.size();
    auto& p = c.placing;
    if (c.value.size() != n || (p.made && p.placed.size() != n))
    {
        c.value.assign (n, 0.0);
        p = {};
    }
    for (size_t e = 0; e < n; ++e)
    {
        const auto v = numberOf (column, tracks[e]);
        if (v != c.value[e])
        {
            c.value[e] = v;
            if (p.made && p.placed[e] == 1)
                p.placed[e] = 2;
        }
    }
    const auto& value = c.value;
    const auto less = [&value] (int a, int b) { return value[(size_t) a] < value[(size_t) b]; };
    if (!p.made || !placeMoved (p, n, less))
        placeAll (c);
    return p;
}

void TrackTable::SortKeys::placeAll (NumberColumn& c)
{
    const auto& value = c.value;
    auto& p = c.placing;
    p.entries.resize (value.size());
    for (size_t e = 0; e < value.size(); ++e)
        p.entries[e] = (int) e;
    std::sort (p.entries.begin(), p.entries.end(),
               [&value] (int a, int b) { return value[(size_t) a] != value[(size_t) b] ? value[(size_t) a] < value[(size_t) b] : a < b; });
    p.first.resize (value.size());
    for (size_t i = 0; i < p.entries.size(); ++i)
        p.first[i] = (char) (i == 0 || value[(size_t) p.entries[i - 1]] < value[(size_t) p.entries[i]]);
    p.placed.assign (value.size(), 1);
    p.made = true;
}

void TrackTable::SortKeys::placeAll (TextColumn& c)
{
    const auto& texts = c.texts;
    std::vector<KeyItem> keyed;
    std::vector<int> loose, empty;
    keyed.reserve (texts.size());
    for (size_t e = 0; e < texts.size(); ++e)
    {
        if (texts[e].text.isEmpty())
            empty.push_back ((int) e);
        else if (texts[e].keyed)
            keyed.push_back ({ 0, 0, (int) e });
        else
            loose.push_back ((int) e);
    }
    sortByKeyBytes (keyed, texts);

    // Texts without a key (a run of digits too long to number, or one a
    // digit past ASCII goes on) are sorted by comparison and merged in.
    const auto less = [&texts] (int a, int b) { return tunelark::tablesort::compareText (texts[(size_t) a], texts[(size_t) b]) < 0; };
    std::stable_sort (loose.begin(), loose.end(), less);
    std::vector<int> order;
    order.reserve (texts.size());
    size_t k = 0;
    for (const int u : loose)
    {
        const auto at = std::lower_bound (keyed.begin() + (std::ptrdiff_t) k, keyed.end(), u,
                                          [&less] (const KeyItem& item, int v) { return less (item.entry, v); });
        for (const auto end = (size_t) (at - keyed.begin()); k < end; ++k)
            order.push_back (keyed[k].entry);
        order.push_back (u);
    }
    for (; k < keyed.size(); ++k)
        order.push_back (keyed[k].entry);

    // Each text's place among the different texts (empty ones after every
    // other), then every entry counted out by its place: equal texts come
    // in library order.
    std::vector<uint32_t> rank (texts.size(), 0);
    uint32_t r = 0;
    for (size_t i = 0; i < order.size(); ++i)
    {
        if (i > 0)
        {
            const auto& a = texts[(size_t) order[i - 1]];
            const auto& b = texts[(size_t) order[i]];
            if (a.keyed && b.keyed ? a.key != b.key : tunelark::tablesort::compareText (a, b) != 0)
                ++r;
        }
        rank[(size_t) order[i]] = r;
    }
    const uint32_t last = order.empty() ? 0 : r + 1;
    for (const int e : empty)
        rank[(size_t) e] = last;
    std::vector<int> start ((size_t) last + 2, 0);
    for (const auto place : rank)
        ++start[(size_t) place + 1];
    for (size_t i = 1; i < start.size(); ++i)
        start[i] += start[i - 1];
    auto& p = c.placing;
    p.entries.assign (texts.size(), 0);
    p.first.assign (texts.size(), 0);
    for (size_t e = 0; e < texts.size(); ++e)
    {
        const auto at = (size_t) start[rank[e]]++;
        p.entries[at] = (int) e;
    }
    for (size_t i = 0; i < p.entries.size(); ++i)
        p.first[i] = (char) (i == 0 || rank[(size_t) p.entries[i - 1]] != rank[(size_t) p.entries[i]]);
    p.placed.assign (texts.size(), 1);
    p.made = true;
}

const std::vector<int>& TrackTable::SortKeys::sorted (const std::vector<int>& shown, const std::vector<Track>& tracks, int column,
                                                      bool forwards)
{
    // Columns that don't sort fall back to the added date.
    auto* text = textColumn (column);
    const auto& placing = text != nullptr ? update (*text, column, tracks) : update (numberColumn (column), column, tracks);
    inOrder (placing, shown, ids.size(), forwards, order, keep);
    return order;
}

//==============================================================================
juce::String TrackTable::keySortText (const juce::String& key)
{
    const int n = key.length();
    if (n < 2)
        return {};
    const auto head = key.substring (0, n - 1);
    int number = 0;
    for (int i = 0; i < head.length() && juce::CharacterFunctions::isDigit (head[i]); ++i)
    {
        number = number * 10 + (head[i] - '0');
        if (number > 1000000)
            break;
    }
    if (number <= 0)
        return {};
    return juce::String (number).paddedLeft ('0', 2) + key.getLastCharacter();
}

int TrackTable::compare (const Track& a, const Track& b, int column)
{
    switch (column)
    {
        case titleColumn: return compareText (a.title, b.title);
        case bpmColumn: return sign (a.bpm.value_or (0.0), b.bpm.value_or (0.0));
        case keyColumn: return compareText (keySortText (a.key), keySortText (b.key));
        case timeColumn: return sign (a.duration, b.duration);
        case energyColumn: return sign (a.energy, b.energy);
        case labelColumn: return compareText (a.label, b.label);
        case genreColumn: return compareText (a.genre, b.genre);
        case yearColumn: return a.year - b.year;
        default: return sign (a.addedAt.toMilliseconds(), b.addedAt.toMilliseconds());
    }
}

TrackTable::SortKeys& TrackTable::keys()
{
    if (sortKeys == nullptr)
        sortKeys = std::make_unique<SortKeys> (state.library.tracks);
    return *sortKeys;
}

void TrackTable::refresh()
{
    auto& k = keys();
    const auto& tracks = state.library.tracks;
    k.sync (tracks);

    const auto upper = search.toUpperCase();
    const SmartCrate* crate = nullptr;
    for (const auto& c : state.smartCrates)
        if (c.id == state.librarySelection)
        {
            crate = &c;
            break;
        }

    const bool asciiSearch = isAscii (upper.toRawUTF8());
    auto& kept = k.kept;
    kept.clear();
    kept.reserve (tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& t = tracks[i];
        if (crate != nullptr && !crate->matches (t))
            continue;
        if (search.isNotEmpty() && !k.matches ((int) i, t, search, upper, asciiSearch))
            continue;
        kept.push_back ((int) i);
    }
    const auto& order = k.sorted (kept, tracks, sortColumn, sortForwards);
    // What the first search will look through is made between messages, a
    // slice at a time, rather than all by the search.
    k.makeAhead();

    // The new rows take the ids of the old ones where they can, so a re-sort
    // moves ids rather than copying them.
    auto& before = k.rowsBefore;
    before.strings.swapWith (rows.strings);
    rows.strings.clearQuick();
    rows.strings.ensureStorageAllocated ((int) order.size());
    k.rowOfEntry.resize (tracks.size(), -1);
    k.entryOfRow.assign (order.size(), -1);
    for (size_t r = 0; r < order.size(); ++r)
    {
        const auto e = (size_t) order[r];
        const int old = k.rowOfEntry[e];
        if (old >= 0 && old < before.size() && before[old].getCharPointer().getAddress() == k.ids[e].getCharPointer().getAddress())
            rows.strings.add (std::move (before.strings.getReference (old)));
        else
            rows.strings.add (k.ids[e]);
        k.entryOfRow[r] = (int) e;
    }
    before.strings.clearQuick();
    std::fill (k.rowOfEntry.begin(), k.rowOfEntry.end(), -1);
    for (size_t r = 0; r < order.size(); ++r)
        k.rowOfEntry[(size_t) order[r]] = (int) r;
    prefetchedFrom = prefetchedTo = 0;

    // The rows of the kept selection, each id found where it was last time
    // (or by its id), so a selection of everything costs what the rows do.
    std::vector<int> selectedRows, keptEntries;
    selectedRows.reserve ((size_t) selected.size());
    keptEntries.reserve ((size_t) selected.size());
    const bool guesses = k.selectedEntries.size() == (size_t) selected.size();
    bool allShown = true;
    for (int i = 0; i < selected.size(); ++i)
    {
        const int e = k.entryOf (selected[i], guesses ? k.selectedEntries[(size_t) i] : -1);
        const int r = e >= 0 ? k.rowOfEntry[(size_t) e] : -1;
        if (r >= 0)
        {
            selectedRows.push_back (r);
            keptEntries.push_back (e);
        }
        else
            allShown = false;
    }
    std::sort (selectedRows.begin(), selectedRows.end());
    selectedRows.erase (std::unique (selectedRows.begin(), selectedRows.end()), selectedRows.end());

    refreshing = true;
    table.updateContent();
    table.setSelectedRows (rowSet (selectedRows), juce::dontSendNotification);
    refreshing = false;

    if (allShown)
        k.selectedEntries = std::move (keptEntries);
    else
    {
        juce::StringArray stillShown;
        stillShown.ensureStorageAllocated ((int) keptEntries.size());
        for (const int e : keptEntries)
            stillShown.add (rows[k.rowOfEntry[(size_t) e]]);
        selected = stillShown;
        k.selectedEntries = std::move (keptEntries);
        if (onSelectionChanged)
            onSelectionChanged();
    }

    table.repaint();
    repaint();
}

juce::StringArray TrackTable::selectedIds() const
{
    std::vector<int> shown;
    shown.reserve ((size_t) selected.size());
    const bool guesses = sortKeys != nullptr && sortKeys->selectedEntries.size() == (size_t) selected.size();
    for (int i = 0; i < selected.size(); ++i)
    {
        const int r = rowOf (selected[i], guesses ? sortKeys->selectedEntries[(size_t) i] : -1);
        if (r >= 0)
            shown.push_back (r);
    }
    if (!std::is_sorted (shown.begin(), shown.end()))
        std::sort (shown.begin(), shown.end());
    shown.erase (std::unique (shown.begin(), shown.end()), shown.end());
    juce::StringArray ids;
    ids.ensureStorageAllocated ((int) shown.size());
    for (const int r : shown)
        ids.add (rows[r]);
    return ids;
}

int TrackTable::rowOf (const juce::String& id, int guess) const
{
    const bool asRefreshed = sortKeys != nullptr && sortKeys->entryOfRow.size() == (size_t) rows.size();
    if (asRefreshed)
    {
        // An id that wasn't in the library, or wasn't shown, has no row.
        const int e = sortKeys->entryOf (id, guess);
        const int r = e >= 0 && (size_t) e < sortKeys->rowOfEntry.size() ? sortKeys->rowOfEntry[(size_t) e] : -1;
        if (r < 0)
            return -1;
        if (r < rows.size() && sameText (rows[r], id))
            return r;
    }
    // Rows that changed without a refresh are searched as they are.
    return rows.indexOf (id);
}

juce::SparseSet<int> TrackTable::rowSet (const std::vector<int>& sortedRows)
{
    // Built as one range with the gaps taken out from the front: each removal
    // splits only the last range, where adding the rows' ranges one by one
    // would sort all the ranges so far each time.
    juce::SparseSet<int> set;
    if (sortedRows.empty())
        return set;
    set.addRange ({ sortedRows.front(), sortedRows.back() + 1 });
    for (size_t i = 1; i < sortedRows.size(); ++i)
        if (sortedRows[i] > sortedRows[i - 1] + 1)
            set.removeRange ({ sortedRows[i - 1] + 1, sortedRows[i] });
    return set;
}

const Track* TrackTable::trackAt (int row) const
{
    if (row < 0 || row >= rows.size())
        return nullptr;
    // The entry the row was made from is the library's track at that index
    // as of the last refresh: while that track still holds the very id the
    // row does, it is the row's, without looking the id up.
    const auto& id = rows.getReference (row);
    const auto& tracks = state.library.tracks;
    if (sortKeys != nullptr && (size_t) row < sortKeys->entryOfRow.size())
        if (const int e = sortKeys->entryOfRow[(size_t) row]; e >= 0 && (size_t) e < tracks.size()
                                                               && tracks[(size_t) e].id.getCharPointer() == id.getCharPointer())
            return &tracks[(size_t) e];
    return state.library.findTrack (id);
}

int TrackTable::getNumRows()
{
    return rows.size();
}

void TrackTable::sortOrderChanged (int newSortColumnId, bool isForwards)
{
    sortColumn = newSortColumnId;
    sortForwards = isForwards;
    refresh();
}

void TrackTable::selectedRowsChanged (int)
{
    if (refreshing)
        return;
    selected.clearQuick();
    auto& k = keys();
    k.selectedEntries.clear();
    const bool entries = k.entryOfRow.size() == (size_t) rows.size();
    const auto set = table.getSelectedRows();
    selected.ensureStorageAllocated (set.size());
    k.selectedEntries.reserve ((size_t) set.size());
    for (int n = 0; n < set.getNumRanges(); ++n)
    {
        const auto range = set.getRange (n).getIntersectionWith ({ 0, rows.size() });
        for (int i = range.getStart(); i < range.getEnd(); ++i)
        {
            selected.add (rows[i]);
            k.selectedEntries.push_back (entries ? k.entryOfRow[(size_t) i] : -1);
        }
    }
    if (onSelectionChanged)
        onSelectionChanged();
}
