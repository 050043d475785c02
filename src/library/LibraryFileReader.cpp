// library.json read straight into the records in one pass over the text,
// without a tree of the framework's values for the tracks: a large library
// loads several times faster this way. Everything a track value could be
// besides what the writer puts there becomes the framework's value first and
// goes through the same rules (applyTrackValue), and text the framework's
// parser might read differently from strict JSON is left to it.

#include "library/LibraryFileRules.h"

#include <cmath>

#include <charconv>
#include <cstring>
#include <iterator>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace tunelark
{
namespace
{
    // Thrown for text the direct reader leaves to the framework's parser.
    struct NotForUs
    {
    };

    class DirectReader
    {
    public:
        DirectReader (const char* text, size_t size, size_t pieceBytesToUse) : at (text), end (text + size), pieceBytes (pieceBytesToUse) {}

        // A "tracks" or "mixes" that isn't a list, or a version newer than the
        // one written here, makes a file this program doesn't understand; as
        // everywhere, the last value given for a name is the one that counts.
        bool tracksUnknown = false, mixesUnknown = false, newerVersion = false;

        void read (LibraryText& records)
        {
            skipSpace();
            if (!take ('{'))
                throw NotForUs();
            depth = 1;
            std::vector<juce::var> mixObjects;
            if (!takeAfterSpace ('}'))
            {
                for (;;)
                {
                    skipSpace();
                    const auto name = readName();
                    skipSpace();
                    expect (':');
                    skipSpace();
                    if (name == "tracks")
                    {
                        // The last value given for a name is the one that counts.
                        records.tracks.clear();
                        tracksUnknown = *at != '[';
                        if (!tracksUnknown)
                            readTracksInPieces (records.tracks);
                        else
                            skipValue();
                    }
                    else if (name == "mixes")
                    {
                        mixObjects.clear();
                        mixesUnknown = *at != '[';
                        if (!mixesUnknown)
                            readList (mixObjects);
                        else
                            skipValue();
                    }
                    else if (name == "version")
                    {
                        newerVersion = isNewerVersion (readValue());
                    }
                    else
                    {
                        skipValue();
                    }
                    if (takeAfterSpace (','))
                        continue;
                    expect ('}');
                    break;
                }
            }
            skipSpace();
            if (at != end)
                throw NotForUs(); // the framework's parser passes over what follows; strict JSON doesn't

            for (const auto& object : mixObjects)
                if (object.getDynamicObject() != nullptr)
                    records.mixes.push_back (mixFromVar (object));
            records.newerVersion = newerVersion;
            if (tracksUnknown || mixesUnknown || newerVersion)
                records.damaged = true;
        }

    private:
        const char* at;
        const char* const end; // the text ends in a 0 here, which no JSON has inside it
        const size_t pieceBytes;
        int depth = 0;
        std::string scratch; // a text with escapes, decoded
        std::unordered_map<std::string, juce::Identifier> identifiers;
        std::unordered_map<std::string_view, juce::String> shared; // keyed by each string's own bytes
        static constexpr size_t maxShared = 1 << 16;

        // Raw 0 bytes stand nowhere in valid JSON: the one at the end stops every loop.
        static bool isSpace (char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
        static bool isDigit (char c) { return c >= '0' && c <= '9'; }

        void skipSpace()
        {
            while (isSpace (*at))
                ++at;
        }

        bool take (char c)
        {
            if (*at != c)
                return false;
            ++at;
            return true;
        }

        bool takeAfterSpace (char c)
        {
            skipSpace();
            return take (c);
        }

        void expect (char c)
        {
            if (!take (c))
                throw NotForUs();
        }

        void enter()
        {
            if (++depth > maxJsonDepth)
                throw NotForUs();
        }

        // The bytes of a valid UTF-8 character starting at `at` (>= 0x80), or 0.
        int utf8Length() const
        {
            const auto b0 = (unsigned char) at[0], b1 = (unsigned char) at[1];
            const auto cont = [] (unsigned char b) { return (b & 0xc0) == 0x80; };
            if (b0 >= 0xc2 && b0 <= 0xdf)
                return cont (b1) ? 2 : 0;
            if (b0 >= 0xe0 && b0 <= 0xef)
            {
                const auto low = b0 == 0xe0 ? 0xa0 : 0x80, high = b0 == 0xed ? 0x9f : 0xbf; // no overlong forms, no surrogates
                return b1 >= low && b1 <= high && cont ((unsigned char) at[2]) ? 3 : 0;
            }
            if (b0 >= 0xf0 && b0 <= 0xf4)
            {
                const auto low = b0 == 0xf0 ? 0x90 : 0x80, high = b0 == 0xf4 ? 0x8f : 0xbf;
                return b1 >= low && b1 <= high && cont ((unsigned char) at[2]) && cont ((unsigned char) at[3]) ? 4 : 0;
            }
            return 0;
        }

        static void appendUtf8 (std::string& out, unsigned int c)
        {
            // As the framework's parser writes each character it reads, a
            // surrogate half of a \u escape included.
            if (c < 0x80)
                out += (char) c;
            else if (c < 0x800)
            {
                out += (char) (0xc0 | (c >> 6));
                out += (char) (0x80 | (c & 0x3f));
            }
            else
            {
                out += (char) (0xe0 | (c >> 12));
                out += (char) (0x80 | ((c >> 6) & 0x3f));
                out += (char) (0x80 | (c & 0x3f));
            }
        }

        // At an opening quote: the string's characters as the framework's
        // parser gives them, and past its closing quote. `halves` tells
        // whether a \u escape gave a surrogate half.
        std::string_view readString (bool& halves)
        {
            ++at;
            const auto* start = at;
            // The usual string: nothing to decode.
            for (;;)
            {
                const auto c = (unsigned char) *at;
                if (c == '"')
                {
                    halves = false;
                    return { start, (size_t) (at++ - start) };
                }
                if (c == '\\')
                    break;
                if (c < 0x20)
                    throw NotForUs(); // control characters (and the end) don't stand raw in JSON strings
                if (c < 0x80)
                    ++at;
                else if (const auto n = utf8Length(); n > 0)
                    at += n;
                else
                    throw NotForUs();
            }

            scratch.assign (start, (size_t) (at - start));
            halves = false;
            for (;;)
            {
                const auto c = (unsigned char) *at;
                if (c == '"')
                {
                    ++at;
                    return scratch;
                }
                if (c == '\\')
                {
                    const auto e = at[1];
                    at += 2;
                    switch (e)
                    {
                        case '"':
                        case '\\':
                        case '/': scratch += e; break;
                        case 'b': scratch += '\b'; break;
                        case 'f': scratch += '\f'; break;
                        case 'n': scratch += '\n'; break;
                        case 'r': scratch += '\r'; break;
                        case 't': scratch += '\t'; break;
                        case 'u':
                        {
                            unsigned int unit = 0;
                            for (int i = 0; i < 4; ++i)
                            {
                                const auto h = *at++;
                                const auto digit = h >= '0' && h <= '9'   ? h - '0'
                                                   : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                                   : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                                          : -1;
                                if (digit < 0)
                                    throw NotForUs();
                                unit = unit * 16 + (unsigned int) digit;
                            }
                            if (unit == 0)
                                throw NotForUs(); // the framework's parser takes it for the end of the text
                            if (unit >= 0xd800 && unit <= 0xdfff)
                                halves = true;
                            appendUtf8 (scratch, unit);
                            break;
                        }
                        default: throw NotForUs(); // strict JSON has no other escapes
                    }
                    continue;
                }
                if (c < 0x20)
                    throw NotForUs();
                const auto n = c < 0x80 ? 1 : utf8Length();
                if (n == 0)
                    throw NotForUs();
                scratch.append (at, (size_t) n);
                at += n;
            }
        }

        static juce::String toString (std::string_view bytes)
        {
            auto* data = const_cast<char*> (bytes.data());
            return juce::String (juce::CharPointer_UTF8 (data), juce::CharPointer_UTF8 (data + bytes.size()));
        }

        // A name: the framework refuses an empty one.
        std::string_view readName()
        {
            if (*at != '"')
                throw NotForUs();
            bool halves = false;
            const auto name = readString (halves);
            if (name.empty())
                throw NotForUs();
            return name;
        }

        // A stored text, as textOfValue gives it of the framework's value.
        juce::String readText()
        {
            bool halves = false;
            const auto text = toString (readString (halves));
            return halves ? joinSurrogateHalves (text, false) : text;
        }

        // The same for the texts many tracks share (artists, albums, genres,
        // keys): one string for each, which saves most of their memory and
        // the time to make and free it.
        juce::String readSharedText()
        {
            bool halves = false;
            const auto bytes = readString (halves);
            if (halves)
                return joinSurrogateHalves (toString (bytes), false);
            if (const auto found = shared.find (bytes); found != shared.end())
                return found->second;
            auto text = toString (bytes);
            if (shared.size() < maxShared)
                shared.emplace (std::string_view (text.toRawUTF8(), bytes.size()), text);
            return text;
        }

        // The number at `at`, which must be one by JSON's grammar, as the
        // framework's parser reads it: a whole number is a 64-bit integer
        // (an int when it fits 31 bits; longer runs of digits are left to
        // the framework's reading); one with a point or an exponent is read by the framework's
        // double reader, which rounds correctly up to 18 significant digits
        // (leading zeros after the point among them) without an exponent,
        // as from_chars does.
        juce::var readNumber()
        {
            const auto negative = take ('-');
            const auto* start = at;
            if (*at == '0')
                ++at;
            else if (isDigit (*at))
                while (isDigit (*at))
                    ++at;
            else
                throw NotForUs();
            const auto* wholeEnd = at;
            auto fractionDigits = 0;
            auto exponent = false;
            const char* exponentStart = nullptr;
            if (*at == '.')
            {
                ++at;
                if (!isDigit (*at))
                    throw NotForUs();
                for (; isDigit (*at); ++at)
                    ++fractionDigits;
            }
            if (*at == 'e' || *at == 'E')
            {
                exponent = true;
                ++at;
                if (*at == '+' || *at == '-')
                    ++at;
                if (!isDigit (*at))
                    throw NotForUs();
                exponentStart = at;
                while (isDigit (*at))
                    ++at;
            }
            const auto* stop = at;
            // More leading digits than an int64 holds, or exponent digits than
            // an int, overflow the framework's reading: such a number is read
            // as the file reader tames it for the framework, held at the
            // largest it may be (18 nines, an exponent of 9999).
            if (wholeEnd - start > 18 || (exponentStart != nullptr && stop - exponentStart > 4))
            {
                std::string tamed (negative ? "-" : "");
                if (wholeEnd - start > 18)
                    tamed.append (18, '9');
                else
                    tamed.append (start, wholeEnd);
                if (exponentStart != nullptr && stop - exponentStart > 4)
                    tamed.append (wholeEnd, exponentStart).append (4, '9');
                else
                    tamed.append (wholeEnd, stop);
                // Read where it is: the number's reading looks at nothing past
                // the 0 that ends it.
                const auto* const after = at;
                at = tamed.c_str();
                const auto value = readNumber();
                at = after;
                return value;
            }

            if (wholeEnd == stop)
            {
                juce::uint64 magnitude = 0;
                for (const auto* d = start; d < stop; ++d)
                    magnitude = magnitude * 10 + (juce::uint64) (*d - '0');
                const auto intValue = (juce::int64) magnitude;
                const auto corrected = negative ? (juce::int64) (0 - magnitude) : intValue;
                return (intValue >> 31) != 0 ? juce::var (corrected) : juce::var ((int) corrected);
            }

            auto* firstSignificant = start;
            while (firstSignificant < wholeEnd && *firstSignificant == '0')
                ++firstSignificant;
            if (!exponent && (wholeEnd - firstSignificant) + fractionDigits <= 18)
            {
                double value = 0;
                const auto read = std::from_chars (start, stop, value);
                if (read.ec == std::errc() && read.ptr == stop)
                    return negative ? -value : value;
            }
            auto p = juce::CharPointer_UTF8 (const_cast<char*> (start));
            const auto value = juce::CharacterFunctions::readDoubleValue (p);
            if (p.getAddress() != stop)
                throw NotForUs();
            return negative ? -value : value;
        }

        const juce::Identifier& identifierFor (std::string_view name)
        {
            const std::string key (name);
            auto found = identifiers.find (key);
            if (found == identifiers.end())
                found = identifiers.emplace (key, juce::Identifier (toString (name))).first;
            return found->second;
        }

        // Any value, as the framework's parser builds it.
        juce::var readValue()
        {
            switch (*at)
            {
                case '{':
                {
                    enter();
                    ++at;
                    auto* object = new juce::DynamicObject();
                    juce::var result (object);
                    auto& properties = object->getProperties();
                    if (!takeAfterSpace ('}'))
                    {
                        for (;;)
                        {
                            skipSpace();
                            const auto& name = identifierFor (readName());
                            skipSpace();
                            expect (':');
                            skipSpace();
                            properties.set (name, readValue());
                            if (takeAfterSpace (','))
                                continue;
                            expect ('}');
                            break;
                        }
                    }
                    --depth;
                    return result;
                }
                case '[':
                {
                    juce::var result = juce::Array<juce::var>();
                    auto* list = result.getArray();
                    forEachElement ([&] { list->add (readValue()); });
                    return result;
                }
                case '"':
                {
                    bool halves = false;
                    return toString (readString (halves));
                }
                case 't': literal ("true"); return true;
                case 'f': literal ("false"); return false;
                case 'n': literal ("null"); return {};
                default: return readNumber();
            }
        }

        void literal (std::string_view word)
        {
            if (std::strncmp (at, word.data(), word.size()) != 0)
                throw NotForUs();
            at += word.size();
        }

        void skipValue() { readValue(); }

        // At '[': each element, calling `element` at its start; past the ']'.
        template <typename Element>
        void forEachElement (Element&& element)
        {
            enter();
            ++at;
            if (!takeAfterSpace (']'))
            {
                for (;;)
                {
                    skipSpace();
                    element();
                    if (takeAfterSpace (','))
                        continue;
                    expect (']');
                    break;
                }
            }
            --depth;
        }

        void readList (std::vector<juce::var>& into)
        {
            forEachElement ([&] { into.push_back (readValue()); });
        }

        void readTracks (std::vector<Track>& into)
        {
            forEachElement (
                [&]
                {
                    if (*at == '{')
                        into.push_back (readTrack());
                    else
                        skipValue(); // not an object: passed over
                });
        }

        // A large list of tracks is read in pieces on several threads. Each
        // piece starts where the writer's layout has a track begin (a raw line
        // break stands nowhere inside a JSON string), and reads elements until
        // it lands exactly on the next piece's start after a comma, in the
        // state the whole list's reading would be in there; the last reads to
        // the list's end. Pieces that don't meet so (a start found inside an
        // element, text for the framework's parser) are thrown away and the
        // list is read in one go.
        void readTracksInPieces (std::vector<Track>& into)
        {
            constexpr size_t maxPieces = 4;
            const auto* const open = at;
            const auto* first = at + 1;
            while (isSpace (*first))
                ++first;
            const auto threads = (size_t) juce::jmax (1, juce::SystemStats::getNumCpus());
            const auto pieces = juce::jmin (maxPieces, threads, (size_t) (end - first) / pieceBytes);
            if (pieces > 1 && *first == '{' && readInPieces (first, pieces, into))
                return;
            at = open;
            into.clear();
            readTracks (into);
        }

        bool readInPieces (const char* first, size_t pieces, std::vector<Track>& into)
        {
            static constexpr std::string_view between = "},\r\n    {";
            std::vector<const char*> starts{ first };
            const std::string_view rest (first, (size_t) (end - first));
            for (size_t k = 1; k < pieces; ++k)
            {
                const auto from = juce::jmax ((size_t) (starts.back() - first) + 1, k * rest.size() / pieces);
                const auto found = rest.find (between, from);
                if (found == std::string_view::npos)
                    break;
                starts.push_back (first + found + between.size() - 1);
            }
            if (starts.size() < 2)
                return false;

            struct Piece
            {
                std::vector<Track> tracks;
                const char* stop = nullptr;
            };
            std::vector<Piece> read (starts.size());
            const auto readPiece = [&] (size_t k)
            {
                try
                {
                    DirectReader reader (starts[k], (size_t) (end - starts[k]), pieceBytes);
                    reader.depth = depth + 1;
                    read[k].stop = reader.readElementsUntil (k + 1 < starts.size() ? starts[k + 1] : nullptr, read[k].tracks);
                }
                catch (...) // whatever it was, the reading in one go meets it again
                {
                    read[k].stop = nullptr;
                }
            };
            std::vector<std::thread> helpers;
            for (size_t k = 1; k < starts.size(); ++k)
            {
                try
                {
                    helpers.emplace_back (readPiece, k);
                }
                catch (const std::system_error&) // no thread to be had: read here
                {
                    readPiece (k);
                }
            }
            readPiece (0);
            for (auto& helper : helpers)
                helper.join();

            size_t count = 0;
            for (const auto& piece : read)
            {
                if (piece.stop == nullptr)
                    return false;
                count += piece.tracks.size();
            }
            into.reserve (count);
            for (auto& piece : read)
                std::move (piece.tracks.begin(), piece.tracks.end(), std::back_inserter (into));
            at = read.back().stop;
            return true;
        }

        // From an element of the list of tracks: its elements, up to the
        // start of the element at `boundary` (when given) or past the list's
        // end; gives where it stopped.
        const char* readElementsUntil (const char* boundary, std::vector<Track>& into)
        {
            const auto* const start = at;
            for (;;)
            {
                if (*at == '{')
                    into.push_back (readTrack());
                else
                    skipValue();
                // Room for as many more as the first one's length says the piece holds.
                if (into.size() == 1 && at > start)
                    into.reserve (16 + (size_t) ((boundary != nullptr ? boundary : end) - start) / (size_t) (at - start) * 9 / 8);
                if (takeAfterSpace (','))
                {
                    skipSpace();
                    if (at == boundary)
                        return at;
                    if (boundary != nullptr && at > boundary)
                        throw NotForUs();
                    continue;
                }
                expect (']');
                if (boundary != nullptr)
                    throw NotForUs();
                return at;
            }
        }

        // The writer's grids, hot cues and names, read without a framework
        // value for the list; each element still goes by the same rule.
        std::vector<BeatGrid::Anchor> readAnchors()
        {
            std::vector<BeatGrid::Anchor> anchors;
            forEachElement (
                [&]
                {
                    if (*at != '[')
                    {
                        skipValue();
                        return;
                    }
                    juce::var pair[2];
                    int count = 0;
                    forEachElement (
                        [&]
                        {
                            auto value = readValue();
                            if (count < 2)
                                pair[count] = std::move (value);
                            ++count;
                        });
                    if (count == 2 && std::isfinite ((double) pair[0]) && std::isfinite ((double) pair[1]))
                        anchors.emplace_back ((double) pair[0], (double) pair[1]);
                });
            return anchors;
        }

        std::array<std::optional<double>, hotCueSlots> readSlots()
        {
            std::array<std::optional<double>, hotCueSlots> slots;
            size_t i = 0;
            forEachElement (
                [&]
                {
                    const auto value = readValue();
                    if (i < slots.size() && !value.isVoid() && std::isfinite ((double) value))
                        slots[i] = (double) value;
                    ++i;
                });
            return slots;
        }

        std::array<juce::String, hotCueSlots> readNames()
        {
            std::array<juce::String, hotCueSlots> names;
            size_t i = 0;
            forEachElement (
                [&]
                {
                    if (*at == '"')
                    {
                        auto text = readSharedText();
                        if (i < names.size())
                            names[i] = std::move (text);
                    }
                    else
                    {
                        const auto value = readValue();
                        if (i < names.size())
                            names[i] = textOfValue (value);
                    }
                    ++i;
                });
            return names;
        }

        // The writer's times ("2024-03-31T03:30:00.000+02:00" or "...Z"),
        // worked out as the framework's ISO reader does; anything else is
        // given to it.
        juce::Time readTime()
        {
            bool halves = false;
            const auto text = readString (halves);
            const auto n = text.size();
            const auto digitsAt = [&] (size_t from, size_t count, int& value)
            {
                value = 0;
                for (size_t i = from; i < from + count; ++i)
                {
                    if (!isDigit (text[i]))
                        return false;
                    value = value * 10 + (text[i] - '0');
                }
                return true;
            };
            int year = 0, month = 0, day = 0, hours = 0, minutes = 0, seconds = 0, ms = 0;
            const auto fixed = (n == 24 || n == 29) && digitsAt (0, 4, year) && text[4] == '-' && digitsAt (5, 2, month) &&
                               text[7] == '-' && digitsAt (8, 2, day) && text[10] == 'T' && digitsAt (11, 2, hours) && text[13] == ':' &&
                               digitsAt (14, 2, minutes) && text[16] == ':' && digitsAt (17, 2, seconds) && text[19] == '.' &&
                               digitsAt (20, 3, ms);
            if (fixed && n == 24 && text[23] == 'Z')
                return juce::Time (year, month - 1, day, hours, minutes, 0, ms + 1000 * seconds, false);
            int offsetHours = 0, offsetMinutes = 0;
            if (fixed && n == 29 && (text[23] == '+' || text[23] == '-') && digitsAt (24, 2, offsetHours) && text[26] == ':' &&
                digitsAt (27, 2, offsetMinutes))
            {
                const auto offsetMs = (offsetHours * 60 + offsetMinutes) * 60 * 1000;
                const auto milliseconds = ms + 1000 * seconds + (text[23] == '-' ? offsetMs : -offsetMs);
                return juce::Time (year, month - 1, day, hours, minutes, 0, milliseconds, false);
            }
            const auto value = toString (text);
            return timeFromText (halves ? joinSurrogateHalves (value, false) : value);
        }

        Track readTrack()
        {
            Track t;
            enter();
            ++at;
            if (takeAfterSpace ('}'))
            {
                --depth;
                return t;
            }
            auto expected = 0; // the writer's order: the key after the last is tried first
            for (;;)
            {
                skipSpace();
                const auto name = readName();
                const auto key = trackKeyName (expected) == name ? expected : trackKeyIndex (name);
                expected = key + 1;
                skipSpace();
                expect (':');
                skipSpace();
                const auto c = *at;
                if (c == '"' && textKey (key))
                    textField (t, key) = sharedKey (key) ? readSharedText() : readText();
                else if (c == '"' && key == trackAddedAt)
                    t.addedAt = readTime();
                else if (c == '[' && (key == trackGridAnchors || key == trackDetectedAnchors))
                    (key == trackGridAnchors ? t.gridAnchors : t.detectedAnchors) = readAnchors();
                else if (c == '[' && (key == trackHotCues || key == trackHotCueLoops))
                    (key == trackHotCues ? t.hotCues : t.hotCueLoops) = readSlots();
                else if (c == '[' && key == trackHotCueNames)
                    t.hotCueNames = readNames();
                else if (key >= 0)
                    applyTrackValue (t, key, readValue());
                else
                    skipValue();

                if (takeAfterSpace (','))
                    continue;
                expect ('}');
                break;
            }
            --depth;
            return t;
        }

        static bool textKey (int key)
        {
            switch (key)
            {
                case trackId:
                case trackTitle:
                case trackArtist:
                case trackPath:
                case trackKey:
                case trackAlbum:
                case trackAlbumArtist:
                case trackLabel:
                case trackIsrc:
                case trackGenre:
                case trackComposer:
                case trackComment:
                case trackLicense:
                case trackSourceURL:
                case trackStoreId:
                case trackAnalysisProblem: return true;
                default: return false;
            }
        }

        static bool sharedKey (int key)
        {
            switch (key)
            {
                case trackArtist:
                case trackKey:
                case trackAlbum:
                case trackAlbumArtist:
                case trackLabel:
                case trackGenre:
                case trackComposer:
                case trackLicense: return true;
                default: return false;
            }
        }

        static juce::String& textField (Track& t, int key)
        {
            switch (key)
            {
                case trackId: return t.id;
                case trackTitle: return t.title;
                case trackArtist: return t.artist;
                case trackPath: return t.path;
                case trackKey: return t.key;
                case trackAlbum: return t.album;
                case trackAlbumArtist: return t.albumArtist;
                case trackLabel: return t.label;
                case trackIsrc: return t.isrc;
                case trackGenre: return t.genre;
                case trackComposer: return t.composer;
                case trackComment: return t.comment;
                case trackLicense: return t.license;
                case trackSourceURL: return t.sourceURL;
                case trackAnalysisProblem: return t.analysisProblem;
                default: return t.storeId;
            }
        }
    };
} // namespace

bool readDirectly (const char* text, size_t size, LibraryText& records, size_t pieceBytes)
{
    // The reader stops at the 0 the text must end in (a std::string's own).
    if (text[size] != 0)
        return false;
    try
    {
        DirectReader (text, size, juce::jmax ((size_t) 1, pieceBytes)).read (records);
        return true;
    }
    catch (const NotForUs&)
    {
        return false;
    }
}
} // namespace tunelark
