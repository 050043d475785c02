// What a run killed midway leaves behind is tidied at the next start: stems
// set aside by a re-split come back, and the program's own temporary files
// older than this run go, while anything younger or not ours stays.

#include "app/AppState.h"
#include "library/DataFolder.h"
#include "library/Library.h"
#include "stems/StemFolders.h"
#include "stems/StemsFixture.h"
#include "support/StemFiles.h"

#include <ctime>
#include <sys/time.h>
#include <unistd.h>

using namespace stemstest;

namespace
{
// A file with this text, last written `minutesAgo` before now.
juce::File leftover (const juce::File& file, int minutesAgo)
{
    EXPECT_TRUE (file.replaceWithText ("left"));
    EXPECT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (minutesAgo)));
    return file;
}

struct LeftoverCase
{
    const char* name;
    int minutesAgo;
    bool removed;
};
} // namespace

TEST_F (StemsTest, SetAsideStemsWithoutAStemFolderAreMovedBack)
{
    // "T" lost its folder between the two moves; "U" has new stems and an old set left aside.
    ASSERT_TRUE (testsupport::writeStemFlacs ("T", 4, 1000, [] (tunelark::StemKind, int n) { return testsupport::toneAt (0.1f, n); }));
    ASSERT_TRUE (tunelark::stemFolderFor ("T").moveFileTo (tunelark::stemAsideFolderFor ("T")));
    ASSERT_TRUE (testsupport::writeStemFlacs ("U", 4, 1000, [] (tunelark::StemKind, int n) { return testsupport::toneAt (0.1f, n); }));
    ASSERT_TRUE (tunelark::stemAsideFolderFor ("U").getChildFile ("vocals.flac").create().wasOk());
    add ("T", StemStatus::ready);
    add ("U", StemStatus::ready);

    start();
    EXPECT_FALSE (tunelark::stemAsideFolderFor ("T").exists());
    EXPECT_EQ (tunelark::availableStemKinds ("T").size(), 4u);
    EXPECT_EQ (track ("T").stemStatus, StemStatus::ready);
    EXPECT_TRUE (tunelark::stemAsideFolderFor ("U").exists()); // its track's folder is there: not moved
    EXPECT_EQ (tunelark::availableStemKinds ("U").size(), 4u);
}

// A copy no save holds is what a crash left, however young (a start within
// seconds of the crash); one a save holds is another instance's, being written.
TEST (CrashLeftovers, TheLibrarysTemporaryCopiesThatNoSaveHoldsGo)
{
    testsupport::ScopedDataFolder data;
    const LeftoverCase cases[] {
        { "library_temp1a2b3c4d.json", 60, true },
        { ".library_tempffffffff.json", 600, true },
        { "library_temp5.json", 0, true },       // written now by a run that crashed a moment ago
        { "library_tempo.json", 60, false },     // not a number of a temporary file
        { "my library_temp12.json", 60, false }, // another file's name
        { "library_temp12.json.bak", 60, false },
    };
    const auto folder = tunelark::appDataFolder();
    for (const auto& c : cases)
        leftover (folder.getChildFile (c.name), c.minutesAgo);
    // Another instance's save in progress.
    const auto beingWritten = folder.getChildFile ("library_temp6.json");
    const auto held = tunelark::holdTemporaryFile (beingWritten);
    ASSERT_GE (held, 0);
    {
        AppState state;
        for (const auto& c : cases)
            EXPECT_EQ (folder.getChildFile (c.name).existsAsFile(), !c.removed) << c.name;
        EXPECT_TRUE (beingWritten.existsAsFile());
    }
    ::close (held);
}

TEST (CrashLeftovers, ExportsFirstRemoveTheirCutOffTemporaryFiles)
{
    testsupport::TempFolder drive;
    const LeftoverCase hidden[] {
        { ".01 Night Drive_temp3fa2.wav", 60, true },
        { ".Track_temp9.aiff", 60, true },
        { ".01 Night Drive_temp77.wav", 0, false }, // younger than this run
        { "01 Night Drive_temp3fa2.wav", 60, false }, // not hidden: a name a user may have chosen
        { ".notes.txt", 60, false },
        { ".x_tempzz.wav", 60, false },
    };
    for (const auto& c : hidden)
        leftover (drive.file (c.name), c.minutesAgo);
    // A user's files named on another system in its own encoding stay.
    const char* const foreign[]{ "\xe0 la plage.wav", ".\xe9t\xe9_temp3fa2.wav" };
    for (const auto* name : foreign)
    {
        ASSERT_TRUE (drive.writeBytesNamed (name, "x"));
        const timeval hourAgo[2]{ { ::time (nullptr) - 3600, 0 }, { ::time (nullptr) - 3600, 0 } };
        ASSERT_EQ (::utimes (drive.bytesPath (name).c_str(), hourAgo), 0);
    }
    EXPECT_EQ (tunelark::removeStaleHiddenTemporaryFiles (drive.folder()), 2);
    for (const auto& c : hidden)
        EXPECT_EQ (drive.file (c.name).existsAsFile(), !c.removed) << c.name;
    for (const auto* name : foreign)
        EXPECT_EQ (::access (drive.bytesPath (name).c_str(), F_OK), 0) << name;

    // A mix export's copy beside its file, by the file's own name.
    const auto out = drive.file ("My mix.wav");
    const LeftoverCase beside[] {
        { "My mix_temp12ab.wav", 60, true },
        { "My mix_temp12ab.flac", 60, false },
        { "Other mix_temp12ab.wav", 60, false },
    };
    for (const auto& c : beside)
        leftover (drive.file (c.name), c.minutesAgo);
    EXPECT_EQ (tunelark::removeStaleTemporaryFiles (out), 1);
    for (const auto& c : beside)
        EXPECT_EQ (drive.file (c.name).existsAsFile(), !c.removed) << c.name;
}
