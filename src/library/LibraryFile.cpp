#include "library/LibraryFile.h"

#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <unordered_map>

namespace tunelark
{
juce::String joinSurrogateHalves (const juce::String& text, bool replaceLoneHalves)
{
    const auto isHalf = [] (juce::juce_wchar c) { return c >= 0xd800 && c <= 0xdfff; };
    auto p = text.getCharPointer();
    while (!p.isEmpty() && !isHalf (*p))
        ++p;
    if (p.isEmpty())
        return text;

    juce::String joined;
    joined.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto c = text.getCharPointer(); !c.isEmpty();)
    {
        auto first = c.getAndAdvance();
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
    constexpr int trackKeyCount = 34;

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
            storeId{ "storeId" }, year{ "year" }, hotCues{ "hotCues" }, hotCueNames{ "hotCueNames" };

        // The track object's keys, in the order the file gives them.
        const juce::Identifier* const trackKeys[trackKeyCount]{
            &id,       &title,       &artist,          &path,          &duration, &bpm,          &firstBeat,   &detectedFirstBeat,
            &cuePoint, &gridAnchors, &detectedAnchors, &vocalPresence, &rating,   &importedGrid, &importedKey, &hotCueLoops,
            &key,      &energy,      &analysis,        &stemStatus,    &addedAt,  &album,        &albumArtist, &label,
            &isrc,     &genre,       &composer,        &comment,       &license,  &sourceURL,    &storeId,     &year,
            &hotCues,  &hotCueNames
        };

        const juce::Identifier name{ "name" }, masterBPM{ "masterBPM" }, followTempo{ "followTempo" }, createdAt{ "createdAt" },
            entries{ "entries" };

        const juce::Identifier track{ "track" }, transition{ "transition" }, offsetBars{ "offsetBars" }, stemGains{ "stemGains" },
            stemAutomation{ "stemAutomation" }, automation{ "automation" }, cueIn{ "cueIn" }, cueOut{ "cueOut" }, joined{ "joined" };

        const juce::Identifier preset{ "preset" }, bars{ "bars" }, tempoMode{ "tempoMode" }, outgoing{ "outgoing" }, incoming{ "incoming" },
            isCustom{ "isCustom" };

        const juce::Identifier points{ "points" }, x{ "x" }, gain{ "gain" }, bar{ "bar" };

        // Stem and lane names as keys, by value.
        const juce::Identifier stems[6]{ "vocals", "drums", "bass", "other", "guitar", "piano" };
        const juce::Identifier lanes[6]{ "volume", "pan", "filter", "echo", "reverb", "crush" };
    };

    const Keys& keys()
    {
        static const Keys instance;
        return instance;
    }

    const char* const tempoModeNames[] = { "ramp", "instant", "hold" };

    // A stored text, its halves joined (see joinSurrogateHalves); a lone half
    // is kept as the framework read it.
    juce::String textOf (const juce::var& value)
    {
        return joinSurrogateHalves (value.toString(), false);
    }

    const juce::Identifier& stemKey (StemKind kind)
    {
        const auto index = static_cast<int> (kind);
        return keys().stems[(index >= 0 && index < 6) ? index : static_cast<int> (StemKind::other)];
    }

    const juce::Identifier& laneKey (int lane)
    {
        return keys().lanes[(lane >= 0 && lane < 6) ? lane : static_cast<int> (volumeLane)];
    }

    std::optional<int> laneFromName (const juce::String& name)
    {
        for (int i = 0; i < 6; ++i)
            if (keys().lanes[i].toString() == name)
                return i;
        return std::nullopt;
    }

    juce::DynamicObject* newObject (juce::var& holder)
    {
        auto* object = new juce::DynamicObject();
        holder = juce::var (object);
        return object;
    }

    juce::var anchorsToVar (const std::vector<BeatGrid::Anchor>& anchors)
    {
        juce::Array<juce::var> list;
        list.ensureStorageAllocated ((int) anchors.size());
        for (const auto& [beat, seconds] : anchors)
            list.add (juce::Array<juce::var>{ beat, seconds });
        return list;
    }

    std::vector<BeatGrid::Anchor> anchorsFromVar (const juce::var& value)
    {
        std::vector<BeatGrid::Anchor> anchors;
        if (const auto* list = value.getArray())
            for (const auto& element : *list)
                if (const auto* pair = element.getArray(); pair != nullptr && pair->size() == 2)
                    anchors.emplace_back ((double) pair->getReference (0), (double) pair->getReference (1));
        return anchors;
    }

    template <typename T>
    bool anySet (const std::array<std::optional<T>, hotCueSlots>& slots)
    {
        for (const auto& slot : slots)
            if (slot.has_value())
                return true;
        return false;
    }

    juce::var slotsToVar (const std::array<std::optional<double>, hotCueSlots>& slots)
    {
        juce::Array<juce::var> list;
        for (const auto& slot : slots)
            list.add (slot.has_value() ? juce::var (*slot) : juce::var());
        return list;
    }

    std::array<std::optional<double>, hotCueSlots> slotsFromVar (const juce::var& value)
    {
        std::array<std::optional<double>, hotCueSlots> slots;
        if (const auto* list = value.getArray())
            for (int i = 0; i < hotCueSlots && i < list->size(); ++i)
                if (!list->getReference (i).isVoid())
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

    juce::var transitionToVar (const TransitionSpec& spec)
    {
        const auto& k = keys();
        juce::var result;
        auto* object = newObject (result);
        const auto presetName = transitionPresetName (spec.preset);
        object->setProperty (k.preset, presetName.isNotEmpty() ? presetName : transitionPresetName (TransitionSpec::bassSwap));
        object->setProperty (k.bars, spec.bars);
        object->setProperty (k.tempoMode, tempoModeNames[(spec.tempoMode >= 0 && spec.tempoMode < 3) ? spec.tempoMode : 0]);
        object->setProperty (k.outgoing, curveMapToVar (spec.outgoing));
        object->setProperty (k.incoming, curveMapToVar (spec.incoming));
        object->setProperty (k.isCustom, spec.isCustom);
        return result;
    }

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
        const auto bars = p.contains (k.bars) ? std::optional<int> ((int) p[k.bars]) : std::nullopt;

        TransitionSpec spec (preset, bars, mode);
        if (p.contains (k.outgoing))
            spec.outgoing = curveMapFromVar (p[k.outgoing]);
        if (p.contains (k.incoming))
            spec.incoming = curveMapFromVar (p[k.incoming]);
        spec.isCustom = (bool) p[k.isCustom];
        return spec;
    }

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

    MixEntry entryFromVar (const juce::var& value)
    {
        const auto& k = keys();
        MixEntry entry;
        const auto& p = value.getDynamicObject()->getProperties();
        entry.id = textOf (p[k.id]);
        entry.track = textOf (p[k.track]);
        entry.transition = transitionFromVar (p[k.transition]);
        entry.offsetBars = (int) p[k.offsetBars];

        if (auto* gains = p[k.stemGains].getDynamicObject())
            for (const auto& property : gains->getProperties())
                if (const auto kind = stemKindFromName (property.name.toString().toStdString()))
                    entry.stemGains[*kind] = (double) property.value;

        automationFromVar (p[k.stemAutomation], entry.stemAutomation,
                           [] (const juce::String& name) { return stemKindFromName (name.toStdString()); });
        automationFromVar (p[k.automation], entry.automation, laneFromName);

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
        if (nestsDeeperThan (data, data + size, depthLimit))
            return false;
        return juce::JSON::parse (juce::String::fromUTF8 (data, (int) size), result).wasOk();
    }

    template <typename Properties>
    Track trackFromProperties (const Properties& p);

    // A track object's values by key, as the framework's object would give
    // them, without building one.
    struct TrackSlots
    {
        juce::var values[trackKeyCount];
        bool present[trackKeyCount]{};

        static int indexOf (const juce::Identifier& name)
        {
            const auto& order = keys().trackKeys;
            for (int i = 0; i < trackKeyCount; ++i)
                if (*order[i] == name)
                    return i;
            return -1;
        }

        const juce::var& operator[] (const juce::Identifier& name) const
        {
            static const juce::var none;
            const auto i = indexOf (name);
            return i >= 0 ? values[i] : none;
        }

        bool contains (const juce::Identifier& name) const
        {
            const auto i = indexOf (name);
            return i >= 0 && present[i];
        }
    };

    // simdjson's reading of the file into the framework's values, exactly as
    // the framework's parser would have built them, so that one set of rules
    // makes records of both. It declines (and the framework's parser decides)
    // whatever the two might read differently: text simdjson refuses, a
    // top-level value that isn't an object, empty names and \u0000, which the
    // framework refuses. Numbers are read from the text by the framework's
    // own rules (it keeps 18 digits, leading zeros after the point included),
    // so every number comes out to the same bit.
    class FastReader
    {
    public:
        // The records of the text, or false when the framework's parser is to decide.
        bool read (const std::string& utf8, size_t offset, LibraryText& records)
        {
            // simdjson reads a little past the end: text with room enough
            // behind it is read where it is, other text is copied first.
            const auto size = utf8.size() - offset;
            simdjson::padded_string copy;
            simdjson::padded_string_view text (utf8.data() + offset, size, utf8.capacity() - offset);
            if (utf8.capacity() - utf8.size() < simdjson::SIMDJSON_PADDING)
            {
                copy = simdjson::padded_string (utf8.data() + offset, size);
                text = copy;
            }

            simdjson::dom::parser parser;
            if (parser.allocate (size, (size_t) maxJsonDepth) != simdjson::SUCCESS)
                return false;
            simdjson::dom::element root;
            if (parser.parse (text).get (root) != simdjson::SUCCESS || root.type() != simdjson::dom::element_type::OBJECT)
                return false;

            // The text always ends in a 0 (the string's own, or the copy's padding),
            // which stops the number reading below.
            at = text.data();
            end = text.data() + size;

            // Every value is converted in order, the unused ones too, so the
            // numbers keep in step with the text. A name given twice counts
            // with its last value.
            simdjson::dom::object fields;
            if (root.get_object().get (fields) != simdjson::SUCCESS)
                return false;
            std::vector<juce::var> mixObjects;
            for (const auto field : fields)
            {
                if (!validName (field.key))
                    return false;
                const auto& name = nameFor (field.key);
                simdjson::dom::array list;
                if (name == keys().tracks && field.value.get_array().get (list) == simdjson::SUCCESS)
                {
                    records.tracks.clear();
                    records.tracks.reserve (list.size());
                    for (const auto element : list)
                    {
                        simdjson::dom::object track;
                        if (element.get_object().get (track) == simdjson::SUCCESS)
                            records.tracks.push_back (readTrack (track));
                        else
                            convert (element);
                    }
                }
                else if (name == keys().mixes && field.value.get_array().get (list) == simdjson::SUCCESS)
                {
                    mixObjects.clear();
                    for (const auto element : list)
                        mixObjects.push_back (convert (element));
                }
                else
                {
                    convert (field.value);
                    if (name == keys().tracks)
                        records.tracks.clear();
                    else if (name == keys().mixes)
                        mixObjects.clear();
                }
                if (!ok)
                    return false;
            }
            for (const auto& object : mixObjects)
                if (object.getDynamicObject() != nullptr)
                    records.mixes.push_back (mixFromVar (object));
            return ok;
        }

    private:
        const char* at = nullptr;
        const char* end = nullptr;
        bool ok = true;
        std::unordered_map<std::string_view, juce::Identifier> names;

        static bool hasNul (std::string_view s) { return s.find ('\0') != std::string_view::npos; }
        static bool validName (std::string_view s) { return !s.empty() && !hasNul (s); }

        // The arrays every track has (grids, hot cues and their names) are
        // read straight into the record when they hold only what the writer
        // puts there, without a framework value for each element; anything
        // else goes the general way. Numbers are still taken from the text
        // in order, so the two ways give the same bits.
        struct Direct
        {
            std::optional<std::vector<BeatGrid::Anchor>> gridAnchors, detectedAnchors;
            std::optional<std::array<std::optional<double>, hotCueSlots>> hotCues, hotCueLoops;
            std::optional<std::array<juce::String, hotCueSlots>> hotCueNames;
        };

        static bool isNumber (const simdjson::dom::element& e)
        {
            const auto type = e.type();
            return type == simdjson::dom::element_type::INT64 || type == simdjson::dom::element_type::UINT64 ||
                   type == simdjson::dom::element_type::DOUBLE;
        }

        bool readAnchors (const simdjson::dom::element& value, std::optional<std::vector<BeatGrid::Anchor>>& into)
        {
            simdjson::dom::array list;
            if (value.get_array().get (list) != simdjson::SUCCESS)
                return false;
            for (const auto element : list)
            {
                simdjson::dom::array pair;
                if (element.get_array().get (pair) != simdjson::SUCCESS || pair.size() != 2 || !isNumber (pair.at (0).value_unsafe()) ||
                    !isNumber (pair.at (1).value_unsafe()))
                    return false;
            }
            std::vector<BeatGrid::Anchor> anchors;
            anchors.reserve (list.size());
            for (size_t i = 0; i < list.size(); ++i)
            {
                const auto beat = (double) nextNumber();
                anchors.emplace_back (beat, (double) nextNumber());
            }
            into = std::move (anchors);
            return true;
        }

        bool readSlots (const simdjson::dom::element& value, std::optional<std::array<std::optional<double>, hotCueSlots>>& into)
        {
            simdjson::dom::array list;
            if (value.get_array().get (list) != simdjson::SUCCESS)
                return false;
            for (const auto element : list)
                if (!isNumber (element) && element.type() != simdjson::dom::element_type::NULL_VALUE)
                    return false;
            std::array<std::optional<double>, hotCueSlots> slots;
            size_t i = 0;
            for (const auto element : list)
            {
                if (isNumber (element))
                {
                    const auto number = (double) nextNumber(); // taken even past the slots, to keep in step
                    if (i < slots.size())
                        slots[i] = number;
                }
                ++i;
            }
            into = slots;
            return true;
        }

        bool readNames (const simdjson::dom::element& value, std::optional<std::array<juce::String, hotCueSlots>>& into)
        {
            simdjson::dom::array list;
            if (value.get_array().get (list) != simdjson::SUCCESS)
                return false;
            std::array<juce::String, hotCueSlots> names;
            size_t i = 0;
            for (const auto element : list)
            {
                std::string_view text;
                if (element.get_string().get (text) != simdjson::SUCCESS || hasNul (text))
                    return false;
                if (i < names.size())
                    names[i] = joinSurrogateHalves (juce::String::fromUTF8 (text.data(), (int) text.size()), false);
                ++i;
            }
            into = names;
            return true;
        }

        Track readTrack (const simdjson::dom::object& fields)
        {
            const auto& k = keys();
            TrackSlots slots;
            Direct direct;
            for (const auto field : fields)
            {
                if (!validName (field.key))
                {
                    ok = false;
                    return {};
                }
                const auto& name = nameFor (field.key);
                const auto i = TrackSlots::indexOf (name);
                // A name given twice counts with its last value, whichever way that is read.
                const auto readDirectly = [&]
                {
                    if (name == k.gridAnchors)
                        return readAnchors (field.value, direct.gridAnchors) || (direct.gridAnchors.reset(), false);
                    if (name == k.detectedAnchors)
                        return readAnchors (field.value, direct.detectedAnchors) || (direct.detectedAnchors.reset(), false);
                    if (name == k.hotCues)
                        return readSlots (field.value, direct.hotCues) || (direct.hotCues.reset(), false);
                    if (name == k.hotCueLoops)
                        return readSlots (field.value, direct.hotCueLoops) || (direct.hotCueLoops.reset(), false);
                    if (name == k.hotCueNames)
                        return readNames (field.value, direct.hotCueNames) || (direct.hotCueNames.reset(), false);
                    return false;
                };
                if (i >= 0 && readDirectly())
                {
                    slots.values[i] = juce::var();
                    slots.present[i] = true;
                    continue;
                }
                auto value = convert (field.value);
                if (i >= 0)
                {
                    slots.values[i] = std::move (value);
                    slots.present[i] = true;
                }
            }
            auto track = trackFromProperties (slots);
            if (direct.gridAnchors)
                track.gridAnchors = std::move (*direct.gridAnchors);
            if (direct.detectedAnchors)
                track.detectedAnchors = std::move (*direct.detectedAnchors);
            if (direct.hotCues)
                track.hotCues = *direct.hotCues;
            if (direct.hotCueLoops)
                track.hotCueLoops = *direct.hotCueLoops;
            if (direct.hotCueNames)
                track.hotCueNames = *direct.hotCueNames;
            return track;
        }

        const juce::Identifier& nameFor (std::string_view key)
        {
            auto found = names.find (key);
            if (found == names.end())
                found = names.emplace (key, juce::Identifier (juce::String::fromUTF8 (key.data(), (int) key.size()))).first;
            return found->second;
        }

        juce::var convert (const simdjson::dom::element& element)
        {
            using Type = simdjson::dom::element_type;
            switch (element.type())
            {
                case Type::OBJECT:
                {
                    auto* object = new juce::DynamicObject();
                    juce::var result (object);
                    auto& properties = object->getProperties();
                    simdjson::dom::object fields;
                    if (element.get_object().get (fields) != simdjson::SUCCESS)
                    {
                        ok = false;
                        return {};
                    }
                    for (const auto field : fields)
                    {
                        if (!validName (field.key))
                        {
                            ok = false;
                            return {};
                        }
                        properties.set (nameFor (field.key), convert (field.value));
                    }
                    return result;
                }
                case Type::ARRAY:
                {
                    simdjson::dom::array array;
                    if (element.get_array().get (array) != simdjson::SUCCESS)
                    {
                        ok = false;
                        return {};
                    }
                    juce::Array<juce::var> list;
                    list.ensureStorageAllocated ((int) array.size());
                    for (const auto value : array)
                        list.add (convert (value));
                    return list;
                }
                case Type::STRING:
                {
                    std::string_view s;
                    if (element.get_string().get (s) != simdjson::SUCCESS || hasNul (s))
                    {
                        ok = false;
                        return {};
                    }
                    return juce::String::fromUTF8 (s.data(), (int) s.size());
                }
                case Type::INT64:
                case Type::UINT64:
                case Type::DOUBLE: return nextNumber();
                case Type::BOOL:
                {
                    bool b = false;
                    if (element.get_bool().get (b) != simdjson::SUCCESS)
                        ok = false;
                    return b;
                }
                case Type::NULL_VALUE:
                default: return {};
            }
        }

        // The next number of the text, which is valid JSON, in document order.
        juce::var nextNumber()
        {
            while (at < end && *at != '-' && (*at < '0' || *at > '9'))
            {
                if (*at++ != '"')
                    continue;
                for (;;) // past the string: its first quote without an odd run of backslashes before it
                {
                    const auto* quote = static_cast<const char*> (std::memchr (at, '"', (size_t) (end - at)));
                    if (quote == nullptr)
                    {
                        at = end;
                        break;
                    }
                    auto slashes = 0;
                    for (auto* b = quote - 1; b >= at && *b == '\\'; --b)
                        ++slashes;
                    at = quote + 1;
                    if (slashes % 2 == 0)
                        break;
                }
            }
            if (at >= end)
            {
                ok = false;
                return {};
            }

            // As the framework's parser: a whole number is a 64-bit integer
            // (kept as an int when it fits 31 bits); one with a point or an
            // exponent is read by the framework's double reader.
            const auto negative = *at == '-';
            if (negative)
                ++at;
            const auto* start = at;
            juce::uint64 magnitude = 0;
            while (*at >= '0' && *at <= '9')
                magnitude = magnitude * 10 + (juce::uint64) (*at++ - '0');
            if (*at == '.' || *at == 'e' || *at == 'E')
            {
                // Up to 18 significant digits and no exponent, the framework
                // hands the text unchanged to a correctly rounding reader:
                // from_chars gives the same double without its detour.
                auto* stop = at;
                auto fractionDigits = 0;
                if (*stop == '.')
                    for (++stop; *stop >= '0' && *stop <= '9'; ++stop)
                        ++fractionDigits;
                auto* firstSignificant = start;
                while (firstSignificant < at && *firstSignificant == '0')
                    ++firstSignificant;
                if (*stop != 'e' && *stop != 'E' && (at - firstSignificant) + fractionDigits <= 18)
                {
                    double value = 0;
                    const auto read = std::from_chars (start, stop, value);
                    if (read.ec == std::errc() && read.ptr == stop)
                    {
                        at = stop;
                        return negative ? -value : value;
                    }
                }

                auto p = juce::CharPointer_UTF8 (const_cast<char*> (start));
                const auto value = juce::CharacterFunctions::readDoubleValue (p);
                at = p.getAddress();
                return negative ? -value : value;
            }
            const auto intValue = (juce::int64) magnitude;
            const auto corrected = negative ? (juce::int64) (0 - magnitude) : intValue;
            return (intValue >> 31) != 0 ? juce::var (corrected) : juce::var ((int) corrected);
        }
    };

    // Walks the raw text of a damaged file to pick out the elements of the
    // top-level "tracks" and "mixes" arrays that are still whole, so a file
    // cut off or spoilt in one place still gives everything before (and
    // usually after) the damage. Each element is then parsed on its own.
    class Salvage
    {
    public:
        explicit Salvage (const std::string& text) : at (text.data()), end (text.data() + text.size()) {}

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
                const std::string key (keyStart, (size_t) (at - 1 - keyStart));
                skipSpace();
                if (!take (':'))
                    return;
                skipSpace();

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
                if (at < end && *at != ',' && *at != ']')
                    return false;
            }
        }
    };
} // namespace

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

    const auto wallClock = juce::Time (year, month, day, hours, minutes, secs, ms, false);
    const auto offsetMinutes = (int) std::lround ((double) (wallClock.toMilliseconds() - millis) / 60000.0);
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
    const auto digits = [&at] (int value, int count)
    {
        for (int i = count - 1; i >= 0; --i, value /= 10)
            at[i] = (char) ('0' + value % 10);
        at += count;
    };
    digits (year, 4);
    *at++ = '-';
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

juce::Time timeFromText (const juce::String& text)
{
    return juce::Time::fromISO8601 (text);
}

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
            curves[*kind] = points.size() < 2 ? GainCurve ({ { 0, 1 }, { 1, 1 } }) : GainCurve (std::move (points));
        }
    }
    return curves;
}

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

    o->setProperty (k.hotCues, slotsToVar (t.hotCues));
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
    return result;
}

Track trackFromVar (const juce::var& value)
{
    auto* object = value.getDynamicObject();
    return object != nullptr ? trackFromProperties (object->getProperties()) : Track();
}

namespace
{
template <typename Properties>
Track trackFromProperties (const Properties& p)
{
    const auto& k = keys();
    Track t;

    t.id = textOf (p[k.id]);
    t.title = textOf (p[k.title]);
    t.artist = textOf (p[k.artist]);
    t.path = textOf (p[k.path]);
    t.duration = (double) p[k.duration];
    if (!p[k.bpm].isVoid())
        t.bpm = (double) p[k.bpm];
    t.firstBeat = (double) p[k.firstBeat];
    if (p.contains (k.detectedFirstBeat))
        t.detectedFirstBeat = (double) p[k.detectedFirstBeat];
    if (p.contains (k.cuePoint))
        t.cuePoint = (double) p[k.cuePoint];
    t.gridAnchors = anchorsFromVar (p[k.gridAnchors]);
    t.detectedAnchors = anchorsFromVar (p[k.detectedAnchors]);
    if (p.contains (k.vocalPresence))
        t.vocalPresence = (double) p[k.vocalPresence];
    t.rating = juce::jlimit (0, 5, (int) p[k.rating]);
    t.importedGrid = (bool) p[k.importedGrid];
    t.importedKey = (bool) p[k.importedKey];
    t.hotCueLoops = slotsFromVar (p[k.hotCueLoops]);
    t.key = textOf (p[k.key]);
    if (p.contains (k.energy))
        t.energy = (double) p[k.energy];

    const auto analysis = textOf (p[k.analysis]);
    t.analysis = analysis == "done" ? AnalysisState::done : analysis == "failed" ? AnalysisState::failed : AnalysisState::pending;
    const auto stems = textOf (p[k.stemStatus]);
    t.stemStatus = stems == "ready" ? StemStatus::ready : stems == "failed" ? StemStatus::failed : StemStatus::notSplit;
    t.addedAt = timeFromText (textOf (p[k.addedAt]));

    t.album = textOf (p[k.album]);
    t.albumArtist = textOf (p[k.albumArtist]);
    t.label = textOf (p[k.label]);
    t.isrc = textOf (p[k.isrc]);
    t.genre = textOf (p[k.genre]);
    t.composer = textOf (p[k.composer]);
    t.comment = textOf (p[k.comment]);
    t.license = textOf (p[k.license]);
    t.sourceURL = textOf (p[k.sourceURL]);
    t.storeId = textOf (p[k.storeId]);
    t.year = (int) p[k.year];

    t.hotCues = slotsFromVar (p[k.hotCues]);
    if (const auto* names = p[k.hotCueNames].getArray())
        for (int i = 0; i < hotCueSlots && i < names->size(); ++i)
            t.hotCueNames[(size_t) i] = textOf (names->getReference (i));
    return t;
}

} // namespace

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

Mix mixFromVar (const juce::var& value)
{
    const auto& k = keys();
    Mix mix;
    auto* object = value.getDynamicObject();
    if (object == nullptr)
        return mix;
    const auto& p = object->getProperties();

    mix.id = textOf (p[k.id]);
    mix.name = textOf (p[k.name]).substring (0, maxMixNameLength);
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
    o->setProperty (k.version, 1);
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
    const auto bom = byteOrderMark (utf8);
    LibraryText result;
    if (FastReader().read (utf8, bom, result))
        return result;
    return readLibraryTextByFramework (utf8);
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
        const auto promised = [] (unsigned char c) { return c < 0xc0 ? 0 : c < 0xe0 ? 1 : c < 0xf0 ? 2 : 3; };
        const auto whole = [&] (size_t i)
        {
            const auto n = (size_t) promised ((unsigned char) bytes[i]);
            for (size_t k = 1; k <= n; ++k)
                if (i + k >= bytes.size() || ((unsigned char) bytes[i + k] & 0xc0) != 0x80)
                    return false;
            return true;
        };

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
                ++i;
            }
        }
        return mended;
    }
} // namespace

LibraryText readLibraryTextByFramework (const std::string& original)
{
    LibraryText result;
    const auto utf8 = withWholeCharacters (original);
    const auto bom = byteOrderMark (utf8);
    const auto text = juce::String::fromUTF8 (utf8.data() + bom, (int) (utf8.size() - bom));
    if (text.trim().isEmpty())
        return result;

    juce::var parsed;
    if (parseByFramework (utf8.data() + bom, utf8.size() - bom, parsed) && parsed.getDynamicObject() != nullptr)
    {
        addRecordsOf (result, parsed);
        return result;
    }

    result.damaged = true;
    std::vector<juce::var> trackObjects, mixObjects;
    Salvage (utf8.substr (bom)).run (trackObjects, mixObjects);
    addRecords (result, trackObjects, mixObjects);
    return result;
}
} // namespace tunelark
