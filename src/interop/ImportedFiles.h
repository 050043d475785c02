#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

// Helpers for reading what other programs wrote: their texts, and the paths in
// them. A path read from a playlist, a crate or a library file is outside
// input; it only ever becomes a track through existingAudioFile, so it can
// name nothing but a music file that is really there.
namespace tunelark::Interop
{
// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool isValidUtf8 (const char* data, size_t size);

// The bytes as UTF-8 with every byte that is not part of a well-formed
// sequence replaced by U+FFFD; zero bytes too when replaceZeros is set.
std::string repairedUtf8 (const char* data, size_t size, bool replaceZeros);

// The bytes as text, repaired as above with zero bytes replaced too: for what
// a server or proxy answers, which may be in any encoding or none.
juce::String repairedText (const void* data, size_t size);

// JSON text copied into `out` with what the framework's recursive parser or
// its integer reading can't take tamed, so that one odd value costs that
// value, not the whole document: a "\u0000" in a string is dropped (the
// parser ends the text there and refuses it), a number with more leading
// digits than an int64 holds is held at the largest it may have, and an
// exponent likewise. False for nesting deeper than maxNesting, or a minus
// without a digit after it (the parser reads past it as a digit).
// With keepNulEscapes, "\u0000" stays for the caller's parser to decide on.
bool tameJson (const char* text, size_t size, std::string& out, int maxNesting, bool keepNulEscapes = false);

// Every byte read as the Latin-1 character of the same value.
juce::String latin1Text (const char* data, size_t size);

// The bytes as text: UTF-8 when they are valid UTF-8, otherwise every byte
// read as the Latin-1 character of the same value. A zero byte ends the text.
juce::String textFromBytes (const char* data, size_t size);

// The decimal number at the start of the text after white space (an optional
// sign, digits with an optional fraction and exponent, "." as the point); 0
// when it doesn't begin with one, and infinite when it is too large for a
// double. JUCE's own reading overflows on long exponents.
double leadingNumber (const juce::String& text);

// The decimal integer at the start of the text after white space, with an
// optional sign; 0 when it doesn't begin with one. Held within int.
int leadingInteger (const juce::String& text);

// An absolute path of this computer in its plain form: separators doubled,
// "." and ".." resolved by the text alone (".." stops at the root), no
// trailing slash. Empty for a text that is not an absolute path here.
juce::String normalisedAbsolutePath (const juce::String& path);

// The file a path names when it is an absolute path to an existing regular
// file (links followed) with a music file extension the library accepts;
// nothing otherwise. The file is the path's plain form, not the link target.
std::optional<juce::File> existingAudioFile (const juce::String& path);

// True for an existing regular file (links followed): not a folder, a device or a pipe.
bool isRegularFile (const juce::File& file);

// The top of the file system that holds this folder: the folder itself or the
// nearest of its parents below which a different file system is mounted;
// "/" when that can't be told.
juce::File fileSystemRootOf (const juce::File& folder);
} // namespace tunelark::Interop
