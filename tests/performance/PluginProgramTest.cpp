// The program itself with plug-ins: a stored plug-in whose state crashes it
// ends the first start and is skipped (and said so) on the second; the
// plug-in demonstration prints its scan, load and bypass lines.

#include "app/SettingsStore.h"
#include "performance/BuiltinEffects.h"
#include "performance/PluginRig.h"

#include <gtest/gtest.h>

using namespace pluginrig;
using testsupport::ScopedEnv;
using testsupport::TempFolder;

namespace
{
// Reads the whole log afresh on each call, so a wait can poll it while the program still writes.
// The prefix is seven characters long: "[zimo] plug-in bypassed 1" comes back as "plug-in bypassed
// 1", and lines without it are dropped.
juce::StringArray zimoLines (const juce::File& log)
{
    juce::StringArray found;
    for (const auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
        if (line.startsWith ("[zimo] "))
            found.add (line.substring (7));
    return found;
}

bool startProgram (testsupport::ScopedProcess& app, const testsupport::ScopedDisplay& display, const juce::StringArray& env,
                   const juce::File& log)
{
    auto args = env;
    // The NAME=value words stand before the command. Inside sh -c the program's path is $0 and the
    // log's is $1, so neither is parsed as shell text. exec puts the program in the shell's place:
    // the process the tests watch is then the program, not a shell around it.
    args.addArray ({ "TUNELARK_SCREEN=decks", "TUNELARK_WINDOW=1440x900", "sh", "-c", "exec \"$0\" > \"$1\" 2>&1", TUNELARK_BINARY,
                     log.getFullPathName() });
    return app.process.start (display.command (args), 0);
}
} // namespace

TEST (PluginProgram, APluginWhoseStateCrashesItEndsOneStartAndIsSkippedOnTheNext)
{
    if (!testsupport::haveProgram ("Xvfb"))
        GTEST_SKIP() << "needs Xvfb (tools/setup installs it)";
    testsupport::ScopedDisplay display;
    ASSERT_TRUE (display.isRunning());
    // The data folder is shared by the set-up below and both starts. Settings, plug-in list and
    // crash file pass from one to the next through it alone.
    TempFolder data, home, plugins, logs;
    const auto bundle = copyPlugin (plugins.folder(), "LarkGain");

    // The copy as a scan lists it, stored on deck A with its crash switch on.
    {
        // This scope ends the host, the engine and the store before another process opens the same
        // files.
        DeckEngine engine (DeckEngine::AudioDevice::none);
        auto settings = tunelark::makeSettingsStore (data.file ("settings.xml"));
        PluginHost host (engine, *settings, data.folder());
        const auto d = describe (bundle);
        host.knownPlugins.addType (d);
        ASSERT_TRUE (host.knownPlugins.createXml()->writeTo (data.file ("Plugins.xml")));
        host.load (d, 0);
        // The flag clears when a load fails as well as when it succeeds, so the insert is checked
        // next.
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return !host.loading[0]; }, 20000));
        ASSERT_NE (host.inserts[0], nullptr);
        // The switch is found by its name, so the order of the plug-in's parameters doesn't
        // matter. 1.0 is the top of the normalised range.
        for (auto* p : host.inserts[0]->plugin->getParameters())
            if (p->getName (100) == "Crash on reopen")
                p->setValueNotifyingHost (1.0f);
        // The order counts: an entry written before the switch was set would hold a state with the
        // switch off. save() then puts it on disk, where the program reads it.
        host.saveInsertState (0);
        ASSERT_TRUE (settings->save());
    }
    // A new store reads the file itself, so this proves the save. The text is kept for the
    // comparison at the end of the test.
    const auto entry = tunelark::makeSettingsStore (data.file ("settings.xml"))->getValue ("plugin0");
    ASSERT_TRUE (entry.contains ("<STATE>"));

    // Both starts get the same environment, so a difference between them comes from what the first
    // left in the folders.
    const juce::StringArray env{ "TUNELARK_DATA=" + data.folder().getFullPathName(), "HOME=" + home.folder().getFullPathName(),
                                 "TUNELARK_PLUGIN_PATH=" + plugins.folder().getFullPathName(),
                                 "TUNELARK_TEST_PLUGIN_LOG=" + logs.file ("plugin.txt").getFullPathName() };
    {
        testsupport::ScopedProcess first;
        ASSERT_TRUE (startProgram (first, display, env, logs.file ("first.txt")));
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return !first.process.isRunning(); }, 60000)) << "the first start did not end";
        // An early end could have other causes. The plug-in's own line shows that it got as far as
        // its state, and the crash file must name the bundle for the next start to find.
        EXPECT_TRUE (logLines (logs.file ("plugin.txt")).contains ("gain crashing on its state"));
        EXPECT_TRUE (data.file ("PluginScanCrash.txt").loadFileAsString().contains (bundle.getFullPathName()));
    }
    {
        testsupport::ScopedProcess second;
        const auto log = logs.file ("second.txt");
        ASSERT_TRUE (startProgram (second, display, env, log));
        const auto skipped = "plug-in LarkTest on deck A was skipped: it crashed when last opened";
        // The wait also stops when the program ends, so an early exit fails at once and not after
        // a minute. The check after it tells the two outcomes apart.
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return zimoLines (log).contains (skipped) || !second.process.isRunning(); }, 60000))
            << log.loadFileAsString();
        EXPECT_TRUE (zimoLines (log).contains (skipped)) << log.loadFileAsString();
        // The box tells the user too, and the program stays up.
        ASSERT_TRUE (testsupport::pumpUntil (
            [&]
            {
                return zimoLines (log).contains (
                    "plug-in error: LarkTest crashed the program the last time it was opened on deck A, so it was not opened this time.");
            },
            20000))
            << log.loadFileAsString();
        // One more second after the message, to catch a program that reports the skip and then
        // goes down.
        testsupport::pumpFor (1000);
        EXPECT_TRUE (second.process.isRunning());
    }
    EXPECT_EQ (tunelark::makeSettingsStore (data.file ("settings.xml"))->getValue ("plugin0"), entry) << "the entry is kept";
}

TEST (PluginProgram, ThePluginDemonstrationPrintsItsScanLoadAndBypass)
{
    if (!testsupport::haveProgram ("Xvfb"))
        GTEST_SKIP() << "needs Xvfb (tools/setup installs it)";
    testsupport::ScopedDisplay display;
    ASSERT_TRUE (display.isRunning());
    TempFolder data, home, logs;
    const auto log = logs.file ("out.txt");
    testsupport::ScopedProcess app;
    ASSERT_TRUE (startProgram (app, display,
                               { "TUNELARK_DATA=" + data.folder().getFullPathName(), "HOME=" + home.folder().getFullPathName(),
                                 "TUNELARK_DEMO_PLUGIN=Phaser", "TUNELARK_DEMO_PLUGIN_BYPASS=1" },
                               log));
    // The status line is the last output needed, so once it is there the scan, load and bypass
    // lines can be read from one snapshot.
    ASSERT_TRUE (testsupport::pumpUntil (
        [&] { return zimoLines (log).joinIntoString ("\n").contains ("A 'Phaser' bypassed editor") || !app.process.isRunning(); }, 60000))
        << log.loadFileAsString();
    const auto lines = zimoLines (log);
    // -1 stands for a line not seen. The chained comparisons below check presence and order
    // together: a missing load line leaves loaded at -1, which is never greater than scan.
    int scan = -1, loaded = -1, bypassed = -1;
    for (int i = 0; i < lines.size(); ++i)
    {
        if (lines[i].startsWith ("plug-in scan (VST3, Tunelark) done in ") && lines[i].endsWith (" s: 6 effects"))
            scan = i;
        if (lines[i].startsWith ("plug-in loaded Phaser (Tunelark) on deck A, available 6, editor "))
            loaded = i;
        if (lines[i] == "plug-in bypassed 1")
            bypassed = i;
    }
    EXPECT_GE (scan, 0) << lines.joinIntoString ("\n");
    EXPECT_GT (loaded, scan) << lines.joinIntoString ("\n");
    EXPECT_GT (bypassed, loaded);
    // With loaded at -1 this reads JUCE's empty string for an index out of range, so a missing
    // line is reported by the checks above and not by a bad access.
    EXPECT_FALSE (lines[loaded].endsWith ("editor none")) << "the editor opens unless told not to";
    EXPECT_TRUE (lines.joinIntoString ("\n").contains ("| plug-ins A 'Phaser' bypassed editor B '-' |")) << lines.joinIntoString ("\n");
}

TEST (PluginProgram, AVst3PluginsOwnEditorOpensInAWindowNamedAfterTheDeck)
{
    if (!testsupport::haveProgram ("Xvfb") || !testsupport::haveProgram ("xdotool"))
        GTEST_SKIP() << "needs Xvfb and xdotool (tools/setup installs both)";
    testsupport::ScopedDisplay display;
    ASSERT_TRUE (display.isRunning());
    TempFolder data, home, plugins, logs;
    // Only the bundle and its library take the new name. The plug-in still calls itself LarkTest,
    // which is what the demonstration, the log line and the window title use.
    copyPlugin (plugins.folder(), "LarkEditor");
    const auto log = logs.file ("out.txt");
    testsupport::ScopedProcess app;
    ASSERT_TRUE (startProgram (app, display,
                               { "TUNELARK_DATA=" + data.folder().getFullPathName(), "HOME=" + home.folder().getFullPathName(),
                                 "TUNELARK_PLUGIN_PATH=" + plugins.folder().getFullPathName(), "TUNELARK_DEMO_PLUGIN=LarkTest" },
                               log));
    // Seven is the six built-in effects and this copy.
    const auto loaded = "plug-in loaded LarkTest (VST3) on deck A, available 7, editor 360x220";
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return zimoLines (log).contains (loaded) || !app.process.isRunning(); }, 60000))
        << log.loadFileAsString();
    juce::String found;
    // The two escaped bytes are a middle dot in UTF-8. They need CharPointer_UTF8, as a plain char
    // string given to juce::String is taken as ASCII.
    const auto title = juce::String (juce::CharPointer_UTF8 ("Deck A \xc2\xb7 LarkTest"));
    // The search is run again on each poll, since the window may appear later than the log line.
    // Any output is the id of a window that matched.
    EXPECT_TRUE (testsupport::pumpUntil (
        [&] {
            return testsupport::runProgram (display.command ({ "xdotool", "search", "--name", title }), &found) &&
                   found.trim().isNotEmpty();
        },
        10000))
        << "no window named " << title;
}
