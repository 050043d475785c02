/*
 * Reads and writes controller mappings as JSON and turns control events into deck commands by
 * looking up their binding. A file passes through size and UTF-8 checks, then a screening of the
 * raw text, the JSON reader, and a parser for each binding and its action. A document that is
 * malformed as a whole is refused, while a single unusable binding is just left out. Writing goes
 * the other way and replaces the target only once a complete temporary file exists. The functions
 * keep no state between calls: bindings are passed in by the caller.
 */
#include "controllers/Mapping.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace tunelark::midi
{
namespace
{
    // top object > "bindings" > binding > "action" > parameters
    constexpr int maxMappingDepth = 5;

    // The JSON reader gathers a number's leading digits in a 64-bit integer,
    // which more than this many digits overflow.
    constexpr int longestSafeDigitRun = 18;

    // A word's place in its list is the action's param, while the file holds the word itself. The
    // counts in parseAction and the limits in paramObject must follow when a list grows.
    const char* const stemWords[]{ "vocals", "drums", "bass", "other", "guitar", "piano" };
    const char* const effectWords[]{ "echo", "reverb", "crush", "selected" };

    // A number of any JSON type (or text) as a double; what has no number is 0.
    double numberOf (const juce::var& v)
    {
        // Missing fields arrive as a void var and so read as 0. NaN, which text can produce, also
        // becomes 0 because it would pass through a clamp unchanged.
        double d = 0;
        if (v.isInt())
            d = (int) v;
        else if (v.isInt64())
            d = (double) (juce::int64) v;
        else if (v.isDouble())
            d = (double) v;
        else if (v.isBool())
            d = (bool) v ? 1 : 0;
        else if (v.isString())
            d = v.toString().getDoubleValue();
        return std::isnan (d) ? 0.0 : d;
    }

    // An integer field held within lo..hi before it becomes an int, so that
    // no value, however large, is converted out of range.
    int intWithin (const juce::var& v, int lo, int hi)
    {
        // Clamping comes first because converting a double that doesn't fit into an int is
        // undefined. With limits 0 and 7, 9.5 gives 7, 3.9 gives 3 and infinity gives 7.
        return (int) std::trunc (juce::jlimit ((double) lo, (double) hi, numberOf (v)));
    }

    int wordIndex (const juce::String& word, const char* const* words, int count)
    {
        // The match is case-sensitive, and -1 tells the caller that the word is unknown.
        for (int i = 0; i < count; ++i)
            if (word == words[i])
                return i;
        return -1;
    }

    bool hasDeck (Action::Type type)
    {
        // Decides both ways: these kinds must have a deck when read, and have it written. A kind
        // not listed is read with deck 0 and its deck is never saved, so a new deck control has to
        // be added here.
        switch (type)
        {
            case Action::play:
            case Action::cue:
            case Action::sync:
            case Action::keyLock:
            case Action::pitch:
            case Action::jog:
            case Action::hotCue:
            case Action::loop:
            case Action::stem:
            case Action::eqHigh:
            case Action::eqMid:
            case Action::eqLow:
            case Action::filter:
            case Action::volume:
            case Action::headphoneCue:
            case Action::load:
            case Action::effect:
            case Action::effectAmount:
            case Action::gain:
            case Action::hotCueDelete:
            case Action::syncLock:
            case Action::echoShorter:
            case Action::echoLonger:
            case Action::setCue:
            case Action::beatJumpBack:
            case Action::beatJumpForward:
            case Action::loopIn:
            case Action::loopOut:
            case Action::reloop:
            case Action::slip:
            case Action::brake: return true;
            default: return false;
        }
    }

    bool takesBothDecks (Action::Type type)
    {
        // These four may carry deck 2; for the other deck kinds parseAction clamps it to 1.
        return type == Action::effect || type == Action::effectAmount || type == Action::echoShorter || type == Action::echoLonger;
    }

    // The key of a kind's one parameter in the file, or nullptr.
    const char* parameterKey (Action::Type type)
    {
        switch (type)
        {
            case Action::hotCue:
            case Action::hotCueDelete: return "slot";
            case Action::loop: return "beats";
            case Action::stem:
            case Action::effect: return "_1";
            case Action::soundPad:
            case Action::beatFxDeck:
            case Action::samplerPad:
            case Action::padsScene: return "_0";
            case Action::micOn:
            case Action::micLevel: return "mic";
            default: return nullptr;
        }
    }

    const char* kindWord (ControlKind kind)
    {
        switch (kind)
        {
            case ControlKind::note: return "note";
            case ControlKind::cc: return "cc";
            case ControlKind::pitchBend: return "pitchBend";
        }
        return "";
    }

    const char* encodingWord (Encoding encoding)
    {
        switch (encoding)
        {
            case Encoding::relativeTwosComplement: return "relativeTwosComplement";
            case Encoding::relativeOffset64: return "relativeOffset64";
            case Encoding::absolute: break;
        }
        // Also the encoding parseBinding assumes for a missing or unknown word.
        return "absolute";
    }

    // A number token as text the JSON reader takes without overflow: the same
    // value in exponent form, starting with one digit.
    std::string safeNumberText (const char* begin, const char* end)
    {
        // The token starts at its first digit. A minus before it stays in the text that screened
        // copies, so the value is written here without a sign.
        const auto token = juce::String::fromUTF8 (begin, (int) (end - begin));
        auto p = token.getCharPointer();
        const double value = juce::CharacterFunctions::readDoubleValue (p);
        // Stands for a number too large for a double, which intWithin then takes to the field's
        // limit.
        if (!std::isfinite (value))
            return "1e400";
        char text[48];
        // Twenty digits such as 10000000000000000000 become 1.00000000000000000e19, whose leading
        // run is a single digit. Seventeen decimals are enough to give the same double back.
        std::snprintf (text, sizeof (text), "%.17e", std::abs (value));
        return juce::String (text).replace ("e+", "e").toStdString();
    }

    // Walks the text's bytes outside its strings once: refuses nesting deeper
    // than a mapping has, and rewrites numbers whose digit runs the reader
    // can't hold. Returns the text to parse, or nothing when it is refused.
    std::optional<juce::String> screened (const juce::String& json)
    {
        // Checked before the walk, so that the work is bounded whatever the caller passes in.
        if ((int) json.getNumBytesAsUTF8() > maxMappingBytes)
            return std::nullopt;

        const char* const text = json.toRawUTF8();
        const char* const end = text + json.getNumBytesAsUTF8();
        const auto isDigit = [] (char ch) { return ch >= '0' && ch <= '9'; };
        std::string out;
        // Everything before this point is already in out. It moves only when a number is
        // rewritten, and the untouched text in between is then copied in one piece.
        const char* copied = text;
        int depth = 0;
        bool inString = false, escaped = false;
        for (const char* p = text; p < end;)
        {
            const char c = *p;
            // Brackets and digits within a string, such as a mapping's name, aren't structure. An
            // escaped quote must not end the string, or the rest of the text would be read inside
            // out.
            if (inString)
            {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    inString = false;
            }
            else if (c == '"')
            {
                inString = true;
            }
            else if (c == '-' && (p + 1 >= end || !isDigit (p[1])))
            {
                // The reader takes whatever follows a minus for a digit.
                return std::nullopt;
            }
            else if (c == '{' || c == '[')
            {
                if (++depth > maxMappingDepth)
                    return std::nullopt;
            }
            else if (c == '}' || c == ']')
            {
                --depth;
            }
            else if (isDigit (c))
            {
                // A number: its leading digits, then any fraction and exponent.
                const char* const start = p;
                while (p < end && isDigit (*p))
                    ++p;
                // Only the digits before the point count towards the limit; the fraction is walked
                // over but not counted.
                const auto digits = p - start;
                if (p < end && *p == '.')
                    for (++p; p < end && isDigit (*p); ++p) {}
                const char* const mantissaEnd = p;
                auto exponentDigits = 0;
                auto negativeExponent = false;
                if (p < end && (*p == 'e' || *p == 'E'))
                {
                    ++p;
                    if (p < end && (*p == '+' || *p == '-'))
                        negativeExponent = *p++ == '-';
                    for (; p < end && isDigit (*p); ++p)
                        ++exponentDigits;
                }
                // No JSON number goes on like this; the reader would take what
                // follows a rewritten number for its exponent.
                if (p < end && (*p == 'e' || *p == 'E' || *p == '.'))
                    return std::nullopt;
                // The reader's exponent is an int that more digits overflow:
                // such a number is 0 or out of any range.
                if (exponentDigits > 4)
                {
                    // The exponent is left out of the test, as only the digits before it decide
                    // whether the number is zero. So 0.0e99999 and 5e-99999 both become 0, while
                    // 5e99999 becomes 1e400.
                    const auto zero = std::all_of (start, mantissaEnd, [] (char ch) { return ch == '0' || ch == '.'; });
                    out.append (copied, start);
                    out += negativeExponent || zero ? "0" : "1e400";
                    copied = p;
                }
                else if (digits > longestSafeDigitRun)
                {
                    out.append (copied, start);
                    out += safeNumberText (start, p);
                    copied = p;
                }
                // p already stands on the character after the number. Stepping once more would
                // miss a closing bracket there and leave the depth wrong.
                continue;
            }
            ++p;
        }
        // Nothing was rewritten, so the caller's string goes on as it is.
        if (copied == text)
            return json;
        out.append (copied, end);
        return juce::String::fromUTF8 (out.data(), (int) out.size());
    }

    juce::var paramObject (const Action& action)
    {
        auto* o = new juce::DynamicObject();
        // The var holds a reference from here on, so the object lives as long as the result does.
        // Its properties keep the order they are set in, which is the order they have in the file.
        juce::var result (o);
        const auto type = action.type;
        switch (type)
        {
            case Action::hotCue:
            case Action::hotCueDelete:
                o->setProperty ("deck", action.deck);
                o->setProperty ("slot", action.param);
                break;
            case Action::loop:
                o->setProperty ("beats", action.param);
                o->setProperty ("deck", action.deck);
                break;
            case Action::stem:
                // The clamp keeps a param set outside the parser from indexing past the words: 9
                // is written as piano.
                o->setProperty ("_1", stemWords[juce::jlimit (0, 5, action.param)]);
                o->setProperty ("deck", action.deck);
                break;
            case Action::effect:
                o->setProperty ("_1", effectWords[juce::jlimit (0, 3, action.param)]);
                o->setProperty ("deck", action.deck);
                break;
            default:
                // A parameter key wins over the deck, which loses nothing: the kinds that have
                // both are handled above. A kind with neither, such as crossfader, gets an empty
                // object.
                if (const auto* key = parameterKey (type))
                    o->setProperty (key, action.param);
                else if (hasDeck (type))
                    o->setProperty ("deck", action.deck);
                break;
        }
        return result;
    }

    juce::var bindingObject (const Binding& b)
    {
        auto* action = new juce::DynamicObject();
        // An action is an object with one property, named after its kind. JUCE identifiers can't
        // be empty, so a kind without a name still needs some text here.
        action->setProperty (juce::Identifier (actionName (b.action.type).isEmpty() ? "?" : actionName (b.action.type)),
                             paramObject (b.action));

        auto* control = new juce::DynamicObject();
        control->setProperty ("channel", b.channel);
        control->setProperty ("kind", kindWord (b.kind));
        control->setProperty ("number", b.number);

        auto* o = new juce::DynamicObject();
        o->setProperty ("action", juce::var (action));
        o->setProperty ("control", juce::var (control));
        o->setProperty ("encoding", encodingWord (b.encoding));
        o->setProperty ("invert", b.invert);
        return juce::var (o);
    }

    std::optional<Binding> parseBinding (const juce::var& element)
    {
        // Indexing something that isn't an object gives a void var, so a missing control or kind
        // ends as empty text and the binding is refused.
        const auto& control = element["control"];
        const auto kindText = control["kind"].toString();
        Binding b;
        if (kindText == "note")
            b.kind = ControlKind::note;
        else if (kindText == "cc")
            b.kind = ControlKind::cc;
        else if (kindText == "pitchBend")
            b.kind = ControlKind::pitchBend;
        else
            return std::nullopt;
        // Unlike the kind, a bad channel or number doesn't refuse the binding: a missing one is 0,
        // and channel 99 becomes 15.
        b.channel = intWithin (control["channel"], 0, 15);
        b.number = intWithin (control["number"], 0, 127);

        const auto action = parseAction (element["action"]);
        if (!action)
            return std::nullopt;
        b.action = *action;

        const auto encoding = element["encoding"].toString();
        b.encoding = encoding == "relativeTwosComplement" ? Encoding::relativeTwosComplement
                     : encoding == "relativeOffset64"     ? Encoding::relativeOffset64
                                                          : Encoding::absolute;
        b.invert = (bool) element["invert"];
        return b;
    }
} // namespace

std::optional<Action> parseAction (const juce::var& value)
{
    auto* object = value.getDynamicObject();
    // Exactly one property is expected, as in {"play": {"deck": 1}}. With more, it would be
    // unclear which kind is meant.
    if (object == nullptr || value.isArray() || object->getProperties().size() != 1)
        return std::nullopt;

    const auto& property = *object->getProperties().begin();
    const auto type = actionTypeFromName (property.name.toString());
    if (!type)
        return std::nullopt;
    const auto& params = property.value;

    Action a;
    a.type = *type;
    if (hasDeck (a.type))
    {
        // A missing deck refuses the action instead of quietly meaning deck A, but a deck out of
        // range is clamped: 5 becomes 1 for play and 2 for effect.
        if (!params.hasProperty ("deck"))
            return std::nullopt;
        a.deck = intWithin (params["deck"], 0, takesBothDecks (a.type) ? 2 : 1);
    }

    switch (a.type)
    {
        case Action::hotCue:
        case Action::hotCueDelete: a.param = intWithin (params["slot"], 0, 7); break;
        case Action::loop:
        {
            // There is no upper limit besides that of an int, and the length needn't be a power of
            // two. Zero, negative and missing lengths become 1.
            const int beats = intWithin (params["beats"], INT_MIN, INT_MAX);
            a.param = beats < 2 ? 1 : beats;
            break;
        }
        case Action::stem:
            // An unknown word refuses the action, since a clamp would bind the control to some
            // other stem.
            a.param = wordIndex (params["_1"].toString(), stemWords, 6);
            if (a.param < 0)
                return std::nullopt;
            break;
        case Action::effect:
            a.param = wordIndex (params["_1"].toString(), effectWords, 4);
            if (a.param < 0)
                return std::nullopt;
            break;
        case Action::soundPad: a.param = intWithin (params["_0"], 0, 5); break;
        case Action::beatFxDeck: a.param = intWithin (params["_0"], 0, 2); break;
        case Action::samplerPad: a.param = intWithin (params["_0"], 0, 15); break;
        case Action::padsScene: a.param = intWithin (params["_0"], 0, 7); break;
        case Action::micOn:
        // Read as a switch: 0, negative or missing means 0, and anything above means 1.
        case Action::micLevel: a.param = intWithin (params["mic"], INT_MIN, INT_MAX) > 0 ? 1 : 0; break;
        default: a.param = 0; break;
    }
    return a;
}

std::optional<Mapping> parseMapping (const juce::String& json)
{
    // Has to come before the JSON reader, which would otherwise meet the deep nesting and long
    // numbers that this step removes. From here on only the screened text is used.
    const auto text = screened (json);
    if (!text)
        return std::nullopt;

    juce::var root;
    if (juce::JSON::parse (*text, root).failed() || root.getDynamicObject() == nullptr || root.isArray())
        return std::nullopt;
    const auto* bindings = root["bindings"].getArray();
    if (bindings == nullptr)
        return std::nullopt;

    Mapping m;
    m.name = root.hasProperty ("name") ? root["name"].toString() : juce::String();
    // Read before the bindings because it decides how they are gathered.
    m.multi = (bool) root["multi"];
    for (const auto& element : *bindings)
    {
        const auto b = parseBinding (element);
        // A binding this code can't use doesn't cost the user the rest of the mapping.
        if (!b)
            continue;
        // The later binding wins, both for its control and for its action: with play on deck A
        // bound to note 1 and then to note 2, only note 2 is left. A multi mapping keeps every
        // binding, though translate acts on the first one it finds for a control.
        if (!m.multi)
            m.bindings.erase (removeSameControlOrAction (m.bindings.begin(), m.bindings.end(), *b), m.bindings.end());
        m.bindings.push_back (*b);
    }
    return m;
}

std::optional<Mapping> parseMappingFile (const juce::File& file)
{
    // Avoids loading a huge file at all. The size is tested again after loading because the file
    // can change in between.
    if (file.getSize() > maxMappingBytes)
        return std::nullopt;
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData (bytes) || bytes.getSize() > (size_t) maxMappingBytes)
        return std::nullopt;

    auto* data = static_cast<const char*> (bytes.getData());
    auto size = (int) bytes.getSize();
    // Skips a UTF-8 byte order mark, which some editors put at the start and which isn't part of
    // the JSON.
    if (size >= 3 && (juce::uint8) data[0] == 0xef && (juce::uint8) data[1] == 0xbb && (juce::uint8) data[2] == 0xbf)
        data += 3, size -= 3;
    // JUCE strings end at the first null byte, so text containing one would be cut short instead
    // of being refused.
    if (!juce::CharPointer_UTF8::isValidString (data, size) || std::find (data, data + size, '\0') != data + size)
        return std::nullopt;
    return parseMapping (juce::String::fromUTF8 (data, size));
}

juce::String mappingToJson (const Mapping& mapping)
{
    juce::Array<juce::var> bindings;
    for (const auto& b : mapping.bindings)
        bindings.add (bindingObject (b));

    auto* root = new juce::DynamicObject();
    root->setProperty ("bindings", bindings);
    root->setProperty ("name", mapping.name);
    // Left out when false, which is also how parseMapping reads its absence.
    if (mapping.multi)
        root->setProperty ("multi", true);
    return juce::JSON::toString (juce::var (root), false, 15);
}

bool writeMappingFile (const juce::File& file, const Mapping& mapping)
{
    const auto text = mappingToJson (mapping);
    // The text goes to a temporary file beside the target, so a full disk or a crash halfway
    // leaves the old mapping intact.
    const juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile); // removes what a failure leaves
    {
        juce::FileOutputStream out (temp.getFile());
        if (!out.openedOk() || !out.write (text.toRawUTF8(), text.getNumBytesAsUTF8()))
            return false;
        // The stream buffers what it is given, so a write can succeed and the disk error show only
        // after the flush.
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    // Reached after the block above has closed the stream; some systems won't replace or move a
    // file that is still open.
    return temp.overwriteTargetFileWithTemporary();
}

std::vector<Binding>::iterator removeSameControlOrAction (std::vector<Binding>::iterator begin, std::vector<Binding>::iterator end,
                                                         const Binding& binding)
{
    // Like std::remove_if, this shortens nothing: it returns the new end, and the caller erases
    // from there. The binding must not be an element of the range, as elements are moved while it
    // is being compared with them.
    const auto control = binding.control();
    return std::remove_if (begin, end, [&] (const Binding& b) { return b.control() == control || b.action == binding.action; });
}

void addReplacingControl (std::vector<Binding>& bindings, const Binding& binding)
{
    // Unlike removeSameControlOrAction, this leaves the same action on other controls alone, so
    // one action can be reached from several. The binding must not refer into the vector, since
    // the erase would shift or destroy it before it is added.
    const auto control = binding.control();
    bindings.erase (std::remove_if (bindings.begin(), bindings.end(), [&] (const Binding& b) { return b.control() == control; }),
                    bindings.end());
    bindings.push_back (binding);
}

std::optional<Command> translate (const std::vector<Binding>& bindings, const ControlEvent& event)
{
    const Control control{ event.kind, event.channel, event.number };
    // The first binding for the control decides, so order matters when several share one. An
    // unbound control gives no command.
    const auto found = std::find_if (bindings.begin(), bindings.end(), [&] (const Binding& b) { return b.control() == control; });
    if (found == bindings.end())
        return std::nullopt;
    const auto& b = *found;
    const double s = b.invert ? -1.0 : 1.0;
    const bool isNote = event.kind == ControlKind::note;

    Command command;
    command.action = b.action;
    if (isAbsolute (b.action.type))
    {
        command.type = Command::absolute;
        // A button on a fader jumps to an end: pressed gives 1 and released 0, or the reverse when
        // inverted.
        if (isNote)
            command.value = (event.value > 0) != b.invert ? 1.0 : 0.0;
        else
        {
            // Pitch bend has 14 bits and the other controls 7, so both end at exactly 1. A CC
            // value of 127 gives 1.0, or 0.0 when inverted.
            const double x = event.value / (event.kind == ControlKind::pitchBend ? 16383.0 : 127.0);
            command.value = b.invert ? 1.0 - x : x;
        }
        return command;
    }
    if (isRelative (b.action.type))
    {
        command.type = Command::relative;
        if (isNote)
        {
            // A button on an encoder gives one step for each press, backwards when inverted. The
            // release must give nothing, or each push would count twice.
            if (event.value <= 0)
                return std::nullopt;
            command.value = s;
            return command;
        }
        double step = 0;
        switch (b.encoding)
        {
            case Encoding::absolute:
                // A fader driving an encoder sends its distance from the middle, from -8 to 8: a
                // CC of 0 gives -8, 127 gives 8 and 64 about 0.06. Neither range has an exact
                // middle value, so this step is never 0.
                step = (event.value / (event.kind == ControlKind::pitchBend ? 16383.0 : 127.0) - 0.5) * 16.0;
                break;
            // 65 is one step forward, 63 one step back.
            case Encoding::relativeOffset64: step = event.value - 64; break;
            // 1 to 63 are steps forward, and 127 down to 64 are -1 to -64.
            case Encoding::relativeTwosComplement: step = event.value < 64 ? event.value : event.value - 128; break;
        }
        // An encoder's rest value, 64 or 0 depending on its encoding, moves nothing and so gives
        // no command.
        if (step == 0)
            return std::nullopt;
        command.value = step * s;
        return command;
    }
    // Any value above 0 presses, so a CC can serve as a button, and each further message above 0
    // is another press. Invert has no effect here.
    command.type = event.value <= 0 ? Command::release : Command::press;
    command.value = 0;
    return command;
}

juce::String describeControl (ControlKind kind, int channel, int number)
{
    // Channels are stored from 0 but shown from 1, as musicians count them: stored channel 0 reads
    // "ch 1".
    const auto where = juce::String::fromUTF8 (" \xc2\xb7 ch ") + juce::String (channel + 1);
    switch (kind)
    {
        case ControlKind::note: return "Note " + juce::String (number) + where;
        case ControlKind::cc: return "CC " + juce::String (number) + where;
        // The number is left out, as a channel has only one pitch bend.
        case ControlKind::pitchBend: return "Pitch bend" + where;
    }
    return {};
}

juce::String describeEvent (const ControlEvent& event)
{
    const auto control = describeControl (event.kind, event.channel, event.number);
    // Empty for a kind outside the enum, where appending a value would leave half a description.
    if (control.isEmpty())
        return {};
    // A note shows only on or off, split at 0 as in translate; its velocity isn't shown.
    if (event.kind == ControlKind::note)
        return control + (event.value > 0 ? " on" : " off");
    return control + " = " + juce::String (event.value);
}
} // namespace tunelark::midi
