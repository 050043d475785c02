#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace tunelark::sampler
{
// The one writer and reader behind the sampler's files (kit.json, session
// files, groove.json): multi-line JSON as UTF-8 without a byte-order mark,
// with CR LF line ends.

// The text of a document tree, exactly as it goes into its file.
std::string documentText (const juce::var& tree);

struct DocumentSave
{
    bool ok = false;
    // Empty when it worked; otherwise a sentence for the user, such as
    // "Couldn't save the sampler's kit: the drive is full."
    juce::String message;
};

// Writes the tree through a temporary file beside the target that is synced
// and then renamed over it, so the file is always the old one or the new one
// and no temporary is left behind. `what` names the document in the
// sentence ("the sampler's kit", "the groove").
DocumentSave writeDocument (const juce::File& file, const juce::var& tree, const juce::String& what);

struct DocumentRead
{
    // The parsed object (or array); void when there was none.
    juce::var value;
    // The file was there but couldn't be read, was refused or didn't hold an
    // object: it has been renamed aside (see keptAs).
    bool damaged = false;
    // Where a damaged file now is; empty when it couldn't be moved.
    juce::File keptAs;
    // A sentence for the user when damaged; empty otherwise.
    juce::String message;
};

// Parses document bytes. Refused before the framework sees them: over
// 64 MiB or nesting deeper than 64. One odd value costs only itself: a
// "\u0000" in a string is dropped, a number with over 18 leading digits is
// read as 18 nines, an exponent of 5 or more digits as 9999. Bytes that
// aren't UTF-8 read as Latin-1; a byte-order mark is skipped. False unless
// the text is an object or array.
bool parseDocument (const std::string& bytes, juce::var& result);

// Reads a document file. A missing file gives a void value and no message.
// One that exists but can't be read or parsed, or doesn't hold an object, is
// renamed "<name> (damaged YYYY-MM-DD HH-MM-SS).json" beside itself first,
// so a later save can't write over it. `what` names it in the sentence.
// Documents whose top level must be an object set an array aside too: read
// as an object without keys it would give the defaults the next save keeps.
enum class DocumentTop
{
    objectOrArray,
    objectOnly
};
DocumentRead readDocument (const juce::File& file, const juce::String& what, DocumentTop top = DocumentTop::objectOrArray);

// The reading rules shared by every sampler reader, for one value (an
// element of a list, say): null reads as 0, false or empty text; true and
// false as 1 and 0; text by its leading number; an object or array as 0 and
// as the flag true. A number that isn't finite gives the fallback.
double readNumber (const juce::var& value, double fallback);
// As readNumber, truncated toward zero and held within int.
int readInteger (const juce::var& value, int fallback);
// Text is true when its leading integer isn't 0 or it is "true" or "yes".
bool readFlag (const juce::var& value, bool fallback);

// The same for a key of an object: a missing key (or a value that isn't an
// object) gives the fallback, a null reads as above.
double readNumber (const juce::var& object, const juce::Identifier& key, double fallback);
int readInteger (const juce::var& object, const juce::Identifier& key, int fallback);
bool readFlag (const juce::var& object, const juce::Identifier& key, bool fallback);

// The value as text, with characters beyond U+FFFF joined again from the
// halves the framework's parser leaves.
juce::String readText (const juce::var& value);
// The longest name of a pad, phrase or groove track kept from a file: a
// name that long still shows whole; a longer one costs memory and drawing.
constexpr int maxNameLength = 64;

// Text that may become a file name: empty unless it is one plain file-name
// component.
juce::String readFileName (const juce::var& value);

// Why a write failed, as the end of a sentence: "the drive is full" for errno
// ENOSPC, EFBIG or EDQUOT, and so on.
juce::String writeFailureReason (int error);
} // namespace tunelark::sampler
