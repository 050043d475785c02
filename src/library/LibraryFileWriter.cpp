// library.json written straight from the records. The bytes are those the
// framework's JSON writer makes of libraryToVar in its multi-line layout (the
// file's format since its first version), without building that tree of
// values first: a large library saves several times faster this way.

#include "library/LibraryFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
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
        int exponent = 0;
        const auto fraction = std::frexp (std::abs (d), &exponent); // |d| = fraction * 2^exponent, fraction in [0.5, 1)
        const auto shift = 53 - exponent;
        if (places < 0 || places > 15 || shift <= 0 || shift >= 100 || std::abs (d) >= 1.0e6)
            return std::to_chars (out, out + 64, d, std::chars_format::fixed, places).ptr;

        using Wide = unsigned __int128;
        const auto significand = (juce::uint64) std::ldexp (fraction, 53); // exact: |d| = significand * 2^-shift
        const auto scaled = (Wide) significand * powersOfTen[places];
        auto whole = scaled >> shift;
        const auto rest = scaled - (whole << shift);
        const auto half = (Wide) 1 << (shift - 1);
        if (rest > half || (rest == half && (whole & 1) != 0))
            ++whole;

        // The digits of |d| * 10^places, with the point put in before the last `places`.
        char digits[40];
        int count = 0;
        for (auto q = (juce::uint64) whole; q != 0 || count <= places; q /= 10)
            digits[count++] = (char) ('0' + q % 10);
        auto* at = out;
        if (std::signbit (d))
            *at++ = '-';
        for (int i = count - 1; i >= 0; --i)
        {
            *at++ = digits[i];
            if (i == places && places > 0)
                *at++ = '.';
        }
        return at;
    }

    class Writer
    {
    public:
        explicit Writer (std::string& into) : out (into) {}

        // Containers: the framework's layout puts every member on its own
        // line, indented two spaces a level; an empty array stays "[]" while
        // an empty object still breaks its line.
        void beginObject()
        {
            out += '{';
            out += "\r\n";
            levels.push_back (true);
        }

        void endObject()
        {
            const auto first = levels.back();
            levels.pop_back();
            if (!first)
                out += "\r\n";
            spaces();
            out += '}';
        }

        void beginArray()
        {
            out += '[';
            levels.push_back (true);
        }

        void endArray()
        {
            const auto first = levels.back();
            levels.pop_back();
            if (!first)
            {
                out += "\r\n";
                spaces();
            }
            out += ']';
        }

        // Before a member of an object.
        void key (const char* name)
        {
            separate (false);
            out += '"';
            out += name; // the file's own names need no escapes
            out += "\": ";
        }

        // Before an element of an array.
        void element() { separate (true); }

        void text (const juce::String& s) { text (s.toRawUTF8()); }

        // UTF-8 text.
        void text (const char* s)
        {
            out += '"';
            escaped (s);
            out += '"';
        }

        // A time as timeToText gives it, without making a string of it first.
        void time (juce::Time t)
        {
            char buffer[timeTextCapacity];
            out += '"';
            out.append (buffer, writeTimeText (t, buffer)); // digits and signs: nothing to escape
            out += '"';
        }

        void number (double d)
        {
            if (!std::isfinite (d))
                out += "null";
            else
                formatDouble (d);
        }

        void integer (int i)
        {
            char buffer[16];
            const auto end = std::to_chars (buffer, buffer + sizeof (buffer), i).ptr;
            out.append (buffer, end);
        }

        void boolean (bool b) { out += b ? "true" : "false"; }
        void null() { out += "null"; }

    private:
        std::string& out;
        std::vector<char> levels; // per open container: nothing written in it yet

        void spaces()
        {
            static const std::string blanks (256, ' ');
            for (auto n = levels.size() * 2; n > 0;)
            {
                const auto piece = std::min (n, blanks.size());
                out.append (blanks.data(), piece);
                n -= piece;
            }
        }

        void separate (bool inArray)
        {
            auto& first = levels.back();
            if (first)
            {
                if (inArray)
                    out += "\r\n";
                first = false;
            }
            else
            {
                out += ",\r\n";
            }
            spaces();
        }

        void escapedChar (unsigned int unit)
        {
            char buffer[8];
            std::snprintf (buffer, sizeof (buffer), "\\u%04x", unit & 0xffff);
            out += buffer;
        }

        // As the framework escapes: printable ASCII as it is, the usual
        // backslash escapes, everything else as \u escapes (a pair of them for
        // a character beyond the first 65536).
        void escaped (const char* utf8)
        {
            auto p = juce::CharPointer_UTF8 (utf8);
            for (;;)
            {
                // Runs of plain ASCII are copied whole.
                const auto* start = p.getAddress();
                const auto* at = start;
                while (*at >= 32 && *at < 127 && *at != '"' && *at != '\\')
                    ++at;
                out.append (start, (size_t) (at - start));
                p = juce::CharPointer_UTF8 (at);

                const auto c = p.getAndAdvance();
                switch (c)
                {
                    case 0: return;
                    case '"': out += "\\\""; break;
                    case '\\': out += "\\\\"; break;
                    case '\a': out += "\\a"; break;
                    case '\b': out += "\\b"; break;
                    case '\f': out += "\\f"; break;
                    case '\t': out += "\\t"; break;
                    case '\r': out += "\\r"; break;
                    case '\n': out += "\\n"; break;
                    default:
                        if (juce::CharPointer_UTF16::getBytesRequiredFor (c) > 2)
                        {
                            juce::CharPointer_UTF16::CharType units[2];
                            juce::CharPointer_UTF16 utf16 (units);
                            utf16.write (c);
                            escapedChar (units[0]);
                            escapedChar (units[1]);
                        }
                        else
                        {
                            escapedChar ((unsigned int) c);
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
                if (d == 0)
                {
                    static const std::string zero = juce::var (0.0).toString().toStdString(),
                                             minusZero = juce::var (-0.0).toString().toStdString();
                    out += std::signbit (d) ? minusZero : zero;
                }
                else
                {
                    out += juce::var (d).toString().toRawUTF8();
                }
                return;
            }

            char buffer[64];
            if ((double) (int) d == d)
            {
                const auto end = std::to_chars (buffer, buffer + sizeof (buffer), d, std::chars_format::fixed, 1).ptr;
                out.append (buffer, end);
                return;
            }

            const auto places = size < 1.0e3 ? (size < 1.0e1 ? 15 : size < 1.0e2 ? 14 : 13) : size < 1.0e4 ? 12 : size < 1.0e5 ? 11 : 10;
            auto* end = fixedPlaces (buffer, d, places);
            // Trailing zeros go, but one digit stays after the point.
            while (end[-1] == '0' && end[-2] != '.')
                --end;
            out.append (buffer, end);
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
    std::string text;
    text.reserve (piece + 64 * 1024);
    const auto flush = [&] (size_t atLeast)
    {
        if (text.size() >= atLeast && !text.empty())
        {
            write (text.data(), text.size());
            text.clear();
        }
    };

    Writer w (text);
    w.beginObject();
    w.key ("version");
    w.integer (1);
    w.key ("tracks");
    w.beginArray();
    for (const auto& track : tracks)
    {
        w.element();
        writeTrack (w, track);
        flush (piece);
    }
    w.endArray();
    w.key ("mixes");
    w.beginArray();
    for (const auto& mix : mixes)
    {
        w.element();
        writeMix (w, mix);
        flush (piece);
    }
    w.endArray();
    w.endObject();
    flush (0);
}

std::string libraryToText (const std::vector<Track>& tracks, const std::vector<Mix>& mixes)
{
    std::string text;
    writeLibraryText (tracks, mixes, [&] (const char* data, size_t size) { text.append (data, size); });
    return text;
}
} // namespace tunelark
