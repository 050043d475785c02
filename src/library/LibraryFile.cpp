/*
 * Turns tracks and mixes into the library's JSON tree and reads library text back into them.
 * Writing goes one way: libraryToVar builds the root object from trackToVar and mixToVar, which
 * lean on small converters for curves, cue slots, anchors and times. Reading tries readDirectly
 * first, then the framework's parser, and last Salvage, which collects the records that are still
 * whole. The framework and salvage routes end in addRecords, so both treat a stored record alike.
 * Each field is named in the shared key table and again in the track key names, and the writing
 * and reading halves must agree on both.
 */
#include "library/LibraryFile.h"

#include "library/LibraryFileRules.h"

#include "interop/ImportedFiles.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <unordered_map>

namespace tunelark
{
// Text escaped as two UTF-16 halves can arrive as two characters; this makes one of them. The pair
// D83D DE00 gives 10000 + (3D shifted left by 10 bits, F400) + 200 = 1F600, all in hex. With
// replaceLoneHalves set, a half without its partner becomes U+FFFD, otherwise it stays.
juce::String joinSurrogateHalves (const juce::String& text, bool replaceLoneHalves)
{
    const auto isHalf = [] (juce::juce_wchar c) { return c >= 0xd800 && c <= 0xdfff; };
    // Nearly every text has no halves at all, so a first pass looks for one and hands the text
    // back unchanged, without building a new string.
    auto p = text.getCharPointer();
    while (!p.isEmpty() && !isHalf (*p))
        ++p;
    if (p.isEmpty())
        return text;

    juce::String joined;
    // The result is never longer than the source: a joined pair shrinks from six UTF-8 bytes to
    // four, and U+FFFD takes three like the half it replaces.
    joined.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto c = text.getCharPointer(); !c.isEmpty();)
    {
        auto first = c.getAndAdvance();
        // Only a high half followed directly by a low one is joined. At the end of the text the
        // peek at the next character reads the terminator, which is no low half, so a trailing
        // high half counts as lone.
        if (first >= 0xd800 && first <= 0xdbff && *c >= 0xdc00 && *c <= 0xdfff)
            first = 0x10000 + ((first - 0xd800) << 10) + (c.getAndAdvance() - 0xdc00);
        else if (replaceLoneHalves && isHalf (first))
            first = 0xfffd;
        joined += juce::String::charToString (first);
    }
    return joined;
}

namespace
{
    // The file's keys, made once: building a key from text takes the
    // framework's string-pool lock, which adds up over thousands of tracks.
    struct Keys
    {
        const juce::Identifier version{ "version" }, tracks{ "tracks" }, mixes{ "mixes" };

        const juce::Identifier id{ "id" }, title{ "title" }, artist{ "artist" }, path{ "path" }, duration{ "duration" }, bpm{ "bpm" },
            firstBeat{ "firstBeat" }, detectedFirstBeat{ "detectedFirstBeat" }, cuePoint{ "cuePoint" }, gridAnchors{ "gridAnchors" },
            detectedAnchors{ "detectedAnchors" }, vocalPresence{ "vocalPresence" }, rating{ "rating" }, importedGrid{ "importedGrid" },
            importedKey{ "importedKey" }, hotCueLoops{ "hotCueLoops" }, key{ "key" }, energy{ "energy" }, analysis{ "analysis" },
            stemStatus{ "stemStatus" }, addedAt{ "addedAt" }, album{ "album" }, albumArtist{ "albumArtist" }, label{ "label" },
            isrc{ "isrc" }, genre{ "genre" }, composer{ "composer" }, comment{ "comment" }, license{ "license" }, sourceURL{ "sourceURL" },
            analysisProblem{ "analysisProblem" }, fileSize{ "fileSize" }, fileModified{ "fileModified" }, storeId{ "storeId" },
            year{ "year" }, hotCues{ "hotCues" }, hotCueNames{ "hotCueNames" };

        const juce::Identifier name{ "name" }, masterBPM{ "masterBPM" }, followTempo{ "followTempo" }, createdAt{ "createdAt" },
            entries{ "entries" };

        // The same word can serve several kinds of record, such as id and key names shared by
        // tracks, mixes and entries, so changing one here changes it wherever it is used.
        const juce::Identifier track{ "track" }, transition{ "transition" }, offsetBars{ "offsetBars" }, stemGains{ "stemGains" },
            stemAutomation{ "stemAutomation" }, automation{ "automation" }, cueIn{ "cueIn" }, cueOut{ "cueOut" }, joined{ "joined" };

        const juce::Identifier preset{ "preset" }, bars{ "bars" }, tempoMode{ "tempoMode" }, outgoing{ "outgoing" }, incoming{ "incoming" },
            isCustom{ "isCustom" };

        // Two names exist for a point's position: transition curves store it as x, automation
        // curves as bar. Reading a curve with the other name would put its points at 0.
        const juce::Identifier points{ "points" }, x{ "x" }, gain{ "gain" }, bar{ "bar" };

        // Stem and lane names as keys, by value.
        const juce::Identifier stems[6]{ "vocals", "drums", "bass", "other", "guitar", "piano" };
        // Both tables are indexed with the numeric value of the stem or lane, so their order has
        // to follow those values. Reordering one side alone would file a curve under another
        // stem's or lane's name.
        const juce::Identifier lanes[6]{ "volume", "pan", "filter", "echo", "reverb", "crush" };
    };

    const Keys& keys()
    {
        // Built at the first call and kept until the program ends. The language makes this
        // initialisation happen once even when several threads arrive together, and the table is
        // constant afterwards.
        static const Keys instance;
        return instance;
    }

    // Indexed by the tempo mode's value, with ramp at 0 as the fallback. transitionFromVar spells
    // out the same words when reading, so a renamed or added mode has to change in both places.
    const char* const tempoModeNames[] = { "ramp", "instant", "hold" };

    // A stored text, its halves joined (see joinSurrogateHalves); a lone half
    // is kept as the framework read it.
    juce::String textOf (const juce::var& value)
    {
        return joinSurrogateHalves (value.toString(), false);
    }

    // A kind outside the table is filed under the name of StemKind::other, so the index never
    // leaves the six names.
    const juce::Identifier& stemKey (StemKind kind)
    {
        const auto index = static_cast<int> (kind);
        return keys().stems[(index >= 0 && index < 6) ? index : static_cast<int> (StemKind::other)];
    }

    const juce::Identifier& laneKey (int lane)
    {
        return keys().lanes[(lane >= 0 && lane < 6) ? lane : static_cast<int> (volumeLane)];
    }

    // The reverse of laneKey, by exact, case-sensitive comparison. Unlike laneKey it doesn't fall
    // back to volume: an unknown name gives nothing, and automationFromVar then passes the curve
    // over.
    std::optional<int> laneFromName (const juce::String& name)
    {
        for (int i = 0; i < 6; ++i)
            if (keys().lanes[i].toString() == name)
                return i;
        return std::nullopt;
    }

    // The holder owns the new object by reference count, and the returned pointer is only a
    // shortcut for filling it. It stays valid as long as the holder, or a copy of it such as one
    // added to a list, is alive.
    juce::DynamicObject* newObject (juce::var& holder)
    {
        auto* object = new juce::DynamicObject();
        holder = juce::var (object);
        return object;
    }

    // Each anchor becomes a pair [beat, seconds], in the order they are held. anchorsFromVar
    // relies on that position, as the pair carries no names.
    juce::var anchorsToVar (const std::vector<BeatGrid::Anchor>& anchors)
    {
        juce::Array<juce::var> list;
        list.ensureStorageAllocated ((int) anchors.size());
        for (const auto& [beat, seconds] : anchors)
            list.add (juce::Array<juce::var>{ beat, seconds });
        return list;
    }

    // Anything that isn't a pair of finite numbers is left out and the rest still count: [[0,
    // 0.5], [4]] gives the single anchor at beat 0, second 0.5. A value that is no list gives no
    // anchors.
    std::vector<BeatGrid::Anchor> anchorsFromVar (const juce::var& value)
    {
        std::vector<BeatGrid::Anchor> anchors;
        if (const auto* list = value.getArray())
            for (const auto& element : *list)
                if (const auto* pair = element.getArray(); pair != nullptr && pair->size() == 2)
                    if (const auto beat = (double) pair->getReference (0), seconds = (double) pair->getReference (1);
                        std::isfinite (beat) && std::isfinite (seconds))
                        anchors.emplace_back (beat, seconds);
        return anchors;
    }

    // Lets trackToVar leave out a list in which no slot is filled.
    template <typename T>
    bool anySet (const std::array<std::optional<T>, hotCueSlots>& slots)
    {
        for (const auto& slot : slots)
            if (slot.has_value())
                return true;
        return false;
    }

    // Empty slots are written as null rather than left out, because a slot is known only by its
    // position. With slots 0 and 2 set to 1.5 and 9 the list begins 1.5, null, 9.
    juce::var slotsToVar (const std::array<std::optional<double>, hotCueSlots>& slots)
    {
        juce::Array<juce::var> list;
        for (const auto& slot : slots)
            list.add (slot.has_value() ? juce::var (*slot) : juce::var());
        return list;
    }

    // A shorter list leaves the remaining slots empty, and elements beyond hotCueSlots are
    // ignored.
    std::array<std::optional<double>, hotCueSlots> slotsFromVar (const juce::var& value)
    {
        std::array<std::optional<double>, hotCueSlots> slots;
        if (const auto* list = value.getArray())
            for (int i = 0; i < hotCueSlots && i < list->size(); ++i)
                if (!list->getReference (i).isVoid() && std::isfinite ((double) list->getReference (i)))
                    slots[(size_t) i] = (double) list->getReference (i);
        return slots;
    }

    // An automation curve: {"points": [{"bar": .., "gain": ..}]}.
    juce::var automationToVar (const GainCurve& curve)
    {
        const auto& k = keys();
        juce::Array<juce::var> list;
        for (const auto& point : curve.points)
        {
            juce::var p;
            auto* object = newObject (p);
            object->setProperty (k.bar, point.x);
            object->setProperty (k.gain, point.gain);
            list.add (p);
        }
        juce::var result;
        newObject (result)->setProperty (k.points, list);
        return result;
    }

    // Shared by transition and automation curves, which differ only in the key of the position. A
    // curve that isn't an object, or has no list of points, gives an empty result; a number
    // missing from a point reads as 0. Nothing is sorted or checked here, that is left to the
    // callers.
    std::vector<GainCurve::Point> pointsFromVar (const juce::var& curve, const juce::Identifier& xKey)
    {
        std::vector<GainCurve::Point> points;
        if (const auto* list = curve[keys().points].getArray())
            for (const auto& element : *list)
                points.push_back ({ (double) element[xKey], (double) element[keys().gain] });
        return points;
    }

    // Reads a stem- or lane-keyed automation object into the map, passing
    // over names it doesn't know and curves without points.
    template <typename Key, typename NameToKey>
    void automationFromVar (const juce::var& value, std::map<Key, GainCurve>& into, NameToKey nameToKey)
    {
        if (auto* object = value.getDynamicObject())
            for (const auto& property : object->getProperties())
                if (const auto key = nameToKey (property.name.toString()))
                    if (auto points = pointsFromVar (property.value, keys().bar); !points.empty())
                        into[(Key) *key] = GainCurve::sanitised (std::move (points));
    }

    // The curves are written beside the preset's name, even for a transition that isn't custom, so
    // reading restores them as they were saved.
    juce::var transitionToVar (const TransitionSpec& spec)
    {
        const auto& k = keys();
        juce::var result;
        auto* object = newObject (result);
        const auto presetName = transitionPresetName (spec.preset);
        // A preset without a name would leave nothing to read back, so it is saved as the bass
        // swap, which is also what transitionFromVar assumes for a name it can't parse.
        object->setProperty (k.preset, presetName.isNotEmpty() ? presetName : transitionPresetName (TransitionSpec::bassSwap));
        object->setProperty (k.bars, spec.bars);
        object->setProperty (k.tempoMode, tempoModeNames[(spec.tempoMode >= 0 && spec.tempoMode < 3) ? spec.tempoMode : 0]);
        object->setProperty (k.outgoing, curveMapToVar (spec.outgoing));
        object->setProperty (k.incoming, curveMapToVar (spec.incoming));
        object->setProperty (k.isCustom, spec.isCustom);
        return result;
    }

    // Never fails: without an object it gives a ramped bass swap, and an unknown preset or mode
    // falls back to the same two.
    TransitionSpec transitionFromVar (const juce::var& value)
    {
        const auto& k = keys();
        auto* object = value.getDynamicObject();
        if (object == nullptr)
            return TransitionSpec (TransitionSpec::bassSwap, std::nullopt, TransitionSpec::ramp);

        const auto& p = object->getProperties();
        const auto preset = parseTransitionPreset (textOf (p[k.preset])).value_or (TransitionSpec::bassSwap);
        const auto modeName = textOf (p[k.tempoMode]);
        const auto mode = modeName == "instant" ? TransitionSpec::instant
                          : modeName == "hold"  ? TransitionSpec::hold
                                                : TransitionSpec::ramp;
        // An absent length is passed on as no value rather than as 0, leaving the constructor to
        // choose the bars.
        const auto bars = p.contains (k.bars) ? std::optional<int> ((int) p[k.bars]) : std::nullopt;

        // The spec is made from the preset first and the stored curves replace its own afterwards.
        // Where a side's key is missing, whatever the constructor gave for that side stays.
        TransitionSpec spec (preset, bars, mode);
        if (p.contains (k.outgoing))
            spec.outgoing = curveMapFromVar (p[k.outgoing]);
        if (p.contains (k.incoming))
            spec.incoming = curveMapFromVar (p[k.incoming]);
        spec.isCustom = (bool) p[k.isCustom];
        return spec;
    }

    // Required values are always written; gains, curves, cue points and the joined mark appear
    // only when there is something to say. entryFromVar reads a missing one as the entry's
    // default, so the two have to stay in step.
    juce::var entryToVar (const MixEntry& entry)
    {
        const auto& k = keys();
        juce::var result;
        auto* object = newObject (result);
        object->setProperty (k.id, entry.id);
        object->setProperty (k.track, entry.track);
        object->setProperty (k.transition, transitionToVar (entry.transition));
        object->setProperty (k.offsetBars, entry.offsetBars);

        if (!entry.stemGains.empty())
        {
            juce::var gains;
            auto* gainsObject = newObject (gains);
            for (const auto& [kind, gain] : entry.stemGains)
                gainsObject->setProperty (stemKey (kind), gain);
            object->setProperty (k.stemGains, gains);
        }

        // Only curves with points are written, and the key only when there is one.
        const auto writeCurves = [&] (const juce::Identifier& key, const auto& curves, auto nameOf)
        {
            // The holder stays void until the first curve with points turns up, and only then is
            // an object made. The pointer doubles as the sign that there is something to write.
            juce::var holder;
            juce::DynamicObject* curvesObject = nullptr;
            for (const auto& [which, curve] : curves)
            {
                if (curve.points.empty())
                    continue;
                if (curvesObject == nullptr)
                    curvesObject = newObject (holder);
                curvesObject->setProperty (nameOf (which), automationToVar (curve));
            }
            if (curvesObject != nullptr)
                object->setProperty (key, holder);
        };
        // Both maps go through the same steps and differ only in the function that turns their key
        // into a name.
        writeCurves (k.stemAutomation, entry.stemAutomation, stemKey);
        writeCurves (k.automation, entry.automation, laneKey);

        if (entry.cueIn.has_value())
            object->setProperty (k.cueIn, *entry.cueIn);
        if (entry.cueOut.has_value())
            object->setProperty (k.cueOut, *entry.cueOut);
        if (entry.joined)
            object->setProperty (k.joined, true);
        return result;
    }

    // The value must be an object, as its properties are taken without a check; mixFromVar tests
    // each element before calling this.
    MixEntry entryFromVar (const juce::var& value)
    {
        const auto& k = keys();
        MixEntry entry;
        const auto& p = value.getDynamicObject()->getProperties();
        entry.id = textOf (p[k.id]);
        entry.track = textOf (p[k.track]);
        entry.transition = transitionFromVar (p[k.transition]);
        entry.offsetBars = (int) p[k.offsetBars];

        // Stem names that aren't known are passed over, so a gain stored under one is not carried
        // into the entry.
        if (auto* gains = p[k.stemGains].getDynamicObject())
            for (const auto& property : gains->getProperties())
                if (const auto kind = stemKindFromName (property.name.toString().toStdString()))
                    entry.stemGains[*kind] = (double) property.value;

        automationFromVar (p[k.stemAutomation], entry.stemAutomation,
                           [] (const juce::String& name) { return stemKindFromName (name.toStdString()); });
        automationFromVar (p[k.automation], entry.automation, laneFromName);

        // Presence is tested before converting, because a missing value would otherwise read as 0
        // and set a cue at the start instead of none.
        if (p.contains (k.cueIn))
            entry.cueIn = (double) p[k.cueIn];
        if (p.contains (k.cueOut))
            entry.cueOut = (double) p[k.cueOut];
        entry.joined = (bool) p[k.joined];
        return entry;
    }

    // Whether the text nests brackets deeper than the limit, counted the way
    // the framework's parser would meet them (strings in either quote).
    bool nestsDeeperThan (const char* at, const char* end, int limit)
    {
        // Only bracket depth is tracked, not which kind closes which. With a limit of 2 the text
        // [[[ is refused at the third bracket, while [[],[]] passes, since each inner list is
        // closed before the next opens.
        int depth = 0;
        while (at < end && *at != 0)
        {
            const auto c = *at++;
            if (c == '"' || c == '\'')
            {
                while (at < end && *at != 0)
                {
                    const auto d = *at++;
                    if (d == '\\')
                    {
                        // The character after a backslash is stepped over unseen, so an escaped
                        // quote doesn't end the string and expose the brackets inside it.
                        if (at < end && *at != 0)
                            ++at;
                    }
                    else if (d == c)
                    {
                        break;
                    }
                }
            }
            else if (c == '{' || c == '[')
            {
                if (++depth > limit)
                    return true;
            }
            else if (c == '}' || c == ']')
            {
                --depth;
            }
        }
        return false;
    }

    // The framework's parser recurses once a level, so text nested deeper
    // than the file ever is counts as a syntax error instead of running the
    // stack out.
    bool parseByFramework (const char* data, size_t size, juce::var& result, int depthLimit = maxJsonDepth)
    {
        // This check has to come before the parse, since the parse is where the stack is used. The
        // scan itself is a plain loop and needs no stack for depth.
        if (nestsDeeperThan (data, data + size, depthLimit))
            return false;
        // The framework's number reading overflows on 20 digits, or an
        // exponent of many: such numbers are held at the largest they may be.
        std::string tamed;
        if (!Interop::tameJson (data, size, tamed, depthLimit + 1, true))
            return false;
        return juce::JSON::parse (juce::String::fromUTF8 (tamed.data(), (int) tamed.size()), result).wasOk();
    }

    // Walks the raw text of a damaged file to pick out the elements of the
    // top-level "tracks" and "mixes" arrays that are still whole, so a file
    // cut off or spoilt in one place still gives everything before (and
    // usually after) the damage. Each element is then parsed on its own.
    class Salvage
    {
    public:
        // Keeps pointers into the text and makes no copy, so the string must outlive the object
        // and stay unchanged while run is at work.
        explicit Salvage (const std::string& text) : at (text.data()), end (text.data() + text.size()) {}

        // Steps through the members of the outermost object, reading the two wanted lists and
        // skipping other values. It stops at the first thing it can't make sense of, and what was
        // collected by then stays. From {"version":1,"tracks":[{"id":"a"},{"id": it skips the 1,
        // keeps the first track, and ends at the second, whose closing bracket never comes.
        void run (std::vector<juce::var>& tracks, std::vector<juce::var>& mixes)
        {
            skipSpace();
            if (!take ('{'))
                return;
            for (;;)
            {
                skipSpace();
                if (at >= end || *at == '}')
                    return;
                if (take (','))
                    continue;
                if (*at != '"')
                    return;
                const auto* keyStart = at + 1;
                if (!skipString())
                    return;
                // The position is already past the closing quote, hence the 1 taken off: for
                // "mixes" it stands 6 characters after keyStart and the key is 5 long. Escapes in
                // the key are not decoded, so only the plain spelling matches.
                const std::string key (keyStart, (size_t) (at - 1 - keyStart));
                skipSpace();
                if (!take (':'))
                    return;
                skipSpace();

                // When the value of either key is no list, take leaves the position alone and the
                // value is skipped like any other.
                if ((key == "tracks" || key == "mixes") && take ('['))
                {
                    if (!readElements (key == "tracks" ? tracks : mixes))
                        return;
                }
                else if (!skipValue())
                {
                    return;
                }
            }
        }

    private:
        const char* at;
        const char* end;

        bool take (char c)
        {
            if (at < end && *at == c)
            {
                ++at;
                return true;
            }
            return false;
        }

        void skipSpace()
        {
            while (at < end && (*at == ' ' || *at == '\t' || *at == '\r' || *at == '\n'))
                ++at;
        }

        // At an opening quote: moves past the closing one.
        bool skipString()
        {
            const auto quote = *at++;
            while (at < end)
            {
                const auto c = *at++;
                if (c == '\\')
                {
                    // An escape cut off by the end of the text means the string never closes.
                    if (at >= end)
                        return false;
                    ++at;
                }
                else if (c == quote)
                {
                    return true;
                }
            }
            return false;
        }

        // Moves past one value; false when the text ends first.
        bool skipValue()
        {
            // Finds where a value ends without judging whether it is valid; that is left to the
            // parser. Strings are skipped whole, so a bracket inside one doesn't count, as in
            // {"a":"]"}.
            skipSpace();
            if (at >= end)
                return false;
            if (*at == '"' || *at == '\'')
                return skipString();
            if (*at == '{' || *at == '[')
            {
                int depth = 0;
                while (at < end)
                {
                    const auto c = *at;
                    if (c == '"' || c == '\'')
                    {
                        if (!skipString())
                            return false;
                        continue;
                    }
                    ++at;
                    // Both kinds of bracket share one depth, and the value ends where it returns
                    // to 0. A value closed by the wrong kind still gets an end here, and is then
                    // turned down by the parser in readElements.
                    if (c == '{' || c == '[')
                        ++depth;
                    else if ((c == '}' || c == ']') && --depth == 0)
                        return true;
                }
                return false;
            }
            const auto* start = at;
            while (at < end && *at != ',' && *at != '}' && *at != ']' && *at != ' ' && *at != '\t' && *at != '\r' && *at != '\n')
                ++at;
            // Standing on a separator means there was no value at all, as in "version":, and
            // counts as failure. It also keeps callers from going round without moving forward.
            return at > start;
        }

        // Inside an array: each element that is whole and parses goes in. False
        // when the text gives out before the array ends.
        bool readElements (std::vector<juce::var>& into)
        {
            for (;;)
            {
                skipSpace();
                if (at >= end)
                    return false;
                if (take (']'))
                    return true;
                if (take (','))
                    continue;
                const auto* start = at;
                if (!skipValue())
                    return false;
                juce::var element;
                // Inside the top-level object and its array: two levels down.
                if (parseByFramework (start, (size_t) (at - start), element, maxJsonDepth - 2))
                    into.push_back (element);
                skipSpace();
                // After a whole element only a comma or the closing bracket may follow. Anything
                // else means the position within the list can no longer be relied on, so reading
                // stops; the elements already added are kept.
                if (at < end && *at != ',' && *at != ']')
                    return false;
            }
        }
    };
} // namespace

namespace
{
    // The position of a name is the key number that applyTrackValue switches on. An entry moved
    // here alone would put one field's text into another, so the order has to follow the key
    // constants.
    constexpr std::string_view trackKeyNames[trackKeyCount]{
        "id",       "title",       "artist",          "path",          "duration",     "bpm",          "firstBeat",   "detectedFirstBeat",
        "cuePoint", "gridAnchors", "detectedAnchors", "vocalPresence", "rating",       "importedGrid", "importedKey", "hotCueLoops",
        "key",      "energy",      "analysis",        "stemStatus",    "addedAt",      "album",        "albumArtist", "label",
        "isrc",     "genre",       "composer",        "comment",       "license",      "sourceURL",    "storeId",     "year",
        "hotCues",  "hotCueNames", "analysisProblem", "fileSize",      "fileModified",
    };
} // namespace

// An empty name is the answer for a number outside the table.
std::string_view trackKeyName (int key)
{
    return key >= 0 && key < trackKeyCount ? trackKeyNames[key] : std::string_view();
}

// Exact, case-sensitive match; -1 stands for a name that isn't a track's, which trackFromVar takes
// as a property to skip.
int trackKeyIndex (std::string_view name)
{
    for (int i = 0; i < trackKeyCount; ++i)
        if (trackKeyNames[i] == name)
            return i;
    return -1;
}

// Opens the reading rule of textOf to callers outside the unnamed namespace, so texts come out the
// same whichever route reads them.
juce::String textOfValue (const juce::var& value)
{
    return textOf (value);
}

namespace
{
    // A stored whole number as an int, held within an int's range: the
    // framework's conversion keeps the low bits of a larger one.
    int clampedInt (const juce::var& v)
    {
        // 4294967301 would keep only its low bits and come out as 5; here it is held at 2147483647
        // instead.
        if (v.isInt64())
            return (int) juce::jlimit<juce::int64> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), (juce::int64) v);
        if (v.isDouble())
        {
            const auto d = (double) v;
            // The limits are applied while the value is still a double, since converting one
            // outside an int's range is undefined. NaN has no place in any range and becomes 0; a
            // fraction is cut off, so 3.9 gives 3.
            return std::isnan (d) ? 0 : (int) juce::jlimit<double> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), d);
        }
        return (int) v;
    }

    // A stored size or time: a whole number, or nothing for anything else,
    // so that a stamp that can't be read is one the file never matches.
    std::optional<juce::int64> wholeNumber (const juce::var& v)
    {
        if (v.isInt() || v.isInt64())
            return (juce::int64) v;
        if (v.isDouble())
        {
            const auto d = (double) v;
            // 12.0 passes as 12 while 12.5 gives nothing. The bound of 9.0e18 lies just under the
            // largest 64-bit value, about 9.22e18, so the conversion below always fits.
            if (std::isfinite (d) && d == std::floor (d) && std::abs (d) < 9.0e18)
                return (juce::int64) d;
        }
        return std::nullopt;
    }
} // namespace

// Sets one field from one stored value and leaves the others alone, so the order of calls for
// different keys doesn't matter and a repeated key ends with its last usable value. An unknown key
// changes nothing.
void applyTrackValue (Track& t, int key, const juce::var& v)
{
    // A number too large to hold (1e400) or not a number at all is read as
    // missing: the track keeps its default there, never an infinite duration.
    if (v.isDouble() && !std::isfinite ((double) v))
    {
        // Energy is put back to a new track's value, while other fields keep what the track
        // already holds. The tempo goes on to the switch, where a number that isn't finite clears
        // it.
        if (key == trackEnergy)
            t.energy = Track().energy;
        if (key != trackBpm)
            return;
    }
    switch (key)
    {
        case trackId: t.id = textOf (v); break;
        case trackTitle: t.title = textOf (v); break;
        case trackArtist: t.artist = textOf (v); break;
        case trackPath: t.path = textOf (v); break;
        case trackDuration: t.duration = (double) v; break;
        // No tempo is a state of its own, so null becomes an empty value and not a tempo of 0.
        case trackBpm: t.bpm = v.isVoid() || !std::isfinite ((double) v) ? std::nullopt : std::optional<double> ((double) v); break;
        case trackFirstBeat: t.firstBeat = (double) v; break;
        case trackDetectedFirstBeat: t.detectedFirstBeat = (double) v; break;
        case trackCuePoint: t.cuePoint = (double) v; break;
        case trackGridAnchors: t.gridAnchors = anchorsFromVar (v); break;
        case trackDetectedAnchors: t.detectedAnchors = anchorsFromVar (v); break;
        case trackVocalPresence: t.vocalPresence = (double) v; break;
        // Clamped twice: first to an int, then to 0 to 5. A stored 9 becomes 5 and -1 becomes 0.
        case trackRating: t.rating = juce::jlimit (0, 5, clampedInt (v)); break;
        case trackImportedGrid: t.importedGrid = (bool) v; break;
        case trackImportedKey: t.importedKey = (bool) v; break;
        case trackHotCueLoops: t.hotCueLoops = slotsFromVar (v); break;
        case trackKey: t.key = textOf (v); break;
        case trackEnergy: t.energy = (double) v; break;
        case trackAnalysis:
        {
            const auto analysis = textOf (v);
            // Any word other than done or failed, a missing one included, reads as pending.
            t.analysis = analysis == "done" ? AnalysisState::done : analysis == "failed" ? AnalysisState::failed : AnalysisState::pending;
            break;
        }
        case trackStemStatus:
        {
            const auto stems = textOf (v);
            t.stemStatus = stems == "ready" ? StemStatus::ready : stems == "failed" ? StemStatus::failed : StemStatus::notSplit;
            break;
        }
        case trackAddedAt: t.addedAt = timeFromText (textOf (v)); break;
        case trackAlbum: t.album = textOf (v); break;
        case trackAlbumArtist: t.albumArtist = textOf (v); break;
        case trackLabel: t.label = textOf (v); break;
        case trackIsrc: t.isrc = textOf (v); break;
        case trackGenre: t.genre = textOf (v); break;
        case trackComposer: t.composer = textOf (v); break;
        case trackComment: t.comment = textOf (v); break;
        case trackLicense: t.license = textOf (v); break;
        case trackSourceURL: t.sourceURL = textOf (v); break;
        case trackStoreId: t.storeId = textOf (v); break;
        case trackAnalysisProblem: t.analysisProblem = textOf (v); break;
        case trackFileSize: t.fileSize = wholeNumber (v); break;
        case trackFileModified: t.fileModified = wholeNumber (v); break;
        case trackYear: t.year = clampedInt (v); break;
        case trackHotCues: t.hotCues = slotsFromVar (v); break;
        case trackHotCueNames:
        {
            // All names are cleared first, so a list shorter than the slots, or a value that is no
            // list, leaves no name from an earlier call behind.
            t.hotCueNames = {};
            if (const auto* names = v.getArray())
                for (int i = 0; i < hotCueSlots && i < names->size(); ++i)
                    t.hotCueNames[(size_t) i] = textOf (names->getReference (i));
            break;
        }
        default: break;
    }
}

// Writes the local time with its offset from UTC and returns the length. The buffer must hold
// timeTextCapacity characters: the digit-by-digit way doesn't check the space and writes up to 29
// characters, without a terminating zero, so callers have to use the length.
size_t writeTimeText (juce::Time time, char* out)
{
    // The framework's own ISO text takes its UTC offset from a moment up to a
    // day away from the time itself, which puts the hours around a daylight-
    // saving change an hour off. The offset here is that of the time itself:
    // the difference between its local wall-clock reading and UTC.
    //
    // The local fields are those the framework's getters give (its
    // localtime_r of the whole seconds, and its own modulo for seconds and
    // milliseconds), taken from one conversion instead of one per field:
    // a save writes a time for every track.
    const auto millis = time.toMilliseconds();
    const auto modulo = [] (juce::int64 value, int by) { return (int) (value >= 0 ? value % by : value - ((value / by) + 1) * by); };
    std::tm local{};
    const auto seconds = (time_t) (millis / 1000);
    if (localtime_r (&seconds, &local) == nullptr)
        local = std::tm{};
    const int year = local.tm_year + 1900, month = local.tm_mon, day = local.tm_mday, hours = local.tm_hour, minutes = local.tm_min,
              secs = modulo (millis / 1000, 60), ms = modulo (millis, 1000);

    // The local fields are read as if they were UTC, and the distance to the real moment is then
    // the offset. For 12:00 UTC shown locally as 14:00 it is 7,200,000 ms, or 120 minutes, written
    // +02:00.
    const auto wallClock = juce::Time (year, month, day, hours, minutes, secs, ms, false);
    const auto offsetMinutes = (int) std::lround ((double) (wallClock.toMilliseconds() - millis) / 60000.0);
    // Sign and size are written apart, so that -210 minutes gives -03:30: dividing the negative
    // number itself would put a minus on the minutes as well.
    const auto size = std::abs (offsetMinutes);

    // The usual years and offsets are put together digit by digit, which a
    // save of many tracks notices; anything else goes through printf.
    const auto fits = [] (int value, int limit) { return value >= 0 && value < limit; };
    if (!fits (year, 10000) || !fits (month + 1, 100) || !fits (day, 100) || !fits (hours, 100) || !fits (minutes, 100) ||
        !fits (secs, 100) || !fits (ms, 1000) || !fits (size, 100 * 60))
    {
        auto length =
            std::snprintf (out, timeTextCapacity, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", year, month + 1, day, hours, minutes, secs, ms);
        if (offsetMinutes == 0)
            length += std::snprintf (out + length, timeTextCapacity - (size_t) length, "Z");
        else
            length += std::snprintf (out + length, timeTextCapacity - (size_t) length, "%c%02d:%02d", offsetMinutes < 0 ? '-' : '+',
                                     size / 60, size % 60);
        return (size_t) length;
    }
    auto* at = out;
    // Fills the field from its last digit back to its first, which pads with zeros by itself: 7 in
    // two places gives 07. The value must fit the count, as the range check above ensures, or its
    // leading digits would be lost.
    const auto digits = [&at] (int value, int count)
    {
        for (int i = count - 1; i >= 0; --i, value /= 10)
            at[i] = (char) ('0' + value % 10);
        at += count;
    };
    digits (year, 4);
    *at++ = '-';
    // Months count from 0 in both the C and the framework's time, but from 1 in the text.
    digits (month + 1, 2);
    *at++ = '-';
    digits (day, 2);
    *at++ = 'T';
    digits (hours, 2);
    *at++ = ':';
    digits (minutes, 2);
    *at++ = ':';
    digits (secs, 2);
    *at++ = '.';
    digits (ms, 3);
    if (offsetMinutes == 0)
        *at++ = 'Z';
    else
    {
        *at++ = offsetMinutes < 0 ? '-' : '+';
        digits (size / 60, 2);
        *at++ = ':';
        digits (size % 60, 2);
    }
    return (size_t) (at - out);
}

juce::String timeToText (juce::Time time)
{
    char text[timeTextCapacity];
    const auto length = writeTimeText (time, text);
    return juce::String (text, length);
}

// The offset in the text is taken into account, so 14:30 at +02:00 is read as the moment 12:30
// UTC, whatever zone the machine is in.
juce::Time timeFromText (const juce::String& text)
{
    return juce::Time::fromISO8601 (text);
}

// Stores points under x, unlike automationToVar. A curve without points is still written, with an
// empty list.
juce::var curveMapToVar (const StemCurves& curves)
{
    const auto& k = keys();
    juce::var result;
    auto* object = newObject (result);
    for (const auto& [kind, curve] : curves)
    {
        juce::Array<juce::var> list;
        for (const auto& point : curve.points)
        {
            juce::var p;
            auto* pointObject = newObject (p);
            pointObject->setProperty (k.x, point.x);
            pointObject->setProperty (k.gain, point.gain);
            list.add (p);
        }
        juce::var holder;
        newObject (holder)->setProperty (k.points, list);
        object->setProperty (stemKey (kind), holder);
    }
    return result;
}

// The result replaces the whole side of a transition, so stems missing from the object are missing
// from the map too; unknown stem names are passed over.
StemCurves curveMapFromVar (const juce::var& value)
{
    StemCurves curves;
    if (auto* object = value.getDynamicObject())
    {
        for (const auto& property : object->getProperties())
        {
            const auto kind = stemKindFromName (property.name.toString().toStdString());
            if (!kind.has_value())
                continue;
            auto points = pointsFromVar (property.value, keys().x);
            // A curve needs two points to span the transition. With fewer, such as a lone point
            // with gain 0.5, that point is dropped and the stem plays at gain 1 from 0 to 1.
            curves[*kind] = points.size() < 2 ? GainCurve ({ { 0, 1 }, { 1, 1 } }) : GainCurve (std::move (points));
        }
    }
    return curves;
}

// Optional fields are left out when they hold nothing, which keeps the file small and lets
// trackFromVar restore the default by not finding them. A field whose default changes needs a look
// here, since a missing key then takes on the new meaning.
juce::var trackToVar (const Track& t)
{
    const auto& k = keys();
    juce::var result;
    auto* o = newObject (result);

    o->setProperty (k.id, t.id);
    o->setProperty (k.title, t.title);
    o->setProperty (k.artist, t.artist);
    o->setProperty (k.path, t.path);
    o->setProperty (k.duration, t.duration);
    if (t.bpm.has_value())
        o->setProperty (k.bpm, *t.bpm);
    o->setProperty (k.firstBeat, t.firstBeat);
    if (t.detectedFirstBeat.has_value())
        o->setProperty (k.detectedFirstBeat, *t.detectedFirstBeat);
    if (t.cuePoint.has_value())
        o->setProperty (k.cuePoint, *t.cuePoint);
    if (!t.gridAnchors.empty())
        o->setProperty (k.gridAnchors, anchorsToVar (t.gridAnchors));
    if (!t.detectedAnchors.empty())
        o->setProperty (k.detectedAnchors, anchorsToVar (t.detectedAnchors));
    if (t.vocalPresence.has_value())
        o->setProperty (k.vocalPresence, *t.vocalPresence);
    if (t.rating > 0)
        o->setProperty (k.rating, t.rating);
    if (t.importedGrid)
        o->setProperty (k.importedGrid, true);
    if (t.importedKey)
        o->setProperty (k.importedKey, true);
    if (anySet (t.hotCueLoops))
        o->setProperty (k.hotCueLoops, slotsToVar (t.hotCueLoops));
    o->setProperty (k.key, t.key);
    o->setProperty (k.energy, t.energy);
    o->setProperty (k.analysis, t.analysis == AnalysisState::done ? "done" : t.analysis == AnalysisState::failed ? "failed" : "pending");
    o->setProperty (k.stemStatus, t.stemStatus == StemStatus::ready ? "ready" : t.stemStatus == StemStatus::failed ? "failed" : "notSplit");
    o->setProperty (k.addedAt, timeToText (t.addedAt));

    // Pairs of pointers, so the ten texts share one rule, written only when not empty, without
    // copying any string.
    const std::pair<const juce::Identifier*, const juce::String*> texts[]{
        { &k.album, &t.album },         { &k.albumArtist, &t.albumArtist }, { &k.label, &t.label },     { &k.isrc, &t.isrc },
        { &k.genre, &t.genre },         { &k.composer, &t.composer },       { &k.comment, &t.comment }, { &k.license, &t.license },
        { &k.sourceURL, &t.sourceURL }, { &k.storeId, &t.storeId },
    };
    for (const auto& [key, text] : texts)
        if (text->isNotEmpty())
            o->setProperty (*key, *text);
    if (t.year != 0)
        o->setProperty (k.year, t.year);

    // The cue list is written even when every slot is empty, unlike the loops and the names.
    o->setProperty (k.hotCues, slotsToVar (t.hotCues));
    // One filled name is enough for the whole list to be written, empty ones included, because
    // names belong to cues by position. The break keeps the list from being built again for the
    // next filled name.
    for (const auto& name : t.hotCueNames)
    {
        if (name.isNotEmpty())
        {
            juce::Array<juce::var> names;
            for (const auto& each : t.hotCueNames)
                names.add (each);
            o->setProperty (k.hotCueNames, names);
            break;
        }
    }
    if (t.analysisProblem.isNotEmpty())
        o->setProperty (k.analysisProblem, t.analysisProblem);
    // Size and time together form one stamp of the file, so one without the other is not written.
    if (t.fileSize && t.fileModified)
    {
        o->setProperty (k.fileSize, *t.fileSize);
        o->setProperty (k.fileModified, *t.fileModified);
    }
    return result;
}

// Starts from a new track and applies whatever is found, so absent fields keep their defaults.
// Properties with names outside the table are skipped, and are not written again by trackToVar.
Track trackFromVar (const juce::var& value)
{
    Track t;
    if (auto* object = value.getDynamicObject())
        for (const auto& property : object->getProperties())
            if (const auto key = trackKeyIndex (property.name.toString().toStdString()); key >= 0)
                applyTrackValue (t, key, property.value);
    return t;
}

// Entries keep the order they have in the mix; the list's order is the only record of it.
juce::var mixToVar (const Mix& mix)
{
    const auto& k = keys();
    juce::var result;
    auto* o = newObject (result);
    o->setProperty (k.id, mix.id);
    o->setProperty (k.name, mix.name);
    o->setProperty (k.masterBPM, mix.masterBPM);
    o->setProperty (k.followTempo, mix.followTempo);
    o->setProperty (k.createdAt, timeToText (mix.createdAt));

    juce::Array<juce::var> entries;
    for (const auto& entry : mix.entries)
        entries.add (entryToVar (entry));
    o->setProperty (k.entries, entries);
    return result;
}

// A value that is no object gives a mix with its defaults.
Mix mixFromVar (const juce::var& value)
{
    const auto& k = keys();
    Mix mix;
    auto* object = value.getDynamicObject();
    if (object == nullptr)
        return mix;
    const auto& p = object->getProperties();

    mix.id = textOf (p[k.id]);
    // Cut after the surrogate halves are joined, so the limit counts whole characters and can't
    // fall between the two halves of one.
    mix.name = textOf (p[k.name]).substring (0, maxMixNameLength);
    // Without this check a missing tempo would be read as 0 instead of staying at the mix's
    // default.
    if (p.contains (k.masterBPM))
        mix.masterBPM = (double) p[k.masterBPM];
    mix.followTempo = (bool) p[k.followTempo];
    mix.createdAt = timeFromText (textOf (p[k.createdAt]));
    if (const auto* entries = p[k.entries].getArray())
        for (const auto& entry : *entries)
            if (entry.getDynamicObject() != nullptr)
                mix.entries.push_back (entryFromVar (entry));
    return mix;
}

// A missing version, or one stored as text, isn't newer, and neither is one equal to the current.
// Comparing as doubles means that a fraction above the current version counts too.
bool isNewerVersion (const juce::var& version)
{
    // Only a number counts: the version was written and never read before.
    return (version.isInt() || version.isInt64() || version.isDouble()) && (double) version > (double) libraryFileVersion;
}

// Builds the whole tree in memory and leaves the turning into text to the caller. Its three keys
// are the ones addRecordsOf looks for.
juce::var libraryToVar (const std::vector<Track>& tracks, const std::vector<Mix>& mixes)
{
    const auto& k = keys();
    juce::Array<juce::var> trackList, mixList;
    trackList.ensureStorageAllocated ((int) tracks.size());
    for (const auto& track : tracks)
        trackList.add (trackToVar (track));
    for (const auto& mix : mixes)
        mixList.add (mixToVar (mix));

    juce::var result;
    auto* o = newObject (result);
    o->setProperty (k.version, libraryFileVersion);
    o->setProperty (k.tracks, trackList);
    o->setProperty (k.mixes, mixList);
    return result;
}

namespace
{
    size_t byteOrderMark (const std::string& utf8)
    {
        // A byte-order mark from an editor is no damage.
        return utf8.compare (0, 3, "\xef\xbb\xbf") == 0 ? 3 : 0;
    }

    // Elements that aren't objects, such as a stray number or null, are passed over; trackFromVar
    // would otherwise turn each into a blank track. Records are added in file order.
    void addRecords (LibraryText& result, const std::vector<juce::var>& trackObjects, const std::vector<juce::var>& mixObjects)
    {
        result.tracks.reserve (trackObjects.size());
        for (const auto& object : trackObjects)
            if (object.getDynamicObject() != nullptr)
                result.tracks.push_back (trackFromVar (object));
        for (const auto& object : mixObjects)
            if (object.getDynamicObject() != nullptr)
                result.mixes.push_back (mixFromVar (object));
    }

    void addRecordsOf (LibraryText& result, const juce::var& parsed)
    {
        const auto& k = keys();
        // A list that is missing altogether is no damage and reads as empty; a key that holds
        // something other than a list is.
        const auto notAList = [&parsed] (const juce::Identifier& key)
        { return parsed.hasProperty (key) && !parsed[key].isArray(); };
        result.newerVersion = isNewerVersion (parsed[k.version]);
        // A file of a newer version is marked damaged as well as newer, yet its records are still
        // read as far as this version knows them.
        if (notAList (k.tracks) || notAList (k.mixes) || result.newerVersion)
            result.damaged = true;
        std::vector<juce::var> trackObjects, mixObjects;
        if (const auto* list = parsed[k.tracks].getArray())
            trackObjects.assign (list->begin(), list->end());
        if (const auto* list = parsed[k.mixes].getArray())
            mixObjects.assign (list->begin(), list->end());
        addRecords (result, trackObjects, mixObjects);
    }
} // namespace

LibraryText readLibraryText (const std::string& utf8)
{
    return readLibraryText (utf8.data(), utf8.size());
}

LibraryText readLibraryText (const char* utf8, size_t size)
{
    // A byte-order mark from an editor is no damage.
    const auto bom = size >= 3 && std::memcmp (utf8, "\xef\xbb\xbf", 3) == 0 ? 3 : 0;
    LibraryText result;
    // Only a result that readDirectly vouches for is returned. On false, whatever it had filled in
    // is dropped and the text is read again from the start.
    if (readDirectly (utf8 + bom, size - bom, result))
        return result;
    // The full text is passed on, mark included, as the slower route finds and skips the mark
    // itself.
    return readLibraryTextByFramework (std::string (utf8, size));
}

namespace
{
    // The framework's text classes step over a multi-byte character by its
    // first byte alone, so a first byte without the bytes it promises (a
    // stray Latin-1 byte before a quote, a file cut inside a character)
    // makes them read past the end of the text. Each such byte becomes
    // U+FFFD; everything else stays as it was.
    std::string withWholeCharacters (const std::string& bytes)
    {
        // How many bytes should follow, judged from the first one. A continuation byte standing
        // alone promises none, so it is left as it is.
        const auto promised = [] (unsigned char c) { return c < 0xc0 ? 0 : c < 0xe0 ? 1 : c < 0xf0 ? 2 : 3; };
        const auto whole = [&] (size_t i)
        {
            const auto n = (size_t) promised ((unsigned char) bytes[i]);
            for (size_t k = 1; k <= n; ++k)
                if (i + k >= bytes.size() || ((unsigned char) bytes[i + k] & 0xc0) != 0x80)
                    return false;
            return true;
        };

        // Text without a broken character is found out by this first pass and returned as it
        // stands; only otherwise is a second string put together, starting with the part already
        // checked.
        size_t i = 0;
        while (i < bytes.size() && whole (i))
            i += 1 + (size_t) promised ((unsigned char) bytes[i]);
        if (i >= bytes.size())
            return bytes;

        std::string mended (bytes, 0, i);
        while (i < bytes.size())
        {
            if (whole (i))
            {
                const auto n = 1 + (size_t) promised ((unsigned char) bytes[i]);
                mended.append (bytes, i, n);
                i += n;
            }
            else
            {
                mended += "\xef\xbf\xbd";
                // Only the one byte is replaced, and the next is looked at afresh. When byte E9
                // stands right before a closing quote, it promises two more, the quote isn't one
                // of them, and so E9 becomes U+FFFD while the quote survives to end its string.
                ++i;
            }
        }
        return mended;
    }
} // namespace

// Reads a text in two tries: a full parse, then the salvage of single records. The characters are
// mended before anything else, because every later step hands the text to the framework.
LibraryText readLibraryTextByFramework (const std::string& original)
{
    LibraryText result;
    const auto utf8 = withWholeCharacters (original);
    const auto bom = byteOrderMark (utf8);
    const auto text = juce::String::fromUTF8 (utf8.data() + bom, (int) (utf8.size() - bom));
    // An empty or blank file is an empty library and not a damaged one.
    if (text.trim().isEmpty())
        return result;

    juce::var parsed;
    // Valid JSON that isn't an object, such as a bare list, goes on to the salvage too. That finds
    // no opening brace, so the result is damaged and without records.
    if (parseByFramework (utf8.data() + bom, utf8.size() - bom, parsed) && parsed.getDynamicObject() != nullptr)
    {
        addRecordsOf (result, parsed);
        return result;
    }

    result.damaged = true;
    std::vector<juce::var> trackObjects, mixObjects;
    // The shortened copy is a temporary that Salvage points into. It lives until the end of this
    // statement, so the run has to be part of the same statement; a named Salvage would be left
    // with pointers to freed text.
    Salvage (utf8.substr (bom)).run (trackObjects, mixObjects);
    addRecords (result, trackObjects, mixObjects);
    return result;
}
} // namespace tunelark
