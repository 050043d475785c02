// Names and ids that start with "~", which JUCE reads as a home folder's
// path however they are joined to a folder: none of them leads out of the
// data folder or the folder an export writes into.

#include "interop/FileNames.h"
#include "library/DataFolder.h"
#include "sampler/studio/SamplerStudio.h"
#include "stems/StemFolders.h"
#include "stems/StemsFixture.h"
#include "support/StemServiceProbe.h"

using namespace stemstest;

TEST (HomeFolderNames, IdsStartingWithATildeNameNoFile)
{
    testsupport::ScopedDataFolder data;
    const struct
    {
        const char* id;
        bool safe;
    } cases[] { { "~", false }, { "~root", false }, { "~/x", false }, { "~x.flac", false }, { "~~", false },
                { "a~b", true }, { "song~", true }, { "3f2a-~", true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        EXPECT_EQ (tunelark::isSafeFileNameComponent (c.id), c.safe);
        for (const auto& file : { tunelark::stemFolderFor (c.id), tunelark::waveformFile (c.id), tunelark::stemWorkFolderFor (c.id),
                                  tunelark::stemAsideFolderFor (c.id) })
        {
            if (c.safe)
                EXPECT_TRUE (file.isAChildOf (tunelark::appDataFolder())) << file.getFullPathName();
            else
                EXPECT_EQ (file, juce::File());
        }
    }
}

TEST (HomeFolderNames, ExportNamesStayInTheirFolder)
{
    testsupport::TempFolder temp;
    const auto folder = temp.folder();
    for (const juce::String text : { "~", "~root", "~/music", " ~ ~x", ".~x", "~." })
    {
        SCOPED_TRACE (text.toStdString());
        const juce::String names[] { tunelark::Interop::playerFileName (text, 64), tunelark::Interop::samplerFileName (text, 64),
                                     tunelark::legalFileName (text) + ".wav", tunelark::sampler::sanitiseFileName (text) + ".json" };
        for (const auto& name : names)
        {
            EXPECT_FALSE (name.startsWithChar ('~')) << name;
            EXPECT_EQ (folder.getChildFile (name).getParentDirectory(), folder) << name;
        }
    }
    EXPECT_EQ (tunelark::legalFileName ("~~Mix: one"), "Mix one");
    EXPECT_EQ (tunelark::Interop::playerFileName ("~ Night", 64), "Night");
}

// The swap into place moves only folders directly inside Stems: a final
// folder anywhere else is refused before anything moves.
TEST_F (StemsTest, SwapMovesNoFolderOutsideStems)
{
    start();
    testsupport::TempFolder elsewhere;
    const auto outside = elsewhere.file ("kept");
    ASSERT_TRUE (outside.createDirectory());
    ASSERT_TRUE (outside.getChildFile ("vocals.flac").replaceWithText ("mine"));
    const auto work = tunelark::stemWorkFolderFor ("T");
    ASSERT_TRUE (work.createDirectory());
    ASSERT_TRUE (work.getChildFile ("vocals.flac").replaceWithText ("new"));

    EXPECT_ANY_THROW (StemServiceProbe::swapIntoPlace (*service, "T", work, outside));
    EXPECT_EQ (outside.getChildFile ("vocals.flac").loadFileAsString(), "mine");
    EXPECT_EQ (work.getChildFile ("vocals.flac").loadFileAsString(), "new");
    EXPECT_FALSE (tunelark::stemAsideFolderFor ("T").exists());

    // The same swap with the track's own folder goes ahead.
    StemServiceProbe::swapIntoPlace (*service, "T", work, tunelark::stemFolderFor ("T"));
    EXPECT_EQ (tunelark::stemFolderFor ("T").getChildFile ("vocals.flac").loadFileAsString(), "new");
}
