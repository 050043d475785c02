// The program itself under Xvfb exporting a mix from its export sheet, then
// asked to quit as a logout asks (SIGTERM) while the export runs: the export
// stops and nothing of it is left, neither beside the file nor in the
// temporary folder; what was in the folder before stays as it was.

#include "library/Library.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace testsupport;

namespace
{
class ExportSheetQuit : public ::testing::TestWithParam<const char*>
{
};

TEST_P (ExportSheetQuit, LeavesNothingButWhatWasThere)
{
    if (!haveProgram ("Xvfb"))
        GTEST_SKIP() << "needs Xvfb (tools/setup installs it)";
    ScopedDisplay display;
    ASSERT_TRUE (display.isRunning());
    const ScopedDataFolder data;
    TempFolder work;
    // Two analysed tracks of steady tones, long enough for an export under way.
    writeToneLibrary (work.folder(), 2, 600.0);
    const auto music = work.file ("Music");
    ASSERT_TRUE (music.createDirectory());
    ASSERT_TRUE (music.getChildFile ("Friday.wav").replaceWithText ("an older export"));
    const auto target = music.getChildFile (juce::String ("Netlabel Night.") + GetParam());
    ASSERT_TRUE (work.file ("tmp").createDirectory());

    const auto log = work.file ("out.txt"), pidFile = work.file ("pid");
    juce::StringArray command{ "TUNELARK_DATA=" + data.folder().getFullPathName(),
                               "TUNELARK_WINDOW=1440x900",
                               "DBUS_SESSION_BUS_ADDRESS=unix:path=" + work.file ("no-bus").getFullPathName(),
                               "TMPDIR=" + work.file ("tmp").getFullPathName(),
                               "TUNELARK_SCREEN=editor",
                               "TUNELARK_DEMO_MIX=2",
                               "TUNELARK_DEMO_SHOW_EXPORT=" + target.getFullPathName() };
    command.addArray ({ "sh", "-c", "echo $$ > \"$2\"; cd \"$3\" && exec \"$0\" > \"$1\" 2>&1", TUNELARK_BINARY, log.getFullPathName(),
                        pidFile.getFullPathName(), work.folder().getFullPathName() });
    ScopedProcess app;
    ASSERT_TRUE (app.process.start (display.command (command), 0));

    // Quit once the file is being written beside its target (the mix
    // rendered into the temporary folder by then), where the most is left
    // for a cut-off export to leave behind.
    const auto writing = [&]
    {
        for (const auto& f : music.findChildFiles (juce::File::findFiles, false, "Netlabel Night_temp*"))
            if (f.getSize() > 1 << 20)
                return true;
        return false;
    };
    ASSERT_TRUE (pumpUntil ([&] { return writing() || !app.process.isRunning(); }, realTime (120000)))
        << "the export never got to writing its file\n"
        << log.loadFileAsString();
    ASSERT_TRUE (app.process.isRunning()) << log.loadFileAsString();
    EXPECT_TRUE (log.loadFileAsString().contains ("[export] exporting from the sheet to ")) << log.loadFileAsString();

    const auto pid = pidFile.loadFileAsString().trim().getIntValue();
    ASSERT_GT (pid, 0);
    ASSERT_EQ (signalProgram (pid, SIGTERM), 0);
    ASSERT_TRUE (pumpUntil ([&] { return !app.process.isRunning(); }, realTime (30000))) << log.loadFileAsString();
    const auto output = log.loadFileAsString();
    EXPECT_EQ (app.process.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[app] asked to quit by a signal")) << output;

    juce::StringArray left;
    for (const auto& f : music.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        left.add (f.getFileName());
    EXPECT_EQ (left, juce::StringArray ("Friday.wav")) << output;
    EXPECT_EQ (music.getChildFile ("Friday.wav").loadFileAsString(), "an older export");
    EXPECT_TRUE (work.file ("tmp").findChildFiles (juce::File::findFilesAndDirectories, true, "*").isEmpty())
        << "a temporary file of the cut-off export is left\n"
        << output;
}

INSTANTIATE_TEST_SUITE_P (Program, ExportSheetQuit, ::testing::Values ("wav", "m4a"),
                          [] (const ::testing::TestParamInfo<const char*>& info) { return std::string (info.param); });
} // namespace
