// The mapping file's reader and writer, the one-binding rule, translation of
// control events into commands, and the texts of controls and events.

#include "controllers/BuiltInMappings.h"
#include "controllers/Mapping.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <climits>

using namespace tunelark::midi;

namespace
{
// A mapping text holding one binding element, written as its JSON.
juce::String withBinding (const juce::String& element)
{
    // The mapping always has the name "Mine", so a test can tell a skipped binding (name read,
    // list empty) from a refused text (no mapping at all).
    return "{\"name\": \"Mine\", \"bindings\": [" + element + "]}";
}

// The extra text is pasted in just before the closing brace, so it must bring its own leading
// comma, as in ", \"invert\": true".
juce::String element (const juce::String& control, const juce::String& action, const juce::String& extra = {})
{
    return "{\"control\": " + control + ", \"action\": " + action + extra + "}";
}

const juce::String note11 = "{\"kind\": \"note\", \"channel\": 0, \"number\": 11}";
const juce::String playA = "{\"play\": {\"deck\": 0}}";

// One binding as JSON and what the reader should make of it. The text is kept raw because many
// rows hold numbers that no int could carry.
struct ReadCase
{
    const char* what;
    juce::String json;
    std::optional<Binding> expected; // nothing: the binding is skipped
};

// Builds the binding a row expects. The defaults match what the reader gives when encoding and
// invert are left out of the JSON.
Binding make (ControlKind kind, int channel, int number, Action action, Encoding encoding = Encoding::absolute, bool invert = false)
{
    Binding b;
    b.kind = kind;
    b.channel = channel;
    b.number = number;
    b.action = action;
    b.encoding = encoding;
    b.invert = invert;
    return b;
}

// Channel and number are passed as text and go in without quotes, which lets a row write 1e300,
// 2.9 or thirty digits as a JSON number.
juce::String control (const juce::String& kind, const juce::String& channel, const juce::String& number)
{
    return "{\"kind\": \"" + kind + "\", \"channel\": " + channel + ", \"number\": " + number + "}";
}

// The params are the inside of the action's object. An empty text gives {}, used for play without
// its required deck.
juce::String action (const juce::String& name, const juce::String& params)
{
    return "{\"" + name + "\": {" + params + "}}";
}
} // namespace

// Every field is held within its range whatever number the file holds, and a
// binding that isn't whole is skipped while the rest of the file is read.
TEST (MappingFile, ReaderHoldsFieldsWithinTheirRangesAndSkipsMalformedBindings)
{
    const auto n = ControlKind::note;
    const auto c = ControlKind::cc;
    // Thirty digits, far beyond a 64-bit integer. With ".5e-27" added it is worth about 123.46,
    // and the reader must arrive at 123 instead of giving up at the digits or holding it at 127.
    const juce::String huge = "123456789012345678901234567890";
    // Three outcomes run through the rows. A number out of range is held at the nearer end:
    // channel 0 to 15, number 0 to 127, slot 0 to 7, beats from 1 up to INT_MAX. Fractions are
    // cut, so 2.9 is 2. An unknown encoding falls back to absolute, and a missing slot to 0. An
    // unknown kind or name, a missing deck or two actions in one object drops the binding. The
    // deck limit depends on the action: play stops at 1, while effect and effectAmount go up to 2.
    const std::vector<ReadCase> cases{
        { "a plain binding", element (note11, playA), make (n, 0, 11, { Action::play, 0, 0 }) },
        { "channel 16", element (control ("note", "16", "11"), playA), make (n, 15, 11, { Action::play }) },
        { "channel -3", element (control ("note", "-3", "11"), playA), make (n, 0, 11, { Action::play }) },
        { "number 300", element (control ("cc", "2", "300"), playA), make (c, 2, 127, { Action::play }) },
        { "channel 1e300", element (control ("cc", "1e300", "5"), playA), make (c, 15, 5, { Action::play }) },
        { "number -1e300", element (control ("cc", "0", "-1e300"), playA), make (c, 0, 0, { Action::play }) },
        { "a 30-digit channel", element (control ("cc", huge, "5"), playA), make (c, 15, 5, { Action::play }) },
        { "a 30-digit negative number", element (control ("cc", "1", "-" + huge), playA), make (c, 1, 0, { Action::play }) },
        { "a 30-digit number with a fraction and exponent", element (control ("cc", "1", huge + ".5e-27"), playA),
          make (c, 1, 123, { Action::play }) },
        { "channel 1e999", element (control ("cc", "1e999", "5"), playA), make (c, 15, 5, { Action::play }) },
        { "channel 2.9", element (control ("cc", "2.9", "5"), playA), make (c, 2, 5, { Action::play }) },
        { "missing channel and number", element ("{\"kind\": \"pitchBend\"}", playA), make (ControlKind::pitchBend, 0, 0, { Action::play }) },
        { "kind in capitals", element (control ("CC", "0", "1"), playA), std::nullopt },
        { "no control", "{\"action\": " + playA + "}", std::nullopt },
        { "an unknown encoding", element (note11, playA, ", \"encoding\": \"sideways\""), make (n, 0, 11, { Action::play }) },
        { "offset-64 inverted", element (note11, action ("jog", "\"deck\": 1"), ", \"encoding\": \"relativeOffset64\", \"invert\": true"),
          make (n, 0, 11, { Action::jog, 1, 0 }, Encoding::relativeOffset64, true) },
        { "two properties", element (note11, "{\"play\": {\"deck\": 0}, \"cue\": {\"deck\": 0}}"), std::nullopt },
        { "play without a deck", element (note11, action ("play", "")), std::nullopt },
        { "an unknown kind", element (note11, action ("Play", "\"deck\": 0")), std::nullopt },
        { "an action that isn't an object", element (note11, "[1]"), std::nullopt },
        { "stem Vocals", element (note11, action ("stem", "\"_1\": \"Vocals\", \"deck\": 0")), std::nullopt },
        { "stem piano", element (note11, action ("stem", "\"_1\": \"piano\", \"deck\": 1")), make (n, 0, 11, { Action::stem, 1, 5 }) },
        { "effect loud", element (note11, action ("effect", "\"_1\": \"loud\", \"deck\": 0")), std::nullopt },
        { "effect selected on deck 9", element (note11, action ("effect", "\"_1\": \"selected\", \"deck\": 9")),
          make (n, 0, 11, { Action::effect, 2, 3 }) },
        { "play on deck 2", element (note11, action ("play", "\"deck\": 2")), make (n, 0, 11, { Action::play, 1, 0 }) },
        { "play on deck -1e300", element (note11, action ("play", "\"deck\": -1e300")), make (n, 0, 11, { Action::play, 0, 0 }) },
        { "effectAmount on deck 1e300", element (note11, action ("effectAmount", "\"deck\": 1e300")),
          make (n, 0, 11, { Action::effectAmount, 2, 0 }) },
        { "crossfader ignores a deck", element (note11, action ("crossfader", "\"deck\": 1")), make (n, 0, 11, { Action::crossfader }) },
        { "loop of 0 beats", element (note11, action ("loop", "\"beats\": 0, \"deck\": 0")), make (n, 0, 11, { Action::loop, 0, 1 }) },
        { "loop of 64 beats", element (note11, action ("loop", "\"beats\": 64, \"deck\": 0")), make (n, 0, 11, { Action::loop, 0, 64 }) },
        { "loop of 1e300 beats", element (note11, action ("loop", "\"beats\": 1e300, \"deck\": 0")),
          make (n, 0, 11, { Action::loop, 0, INT_MAX }) },
        { "loop of -1e300 beats", element (note11, action ("loop", "\"beats\": -1e300, \"deck\": 0")), make (n, 0, 11, { Action::loop, 0, 1 }) },
        { "loop of 1e99999999999 beats", element (note11, action ("loop", "\"beats\": 1e99999999999, \"deck\": 0")),
          make (n, 0, 11, { Action::loop, 0, INT_MAX }) },
        { "loop of 5e-99999999999 beats", element (note11, action ("loop", "\"beats\": 5e-99999999999, \"deck\": 0")),
          make (n, 0, 11, { Action::loop, 0, 1 }) },
        { "loop of 123456789012345678901 beats", element (note11, action ("loop", "\"beats\": 123456789012345678901, \"deck\": 0")),
          make (n, 0, 11, { Action::loop, 0, INT_MAX }) },
        { "hot cue slot 1e300", element (note11, action ("hotCue", "\"deck\": 0, \"slot\": 1e300")), make (n, 0, 11, { Action::hotCue, 0, 7 }) },
        { "hot cue without a slot", element (note11, action ("hotCueDelete", "\"deck\": 1")), make (n, 0, 11, { Action::hotCueDelete, 1, 0 }) },
        { "sampler pad 99", element (note11, action ("samplerPad", "\"_0\": 99")), make (n, 0, 11, { Action::samplerPad, 0, 15 }) },
        { "sound pad -4", element (note11, action ("soundPad", "\"_0\": -4")), make (n, 0, 11, { Action::soundPad, 0, 0 }) },
        { "FX channel 1e300", element (note11, action ("beatFxDeck", "\"_0\": 1e300")), make (n, 0, 11, { Action::beatFxDeck, 0, 2 }) },
        { "mic 1e300", element (note11, action ("micOn", "\"mic\": 1e300")), make (n, 0, 11, { Action::micOn, 0, 1 }) },
        { "mic -7", element (note11, action ("micLevel", "\"mic\": -7")), make (n, 0, 11, { Action::micLevel, 0, 0 }) },
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE (row.what);
        const auto m = parseMapping (withBinding (row.json));
        // The mapping itself must be there even when its only binding is bad. The assertion also
        // guards the dereferences that follow.
        ASSERT_TRUE (m.has_value());
        EXPECT_EQ (m->name, "Mine");
        if (!row.expected)
        {
            // A skipped binding leaves an empty list, not a half-filled entry with default values.
            EXPECT_TRUE (m->bindings.empty());
            continue;
        }
        // Checked with ASSERT because reading element 0 of an empty list would be undefined.
        ASSERT_EQ (m->bindings.size(), 1u);
        const auto& b = m->bindings[0];
        EXPECT_EQ (b.kind, row.expected->kind);
        EXPECT_EQ (b.channel, row.expected->channel);
        EXPECT_EQ (b.number, row.expected->number);
        // The message spells out kind, deck and parameter, since a failed comparison of whole
        // actions wouldn't say which of them differs.
        EXPECT_EQ (b.action, row.expected->action) << actionName (b.action.type) << " " << b.action.deck << " " << b.action.param;
        EXPECT_EQ (b.encoding, row.expected->encoding);
        EXPECT_EQ (b.invert, row.expected->invert);
    }
}

// Whole texts that are not mappings, including those refused before parsing.
TEST (MappingFile, TextsThatAreNotMappingsAreRefused)
{
    // A parser that calls itself for each bracket could run out of stack on this text, so the
    // depth has to be found too great before parsing starts.
    juce::String deep;
    for (int i = 0; i < 200000; ++i)
        deep << "[";
    // A complete binding nests five deep: the file's object, the list, the binding, the action and
    // its parameters. Here the deck is itself an object holding another, which goes beyond that.
    // The whole text is refused, whereas a merely wrong value would only drop the binding.
    const juce::String sixLevels = withBinding (element (note11, "{\"play\": {\"deck\": {\"x\": {}}}}"));
    // A valid empty mapping followed by enough spaces to pass the limit by 16 characters. As JSON
    // it is fine, so only the size can be the reason for refusing it.
    const juce::String oversized = "{\"bindings\": []}" + juce::String::repeatedString (" ", maxMappingBytes);

    // The rows fall into three groups: texts without a list of bindings, texts too deep or too
    // large, and texts whose numbers are badly formed. A badly formed number refuses everything,
    // unlike one that is merely out of range, which the reader holds within its limits.
    const std::pair<const char*, juce::String> refused[]{
        { "empty", "" },
        { "not JSON", "bindings" },
        { "an empty object", "{}" },
        { "bindings an object", "{\"bindings\": {}}" },
        { "bindings a number", "{\"bindings\": 3}" },
        { "an array", "[]" },
        { "200000 open brackets", deep },
        { "six levels deep", sixLevels },
        { "over the size limit", oversized },
        { "a minus before a character that isn't a digit", withBinding (element (control ("cc", "-#000000009966209173", "5"), playA)) },
        { "a number with a second exponent", withBinding (element (control ("cc", "00001e-1000000e4100000000", "5"), playA)) },
    };
    for (const auto& [what, text] : refused)
        EXPECT_FALSE (parseMapping (text).has_value()) << what;

    // Depth and minus signs are looked at outside strings only, and an empty list is a mapping.
    const auto m = parseMapping ("{\"bindings\": [], \"name\": \"[[[[[[{{{{{{ -x\"}");
    ASSERT_TRUE (m.has_value());
    // The name has more open brackets than the allowed depth and a minus before a letter, and it
    // must come back unchanged. A scan that didn't keep track of quotes would refuse this text.
    EXPECT_EQ (m->name, "[[[[[[{{{{{{ -x");
    EXPECT_FALSE (m->multi);

    // Only the list of bindings is required. This text is accepted without a name, while {} above
    // is refused.
    const auto unnamed = parseMapping ("{\"bindings\": []}");
    ASSERT_TRUE (unnamed.has_value());
    EXPECT_EQ (unnamed->name, "");
}

TEST (MappingFile, FilesThatAreNotUtf8OrTooLargeAreRefused)
{
    testsupport::TempFolder folder;
    const auto good = folder.file ("good.json");
    // Starts with the three bytes of a UTF-8 byte-order mark and holds a two-byte letter in the
    // name. The size passed on is one less than the array, which leaves out the terminating zero.
    const char utf8[] = "\xef\xbb\xbf{\"bindings\": [], \"name\": \"Caf\xc3\xa9\"}";
    ASSERT_TRUE (good.replaceWithData (utf8, sizeof (utf8) - 1));
    const auto read = parseMappingFile (good);
    ASSERT_TRUE (read.has_value()) << "a byte-order mark is allowed";
    EXPECT_EQ (read->name, juce::String::fromUTF8 ("Caf\xc3\xa9"));

    const auto latin1 = folder.file ("latin1.json");
    // The same letter as a single byte, 0xE9. In UTF-8 that byte opens a three-byte sequence, and
    // the quote after it can't continue one, so the file isn't valid.
    const char bytes[] = "{\"bindings\": [], \"name\": \"Caf\xe9\"}";
    ASSERT_TRUE (latin1.replaceWithData (bytes, sizeof (bytes) - 1));
    EXPECT_FALSE (parseMappingFile (latin1).has_value());

    const auto big = folder.file ("big.json");
    juce::MemoryBlock block;
    // 16 is the length of this text without its terminating zero. The block is then grown with
    // zero bytes to 64 more than the limit.
    block.append ("{\"bindings\": []}", 16);
    block.setSize ((size_t) maxMappingBytes + 64, true);
    ASSERT_TRUE (big.replaceWithData (block.getData(), block.getSize()));
    EXPECT_FALSE (parseMappingFile (big).has_value());

    // A file that can't be read gives the same empty result as one that is refused, so callers
    // have one failure to handle.
    EXPECT_FALSE (parseMappingFile (folder.file ("missing.json")).has_value());
}

// Without multi the last binding wins for each control and each action; with
// multi every binding stays and only the first on a control acts.
TEST (MappingFile, OneBindingPerControlAndPerActionUnlessMulti)
{
    // Builds the same four bindings with and without the multi flag. The first two share note 11
    // but differ in action; the last two share the sync action but differ in note. Each pair
    // therefore tests one half of the rule.
    const auto text = [] (bool multi)
    {
        return juce::String ("{") + (multi ? "\"multi\": true, " : "") + "\"bindings\": [" + element (note11, playA) + ", " +
               element (note11, action ("cue", "\"deck\": 0")) + ", " + element (control ("note", "0", "12"), action ("sync", "\"deck\": 1")) +
               ", " + element (control ("note", "0", "13"), action ("sync", "\"deck\": 1")) + "]}";
    };

    const auto single = parseMapping (text (false));
    ASSERT_TRUE (single.has_value());
    // Play gives way to cue on note 11, and note 12 gives way to note 13 for sync on deck 1. The
    // two that stay keep their order from the file.
    ASSERT_EQ (single->bindings.size(), 2u);
    EXPECT_EQ (single->bindings[0].action.type, Action::cue);
    EXPECT_EQ (single->bindings[0].number, 11);
    EXPECT_EQ (single->bindings[1].action, (Action{ Action::sync, 1, 0 }));
    EXPECT_EQ (single->bindings[1].number, 13);

    const auto multi = parseMapping (text (true));
    ASSERT_TRUE (multi.has_value());
    EXPECT_TRUE (multi->multi);
    ASSERT_EQ (multi->bindings.size(), 4u);
    // Both play and cue are bound to note 11 here, and translate returns a single command, so the
    // order in the list decides between them.
    const auto command = translate (multi->bindings, { ControlKind::note, 0, 11, 100 });
    ASSERT_TRUE (command.has_value());
    EXPECT_EQ (command->action.type, Action::play) << "the first binding on a control acts";

    // The rule on a range, as learning uses it: shared control or shared action goes.
    auto list = multi->bindings;
    // Channel isn't set and so keeps its default. This binding clashes with two entries in
    // different ways: play on note 11 has the same action, and sync on note 12 has the same
    // control. Cue on note 11 shares neither and stays, as does sync on note 13.
    Binding moved;
    moved.kind = ControlKind::note;
    moved.number = 12;
    moved.action = { Action::play, 0, 0 };
    // Works like std::remove: it moves the entries to keep to the front and returns the new end,
    // so erase is needed to shorten the list. The moved binding itself isn't added.
    list.erase (removeSameControlOrAction (list.begin(), list.end(), moved), list.end());
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (list[0].action.type, Action::cue);
    EXPECT_EQ (list[1].number, 13);
}

// The writer's text is JSON another program reads, in CR LF lines, with every
// object's keys in alphabetical order.
TEST (MappingFile, WriterTextIsJsonWithCrLfLinesAndKeysInOrder)
{
    // Reading the text with this program's own parser wouldn't show that other programs accept it.
    // Without Python the test is skipped, not failed.
    if (!testsupport::haveProgram ("python3"))
        GTEST_SKIP() << "needs python3";

    // The quotes in the name check escaping. The bindings cover the different shapes an action
    // takes in JSON: with a slot, with beats, with a name in place of a number, with one number
    // and no deck, and with no parameters at all. The control kinds and encodings all appear too.
    Mapping m;
    m.name = "Desk \"A\"";
    m.multi = true;
    m.bindings = {
        make (ControlKind::note, 3, 36, { Action::hotCue, 1, 2 }),
        make (ControlKind::cc, 0, 7, { Action::loop, 0, 8 }),
        make (ControlKind::pitchBend, 15, 0, { Action::stem, 1, 9 }, Encoding::absolute, true),
        make (ControlKind::cc, 1, 33, { Action::jog, 1, 0 }, Encoding::relativeOffset64),
        make (ControlKind::note, 0, 1, { Action::effect, 2, 3 }),
        make (ControlKind::note, 0, 2, { Action::samplerPad, 0, 15 }),
        make (ControlKind::note, 0, 3, { Action::micOn, 0, 1 }),
        make (ControlKind::cc, 0, 4, { Action::browse, 0, 0 }, Encoding::relativeTwosComplement),
    };
    const auto json = mappingToJson (m);
    EXPECT_TRUE (json.contains ("\r\n"));
    // With the CR LF pairs taken out, a CR or LF that is left must have stood alone.
    EXPECT_FALSE (json.replace ("\r\n", "").containsAnyOf ("\r\n")) << "every line ends in CR LF";

    testsupport::TempFolder folder;
    const auto file = folder.file ("m.json");
    // No byte-order mark is written, because Python's JSON reader refuses one in text opened as
    // plain UTF-8. The null pointer keeps the line endings as the writer made them.
    ASSERT_TRUE (file.replaceWithText (json, false, false, nullptr));
    juce::String out;
    // Python keeps the keys in the order it read them and prints them without spaces, so the
    // comparison below checks their order as well as their values, but not the layout.
    ASSERT_TRUE (testsupport::runProgram ({ "python3", "-c",
                                            "import json, sys\n"
                                            "print(json.dumps(json.load(open(sys.argv[1], encoding='utf-8')), separators=(',', ':')))",
                                            file.getFullPathName() },
                                          &out));
    // Trimmed because print adds a line end. Stem and effect are written by name: parameter 9
    // comes out as "piano", the name the reader turns into 5, and effect 3 as "selected". Actions
    // without a deck, such as samplerPad, micOn and browse, get no deck key even though the struct
    // has that field.
    EXPECT_EQ (out.trim(),
               "{\"bindings\":["
               "{\"action\":{\"hotCue\":{\"deck\":1,\"slot\":2}},\"control\":{\"channel\":3,\"kind\":\"note\",\"number\":36},"
               "\"encoding\":\"absolute\",\"invert\":false},"
               "{\"action\":{\"loop\":{\"beats\":8,\"deck\":0}},\"control\":{\"channel\":0,\"kind\":\"cc\",\"number\":7},"
               "\"encoding\":\"absolute\",\"invert\":false},"
               "{\"action\":{\"stem\":{\"_1\":\"piano\",\"deck\":1}},\"control\":{\"channel\":15,\"kind\":\"pitchBend\",\"number\":0},"
               "\"encoding\":\"absolute\",\"invert\":true},"
               "{\"action\":{\"jog\":{\"deck\":1}},\"control\":{\"channel\":1,\"kind\":\"cc\",\"number\":33},"
               "\"encoding\":\"relativeOffset64\",\"invert\":false},"
               "{\"action\":{\"effect\":{\"_1\":\"selected\",\"deck\":2}},\"control\":{\"channel\":0,\"kind\":\"note\",\"number\":1},"
               "\"encoding\":\"absolute\",\"invert\":false},"
               "{\"action\":{\"samplerPad\":{\"_0\":15}},\"control\":{\"channel\":0,\"kind\":\"note\",\"number\":2},"
               "\"encoding\":\"absolute\",\"invert\":false},"
               "{\"action\":{\"micOn\":{\"mic\":1}},\"control\":{\"channel\":0,\"kind\":\"note\",\"number\":3},"
               "\"encoding\":\"absolute\",\"invert\":false},"
               "{\"action\":{\"browse\":{}},\"control\":{\"channel\":0,\"kind\":\"cc\",\"number\":4},"
               "\"encoding\":\"relativeTwosComplement\",\"invert\":false}"
               "],\"name\":\"Desk \\\"A\\\"\",\"multi\":true}");

    m.multi = false;
    EXPECT_FALSE (mappingToJson (m).contains ("multi")) << "multi is written only when true";
    // An empty mapping still writes its list, since the reader refuses a text that has none.
    EXPECT_TRUE (mappingToJson (Mapping()).contains ("\"bindings\": []"));
}

TEST (MappingFile, EveryBuiltInIsWrittenAndReadBackUnchanged)
{
    // Goes through the whole table, so a new built-in is covered without changes here. Reading
    // applies the one-binding rule, so an entry without multi that used a control or an action
    // twice would lose a binding and fail.
    for (const auto& entry : builtInMappings())
    {
        const auto back = parseMapping (mappingToJson (entry.mapping));
        ASSERT_TRUE (back.has_value()) << entry.name;
        EXPECT_TRUE (*back == entry.mapping) << entry.name;
    }
}

//==============================================================================
TEST (Translate, ControlMovementsBecomeCommandsByKindEncodingAndDirection)
{
    struct Case
    {
        const char* what;
        Binding binding;
        ControlEvent event;
        // Tells "no command at all" from a command whose value is 0, as a press or a release has.
        std::optional<Command::Type> type; // nothing: no command
        double value;
    };
    const auto cc = ControlKind::cc;
    const auto bend = ControlKind::pitchBend;
    const auto note = ControlKind::note;
    // One action from each class: pitch is absolute, jog is relative and play is a button. The
    // class decides the type of command, whatever control it is bound to.
    const Action pitch{ Action::pitch, 1, 0 }, jog{ Action::jog, 0, 0 }, play{ Action::play, 0, 0 };
    // The two relative encodings read the same number differently. Offset-64 subtracts 64, so 65
    // is +1 and 63 is -1. Two's complement takes 64 and above as the value minus 128, so 127 is -1
    // and 64 is -64.
    const auto off64 = Encoding::relativeOffset64, twos = Encoding::relativeTwosComplement, plain = Encoding::absolute;
    // Absolute actions get 0 to 1, scaled by 127 for CC and by 16383 for bend; a note gives 1 or 0
    // whatever its velocity. Invert turns this round, so a note off gives 1. Relative actions get
    // signed steps, and a step of 0 sends nothing. With the absolute encoding, jog turns the two
    // ends of a control into -8 and +8 steps, and a note gives one step when pressed and none when
    // let go. Buttons press on a value other than 0 and release on 0.
    const std::vector<Case> cases{
        { "pitch on CC at the top", make (cc, 0, 0, pitch), { cc, 0, 0, 127 }, Command::absolute, 1.0 },
        { "pitch on CC at the bottom", make (cc, 0, 0, pitch), { cc, 0, 0, 0 }, Command::absolute, 0.0 },
        { "pitch on CC inverted", make (cc, 0, 0, pitch, plain, true), { cc, 0, 0, 127 }, Command::absolute, 0.0 },
        { "pitch on CC inverted, low", make (cc, 0, 0, pitch, plain, true), { cc, 0, 0, 0 }, Command::absolute, 1.0 },
        { "pitch on bend at the top", make (bend, 2, 0, pitch), { bend, 2, 0, 16383 }, Command::absolute, 1.0 },
        { "pitch on bend in the centre", make (bend, 2, 0, pitch), { bend, 2, 0, 8192 }, Command::absolute, 8192.0 / 16383.0 },
        { "pitch on bend inverted", make (bend, 2, 0, pitch, plain, true), { bend, 2, 0, 16383 }, Command::absolute, 0.0 },
        { "pitch on a note, on", make (note, 0, 5, pitch), { note, 0, 5, 90 }, Command::absolute, 1.0 },
        { "pitch on a note, inverted off", make (note, 0, 5, pitch, plain, true), { note, 0, 5, 0 }, Command::absolute, 1.0 },
        { "jog offset-64, 65", make (cc, 0, 33, jog, off64), { cc, 0, 33, 65 }, Command::relative, 1.0 },
        { "jog offset-64, 63", make (cc, 0, 33, jog, off64), { cc, 0, 33, 63 }, Command::relative, -1.0 },
        { "jog offset-64, 64", make (cc, 0, 33, jog, off64), { cc, 0, 33, 64 }, std::nullopt, 0 },
        { "jog offset-64 inverted, 70", make (cc, 0, 33, jog, off64, true), { cc, 0, 33, 70 }, Command::relative, -6.0 },
        { "jog two's complement, 1", make (cc, 0, 33, jog, twos), { cc, 0, 33, 1 }, Command::relative, 1.0 },
        { "jog two's complement, 127", make (cc, 0, 33, jog, twos), { cc, 0, 33, 127 }, Command::relative, -1.0 },
        { "jog two's complement, 64", make (cc, 0, 33, jog, twos), { cc, 0, 33, 64 }, Command::relative, -64.0 },
        { "jog two's complement, 0", make (cc, 0, 33, jog, twos), { cc, 0, 33, 0 }, std::nullopt, 0 },
        { "jog two's complement inverted, 3", make (cc, 0, 33, jog, twos, true), { cc, 0, 33, 3 }, Command::relative, -3.0 },
        { "jog absolute, 127", make (cc, 0, 33, jog), { cc, 0, 33, 127 }, Command::relative, 8.0 },
        { "jog absolute, 0", make (cc, 0, 33, jog), { cc, 0, 33, 0 }, Command::relative, -8.0 },
        { "jog absolute inverted, 0", make (cc, 0, 33, jog, plain, true), { cc, 0, 33, 0 }, Command::relative, 8.0 },
        { "jog absolute on bend, top", make (bend, 0, 0, jog), { bend, 0, 0, 16383 }, Command::relative, 8.0 },
        { "jog on a note", make (note, 0, 33, jog), { note, 0, 33, 100 }, Command::relative, 1.0 },
        { "jog on a note inverted", make (note, 0, 33, jog, plain, true), { note, 0, 33, 100 }, Command::relative, -1.0 },
        { "jog on a note off", make (note, 0, 33, jog), { note, 0, 33, 0 }, std::nullopt, 0 },
        { "play on CC, 0", make (cc, 0, 11, play), { cc, 0, 11, 0 }, Command::release, 0 },
        { "play on CC, 1", make (cc, 0, 11, play), { cc, 0, 11, 1 }, Command::press, 0 },
        { "play on CC, 127", make (cc, 0, 11, play), { cc, 0, 11, 127 }, Command::press, 0 },
        { "play on a note off", make (note, 0, 11, play), { note, 0, 11, 0 }, Command::release, 0 },
        { "another channel", make (cc, 0, 11, play), { cc, 1, 11, 127 }, std::nullopt, 0 },
        { "another kind", make (cc, 0, 11, play), { note, 0, 11, 127 }, std::nullopt, 0 },
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE (row.what);
        // The list holds just this binding, so a row without a command shows that the binding
        // itself didn't match or gave no movement.
        const auto command = translate ({ row.binding }, row.event);
        // Compares presence on both sides first; after that, a missing command was expected and
        // the row is done, and otherwise both optionals can be read.
        ASSERT_EQ (command.has_value(), row.type.has_value());
        if (!command)
            continue;
        EXPECT_EQ (command->type, *row.type);
        // The values come from divisions such as 8192 / 16383, so they are compared with a small
        // tolerance.
        EXPECT_NEAR (command->value, row.value, 1e-9);
        // Deck and parameter must come through unchanged, since the receiver has only the command
        // to tell it which deck to act on.
        EXPECT_EQ (command->action, row.binding.action);
    }
}

TEST (ControlTexts, ControlsAndEventsAreDescribedForTheSettingsPages)
{
    // The middle dot is written as its two UTF-8 bytes and decoded explicitly, so the text doesn't
    // depend on the encoding of the source file.
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ch ");
    // Channels are stored from 0 and shown from 1, so 0 reads "ch 1" and 15 reads "ch 16". Notes
    // show only on or off, with 0 as off, while the velocity of 100 isn't shown. CC and bend show
    // their value.
    EXPECT_EQ (describeEvent ({ ControlKind::note, 0, 36, 100 }), "Note 36" + dot + "1 on");
    EXPECT_EQ (describeEvent ({ ControlKind::note, 9, 36, 0 }), "Note 36" + dot + "10 off");
    EXPECT_EQ (describeEvent ({ ControlKind::cc, 1, 7, 64 }), "CC 7" + dot + "2 = 64");
    EXPECT_EQ (describeEvent ({ ControlKind::pitchBend, 15, 0, 8192 }), "Pitch bend" + dot + "16 = 8192");
    // A kind outside the enum gives an empty text, as unknown action kinds do for their names and
    // labels.
    EXPECT_EQ (describeControl ((ControlKind) 7, 0, 0), "");
}
