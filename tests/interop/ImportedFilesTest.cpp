/*
 * Checks two helpers for data read from other programs' files: one takes the number at the start
 * of a text, the other accepts a path only if it leads to an existing music file. The number test
 * is a plain table, while the path test first builds real files, folders and links in a temporary
 * folder.
 */
#include "interop/ImportedFiles.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tunelark::Interop;

TEST (ImportedFiles, ReadsTheNumberAtTheStart)
{
    const auto inf = std::numeric_limits<double>::infinity();
    // The longest valid number at the start counts, so "7e+" falls back to 7 and "0x10" stops
    // after the 0. The last two rows have exponents too long for any integer type: a zero before
    // them must stay zero, and anything else must become infinite.
    const std::pair<const char*, double> cases[]{
        { "128", 128 },
        { " 127.50 BPM", 127.5 },
        { "-0.25", -0.25 },
        { "+3", 3 },
        { ".5", 0.5 },
        { "5.", 5 },
        { "1e3", 1000 },
        { "2E-2", 0.02 },
        { "7e", 7 },
        { "7e+", 7 },
        { "", 0 },
        { "abc", 0 },
        { "-", 0 },
        { ".", 0 },
        { "nan", 0 },
        { "inf", 0 },
        { "1,5", 1 },
        { "0x10", 0 },
        { "1e999", inf },
        { "-1e999", -inf },
        { "1e-999", 0 },
        { "0e3555555555555555555555555555555555551", 0 },
        { "1e3555555555555555555555555555555555551", inf },
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ (leadingNumber (text), value) << text;
}

TEST (ImportedFiles, OnlyAnExistingMusicFileComesOutOfAPath)
{
    testsupport::TempFolder temp;
    temp.file ("a.wav").replaceWithText ("x");
    temp.file ("notes.txt").replaceWithText ("x");
    temp.file ("folder.wav").createDirectory();
    // Called on the target, with the link to create as the argument. The link has a music file's
    // extension but leads to a text file, so its own name isn't enough.
    temp.file ("notes.txt").createSymbolicLink (temp.file ("link.mp3"), true);
    temp.file ("a.wav").createSymbolicLink (temp.file ("good link.flac"), true);
    const auto root = temp.folder().getFullPathName();

    // The folder "sub" doesn't exist, so ".." must be resolved in the text of the path. A good
    // link keeps its own path and isn't replaced by its target's.
    const std::pair<juce::String, juce::String> cases[]{
        { root + "/a.wav", root + "/a.wav" },
        { root + "//sub/../a.wav", root + "/a.wav" },
        { root + "/./a.wav/", root + "/a.wav" },
        { root + "/good link.flac", root + "/good link.flac" },
        { root + "/notes.txt", "" },
        { root + "/folder.wav", "" },
        { root + "/link.mp3", "" }, // a link to something that is no music file
        { root + "/missing.wav", "" },
        { "a.wav", "" }, // relative to wherever the program runs
        { "C:\\Music\\a.wav", "" },
        { "/", "" },
        { "", "" },
    };
    for (const auto& [path, expected] : cases)
    {
        const auto file = existingAudioFile (path);
        EXPECT_EQ (file.has_value() ? file->getFullPathName() : juce::String(), expected) << path;
    }
}
