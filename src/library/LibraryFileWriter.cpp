// library.json written straight from the records. The bytes are those the
// framework's JSON writer makes of libraryToVar in its multi-line layout (the
// file's format since its first version), without building that tree of
// values first: a large library saves several times faster this way.

#include "library/LibraryFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace tunelark
{
namespace
{
    const char* const stemNames[6]{ "vocals", "drums", "bass", "other", "guitar", "piano" };
    const char* const laneNames[6]{ "volume", "pan", "filter", "echo", "reverb", "crush" };
    const char* const tempoModeNames[3]{ "ramp", "instant", "hold" };

    const char* stemKeyName (StemKind kind)
    {
        const auto index = static_cast<int> (kind);
        return stemNames[(index >= 0 && index < 6) ? index : static_cast<int> (StemKind::other)];
    }

    const char* laneKeyName (int lane)
    {
        return laneNames[(lane >= 0 && lane < 6) ? lane : static_cast<int> (volumeLane)];
    }

    // Keys in the order first set, each with the value set last: how the
    // framework's objects keep properties, which matters where two records
    // share one name (a stem kind outside the known six is written "other").
    template <typename Value>
    std::vector<std::pair<const char*, const Value*>> byName (const std::vector<std::pair<const char*, const Value*>>& in)
    {
        std::vector<std::pair<const char*, const Value*>> out;
        for (const auto& item : in)
        {
            auto same = std::find_if (out.begin(), out.end(), [&] (const auto& o) { return std::strcmp (o.first, item.first) == 0; });
            if (same != out.end())
                same->second = item.second;
            else
                out.push_back (item);
        }
        return out;
    }

    // The digit pairs 00 to 99, for writing two digits at a time.
    constexpr char digitPairs[201] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                     "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                     "8081828384858687888990919293949596979899";

    // The decimal digits of n, with leading zeros up to `minimumCount` of
    // them, written so that they end at `end`; gives where they start.
    char* digitsBefore (char* end, juce::uint64 n, int minimumCount)
    {
        auto* at = end;
        while (n >= 100)
        {
            const auto pair = (size_t) (n % 100) * 2;
            n /= 100;
            at -= 2;
            at[0] = digitPairs[pair];
            at[1] = digitPairs[pair + 1];
        }
        if (n >= 10)
        {
            at -= 2;
            at[0] = digitPairs[(size_t) n * 2];
            at[1] = digitPairs[(size_t) n * 2 + 1];
        }
        else
        {
            *--at = (char) ('0' + n);
        }
        while (end - at < minimumCount)
            *--at = '0';
        return at;
    }

    // `d` with exactly `places` decimals, rounded as to_chars (and printf)
    // round: to the nearest, ties to even, from the exact binary value. For
    // magnitudes between 1e-5 and 1e6 that is integer arithmetic on the
    // double's 53-bit significand, several times quicker than to_chars,
    // which a save does for every number of every track.
    char* fixedPlaces (char* out, double d, int places)
    {
        static constexpr juce::uint64 powersOfTen[]{ 1ull,
                                                     10ull,
                                                     100ull,
                                                     1000ull,
                                                     10000ull,
                                                     100000ull,
                                                     1000000ull,
                                                     10000000ull,
                                                     100000000ull,
                                                     1000000000ull,
                                                     10000000000ull,
                                                     100000000000ull,
                                                     1000000000000ull,
                                                     10000000000000ull,
                                                     100000000000000ull,
                                                     1000000000000000ull };
        juce::uint64 bits = 0;
        std::memcpy (&bits, &d, sizeof (bits));
        const auto biasedExponent = (int) ((bits >> 52) & 0x7ff);
        // |d| = significand * 2^-shift, exactly, for a normal number.
        const auto shift = 1075 - biasedExponent;
        if (places < 0 || places > 15 || biasedExponent == 0 || shift <= 0 || shift >= 100 || std::abs (d) >= 1.0e6)
            return std::to_chars (out, out + 64, d, std::chars_format::fixed, places).ptr;

        using Wide = unsigned __int128;
        const auto significand = (bits & ((1ull << 52) - 1)) | (1ull << 52);
        const auto scaled = (Wide) significand * powersOfTen[places];
        auto whole = scaled >> shift;
        const auto rest = scaled - (whole << shift);
        const auto half = (Wide) 1 << (shift - 1);
        if (rest > half || (rest == half && (whole & 1) != 0))
            ++whole;

        // The digits of |d| * 10^places (below 10^17 here), with the point
        // put in before the last `places`.
        char digits[24];
        auto* const digitsEnd = digits + sizeof (digits);
        const auto* first = digitsBefore (digitsEnd, (juce::uint64) whole, places + 1);
        const auto count = (int) (digitsEnd - first);
        auto* at = out;
        if ((bits >> 63) != 0)
            *at++ = '-';
        std::memcpy (at, first, (size_t) (count - places));
        at += count - places;
        if (places > 0)
        {
            *at++ = '.';
            std::memcpy (at, digitsEnd - places, (size_t) places);
            at += places;
        }
        return at;
    }

    // The text of the file, made in a buffer that goes to the sink whenever
    // it fills: each piece of output first makes sure of room for itself,
    // then is put straight into the buffer.
    class Writer
    {
    public:
        using Sink = std::function<void (const char*, size_t)>;

        Writer (const Sink& sinkToUse, size_t capacity) : sink (sinkToUse), buffer (capacity) { at = buffer.data(); }

        // Hands on what is in the buffer.
        void flush()
        {
            if (at != buffer.data())
                sink (buffer.data(), (size_t) (at - buffer.data()));
            at = buffer.data();
        }

        // Containers: the framework's layout puts every member on its own
        // line, indented two spaces a level; an empty array stays "[]" while
        // an empty object still breaks its line.
        void beginObject()
        {
            room (3);
            put ("{\r\n", 3);
            levels.push_back (true);
        }

        void endObject()
        {
            const auto first = levels.back();
            levels.pop_back();
            room (3 + indent());
            if (!first)
                put ("\r\n", 2);
            spaces();
            *at++ = '}';
        }

        void beginArray()
        {
            room (1);
            *at++ = '[';
            levels.push_back (true);
        }

        void endArray()
        {
            const auto first = levels.back();
            levels.pop_back();
            room (3 + indent());
            if (!first)
            {
                put ("\r\n", 2);
                spaces();
            }
            *at++ = ']';
        }

        // Before a member of an object.
        void key (std::string_view name)
        {
            room (3 + indent() + name.size() + 4);
            separate (false);
            *at++ = '"';
            put (name.data(), name.size()); // the file's own names need no escapes
            put ("\": ", 3);
        }

        // Before an element of an array.
        void element()
        {
            room (3 + indent());
            separate (true);
        }

        void text (const juce::String& s) { text (s.toRawUTF8()); }

        // UTF-8 text.
        void text (const char* s)
        {
            room (1);
            *at++ = '"';
            escaped (s);
            room (1);
            *at++ = '"';
        }

        // A time as timeToText gives it, without making a string of it first.
        void time (juce::Time t)
        {
            room (timeTextCapacity + 2);
            *at++ = '"';
            at += writeTimeText (t, at); // digits and signs: nothing to escape
            *at++ = '"';
        }

        void number (double d)
        {
            room (numberCapacity);
            if (!std::isfinite (d))
                put ("null", 4);
            else
                formatDouble (d);
        }

        void integer (int i)
        {
            room (16);
            at = std::to_chars (at, at + 16, i).ptr;
        }

        void integer (juce::int64 i)
        {
            room (24);
            at = std::to_chars (at, at + 24, i).ptr;
        }

        void boolean (bool b)
        {
            room (5);
            if (b)
                put ("true", 4);
            else
                put ("false", 5);
        }

        void null()
        {
            room (4);
            put ("null", 4);
        }

    private:
        static constexpr size_t numberCapacity = 64;
        const Sink& sink;
        std::vector<char> buffer;
        char* at = nullptr;
        std::vector<char> levels; // per open container: nothing written in it yet

        size_t indent() const { return levels.size() * 2; }

        void room (size_t bytes)
        {
            if ((size_t) (buffer.data() + buffer.size() - at) < bytes)
                makeRoom (bytes);
        }

        void makeRoom (size_t bytes)
        {
            flush();
            if (buffer.size() < bytes)
            {
                buffer.resize (bytes);
                at = buffer.data();
            }
        }

        void put (const char* data, size_t size)
        {
            std::memcpy (at, data, size);
            at += size;
        }

        void spaces()
        {
            std::memset (at, ' ', indent());
            at += indent();
        }

        // With room made for a line break and the indent.
        void separate (bool inArray)
        {
            auto& first = levels.back();
            if (first)
            {
                if (inArray)
                    put ("\r\n", 2);
                first = false;
            }
            else
            {
                put (",\r\n", 3);
            }
            spaces();
        }

        void hexEscape (unsigned int unit)
        {
            static constexpr char hex[] = "0123456789abcdef";
            unit &= 0xffff;
            at[0] = '\\';
            at[1] = 'u';
            at[2] = hex[(unit >> 12) & 0xf];
            at[3] = hex[(unit >> 8) & 0xf];
            at[4] = hex[(unit >> 4) & 0xf];
            at[5] = hex[unit & 0xf];
            at += 6;
        }

        // As the framework escapes: printable ASCII as it is, the usual
        // backslash escapes, everything else as \u escapes (a pair of them for
        // a character beyond the first 65536).
        void escaped (const char* utf8)
        {
            const auto* s = utf8;
            for (;;)
            {
                // Runs of plain ASCII are copied whole, with room for the escape after them.
                const auto* start = s;
                while (*s >= 32 && *s < 127 && *s != '"' && *s != '\\')
                    ++s;
                room ((size_t) (s - start) + 12);
                put (start, (size_t) (s - start));

                auto p = juce::CharPointer_UTF8 (const_cast<char*> (s));
                const auto c = p.getAndAdvance();
                s = p.getAddress();
                switch (c)
                {
                    case 0: return;
                    case '"': put ("\\\"", 2); break;
                    case '\\': put ("\\\\", 2); break;
                    case '\a': put ("\\a", 2); break;
                    case '\b': put ("\\b", 2); break;
                    case '\f': put ("\\f", 2); break;
                    case '\t': put ("\\t", 2); break;
                    case '\r': put ("\\r", 2); break;
                    case '\n': put ("\\n", 2); break;
                    default:
                        if (juce::CharPointer_UTF16::getBytesRequiredFor (c) > 2)
                        {
                            juce::CharPointer_UTF16::CharType units[2];
                            juce::CharPointer_UTF16 utf16 (units);
                            utf16.write (c);
                            hexEscape (units[0]);
                            hexEscape (units[1]);
                        }
                        else
                        {
                            hexEscape ((unsigned int) c);
                        }
                        break;
                }
            }
        }

        // The framework's shortest-looking form: decimal places by magnitude
        // with trailing zeros cut (one kept), whole numbers with ".0". Below
        // 1 the framework would go to 16 or more places; the file keeps to
        // 15. Very large and very small magnitudes take its scientific form,
        // which is rare enough in a library to be asked of the framework itself.
        void formatDouble (double d)
        {
            const auto size = std::abs (d);
            if (size >= 1.0e6 || size <= 1.0e-5)
            {
                std::string text;
                if (d == 0)
                {
                    static const std::string zero = juce::var (0.0).toString().toStdString(),
                                             minusZero = juce::var (-0.0).toString().toStdString();
                    text = std::signbit (d) ? minusZero : zero;
                }
                else
                {
                    text = juce::var (d).toString().toStdString();
                }
                room (text.size());
                put (text.data(), text.size());
                return;
            }

            if ((double) (int) d == d)
            {
                // What to_chars gives with one place: the digits, then ".0".
                const auto whole = (int) d;
                if (whole < 0)
                    *at++ = '-';
                char digits[16];
                const auto* first = digitsBefore (digits + sizeof (digits), (juce::uint64) std::abs (whole), 1);
                put (first, (size_t) (digits + sizeof (digits) - first));
                put (".0", 2);
                return;
            }

            const auto places = size < 1.0e3 ? (size < 1.0e1 ? 15 : size < 1.0e2 ? 14 : 13) : size < 1.0e4 ? 12 : size < 1.0e5 ? 11 : 10;
            auto* end = fixedPlaces (at, d, places);
            // Trailing zeros go, but one digit stays after the point.
            while (end[-1] == '0' && end[-2] != '.')
                --end;
            at = end;
        }
    };

    void writeSlots (Writer& w, const std::array<std::optional<double>, hotCueSlots>& slots)
    {
        w.beginArray();
        for (const auto& slot : slots)
        {
            w.element();
            if (slot.has_value())
                w.number (*slot);
            else
                w.null();
        }
        w.endArray();
    }

    void writeAnchors (Writer& w, const std::vector<BeatGrid::Anchor>& anchors)
    {
        w.beginArray();
        for (const auto& [beat, seconds] : anchors)
        {
            w.element();
            w.beginArray();
            w.element();
            w.number (beat);
            w.element();
            w.number (seconds);
            w.endArray();
        }
        w.endArray();
    }

    void writeTrack (Writer& w, const Track& t)
    {
        w.beginObject();
        w.key ("id");
        w.text (t.id);
        w.key ("title");
        w.text (t.title);
        w.key ("artist");
        w.text (t.artist);
        w.key ("path");
        w.text (t.path);
        w.key ("duration");
        w.number (t.duration);
        if (t.bpm.has_value())
        {
            w.key ("bpm");
            w.number (*t.bpm);
        }
        w.key ("firstBeat");
        w.number (t.firstBeat);
        if (t.detectedFirstBeat.has_value())
        {
            w.key ("detectedFirstBeat");
            w.number (*t.detectedFirstBeat);
        }
        if (t.cuePoint.has_value())
        {
            w.key ("cuePoint");
            w.number (*t.cuePoint);
        }
        if (!t.gridAnchors.empty())
        {
            w.key ("gridAnchors");
            writeAnchors (w, t.gridAnchors);
        }
        if (!t.detectedAnchors.empty())
        {
            w.key ("detectedAnchors");
            writeAnchors (w, t.detectedAnchors);
        }
        if (t.vocalPresence.has_value())
        {
            w.key ("vocalPresence");
            w.number (*t.vocalPresence);
        }
        if (t.rating > 0)
        {
            w.key ("rating");
            w.integer (t.rating);
        }
        if (t.importedGrid)
        {
            w.key ("importedGrid");
            w.boolean (true);
        }
        if (t.importedKey)
        {
            w.key ("importedKey");
            w.boolean (true);
        }
        if (std::any_of (t.hotCueLoops.begin(), t.hotCueLoops.end(), [] (const auto& slot) { return slot.has_value(); }))
        {
            w.key ("hotCueLoops");
            writeSlots (w, t.hotCueLoops);
        }
        w.key ("key");
        w.text (t.key);
        w.key ("energy");
        w.number (t.energy);
        w.key ("analysis");
        w.text (t.analysis == AnalysisState::done ? "done" : t.analysis == AnalysisState::failed ? "failed" : "pending");
        w.key ("stemStatus");
        w.text (t.stemStatus == StemStatus::ready ? "ready" : t.stemStatus == StemStatus::failed ? "failed" : "notSplit");
        w.key ("addedAt");
        w.time (t.addedAt);

        const std::pair<const char*, const juce::String*> texts[]{
            { "album", &t.album },         { "albumArtist", &t.albumArtist }, { "label", &t.label },     { "isrc", &t.isrc },
            { "genre", &t.genre },         { "composer", &t.composer },       { "comment", &t.comment }, { "license", &t.license },
            { "sourceURL", &t.sourceURL }, { "storeId", &t.storeId },
        };
        for (const auto& [name, text] : texts)
        {
            if (text->isNotEmpty())
            {
                w.key (name);
                w.text (*text);
            }
        }
        if (t.year != 0)
        {
            w.key ("year");
            w.integer (t.year);
        }

        w.key ("hotCues");
        writeSlots (w, t.hotCues);
        if (std::any_of (t.hotCueNames.begin(), t.hotCueNames.end(), [] (const auto& name) { return name.isNotEmpty(); }))
        {
            w.key ("hotCueNames");
            w.beginArray();
            for (const auto& name : t.hotCueNames)
            {
                w.element();
                w.text (name);
            }
            w.endArray();
        }
        if (t.analysisProblem.isNotEmpty())
        {
            w.key ("analysisProblem");
            w.text (t.analysisProblem);
        }
        if (t.fileSize && t.fileModified)
        {
            w.key ("fileSize");
            w.integer (*t.fileSize);
            w.key ("fileModified");
            w.integer (*t.fileModified);
        }
        w.endObject();
    }

    void writePoints (Writer& w, const GainCurve& curve, const char* xName)
    {
        w.beginObject();
        w.key ("points");
        w.beginArray();
        for (const auto& point : curve.points)
        {
            w.element();
            w.beginObject();
            w.key (xName);
            w.number (point.x);
            w.key ("gain");
            w.number (point.gain);
            w.endObject();
        }
        w.endArray();
        w.endObject();
    }

    void writeCurveMap (Writer& w, const StemCurves& curves)
    {
        std::vector<std::pair<const char*, const GainCurve*>> named;
        for (const auto& [kind, curve] : curves)
            named.emplace_back (stemKeyName (kind), &curve);
        w.beginObject();
        for (const auto& [name, curve] : byName (named))
        {
            w.key (name);
            writePoints (w, *curve, "x");
        }
        w.endObject();
    }

    // Only curves with points are written, and the key only when there is one.
    template <typename Curves, typename NameOf>
    void writeAutomation (Writer& w, const char* key, const Curves& curves, NameOf nameOf)
    {
        std::vector<std::pair<const char*, const GainCurve*>> named;
        for (const auto& [which, curve] : curves)
            if (!curve.points.empty())
                named.emplace_back (nameOf (which), &curve);
        if (named.empty())
            return;
        w.key (key);
        w.beginObject();
        for (const auto& [name, curve] : byName (named))
        {
            w.key (name);
            writePoints (w, *curve, "bar");
        }
        w.endObject();
    }

    void writeEntry (Writer& w, const MixEntry& entry)
    {
        w.beginObject();
        w.key ("id");
        w.text (entry.id);
        w.key ("track");
        w.text (entry.track);

        const auto& spec = entry.transition;
        w.key ("transition");
        w.beginObject();
        w.key ("preset");
        const auto presetName = transitionPresetName (spec.preset);
        w.text (presetName.isNotEmpty() ? presetName : transitionPresetName (TransitionSpec::bassSwap));
        w.key ("bars");
        w.integer (spec.bars);
        w.key ("tempoMode");
        w.text (tempoModeNames[(spec.tempoMode >= 0 && spec.tempoMode < 3) ? spec.tempoMode : 0]);
        w.key ("outgoing");
        writeCurveMap (w, spec.outgoing);
        w.key ("incoming");
        writeCurveMap (w, spec.incoming);
        w.key ("isCustom");
        w.boolean (spec.isCustom);
        w.endObject();

        w.key ("offsetBars");
        w.integer (entry.offsetBars);
        if (!entry.stemGains.empty())
        {
            std::vector<std::pair<const char*, const double*>> named;
            for (const auto& [kind, gain] : entry.stemGains)
                named.emplace_back (stemKeyName (kind), &gain);
            w.key ("stemGains");
            w.beginObject();
            for (const auto& [name, gain] : byName (named))
            {
                w.key (name);
                w.number (*gain);
            }
            w.endObject();
        }
        writeAutomation (w, "stemAutomation", entry.stemAutomation, stemKeyName);
        writeAutomation (w, "automation", entry.automation, laneKeyName);
        if (entry.cueIn.has_value())
        {
            w.key ("cueIn");
            w.number (*entry.cueIn);
        }
        if (entry.cueOut.has_value())
        {
            w.key ("cueOut");
            w.number (*entry.cueOut);
        }
        if (entry.joined)
        {
            w.key ("joined");
            w.boolean (true);
        }
        w.endObject();
    }

    void writeMix (Writer& w, const Mix& mix)
    {
        w.beginObject();
        w.key ("id");
        w.text (mix.id);
        w.key ("name");
        w.text (mix.name);
        w.key ("masterBPM");
        w.number (mix.masterBPM);
        w.key ("followTempo");
        w.boolean (mix.followTempo);
        w.key ("createdAt");
        w.time (mix.createdAt);
        w.key ("entries");
        w.beginArray();
        for (const auto& entry : mix.entries)
        {
            w.element();
            writeEntry (w, entry);
        }
        w.endArray();
        w.endObject();
    }
} // namespace

void writeLibraryText (const std::vector<Track>& tracks, const std::vector<Mix>& mixes,
                       const std::function<void (const char*, size_t)>& write)
{
    // The text goes out in pieces of about a megabyte, so a large library
    // never needs its whole file in memory at once.
    constexpr size_t piece = 1 << 20;
    Writer w (write, piece);
    w.beginObject();
    w.key ("version");
    w.integer (libraryFileVersion);
    w.key ("tracks");
    w.beginArray();
    for (const auto& track : tracks)
    {
        w.element();
        writeTrack (w, track);
    }
    w.endArray();
    w.key ("mixes");
    w.beginArray();
    for (const auto& mix : mixes)
    {
        w.element();
        writeMix (w, mix);
    }
    w.endArray();
    w.endObject();
    w.flush();
}

std::string libraryToText (const std::vector<Track>& tracks, const std::vector<Mix>& mixes)
{
    std::string text;
    writeLibraryText (tracks, mixes, [&] (const char* data, size_t size) { text.append (data, size); });
    return text;
}
} // namespace tunelark
