#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// The groove's folders and file names as the studio's groove operations use them.
namespace studiofiles
{
juce::File phrasesFolder();

// A file named by text read from a document or made from a user's name:
// only one plain file name, and only inside its folder; else a default File.
juce::File fileIn (const juce::File& folder, const juce::String& name);

// Why a write of about `bytes` into the phrases folder failed, as the end of
// a sentence: the disk is full, or the folder can't be written.
juce::String writeFailureReason (std::int64_t bytes);
} // namespace studiofiles
