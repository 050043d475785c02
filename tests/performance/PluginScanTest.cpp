// The plug-in scan over copies of the tests' VST3 plug-in: each unknown file
// is loaded in a child process, so copies that crash or hang while they are
// made are blacklisted and this program carries on; the list file, the
// effect list's filter and order, and a host that goes mid-scan.

#include "performance/PluginRig.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

using namespace pluginrig;
using testsupport::ScopedEnv;
using testsupport::TempFolder;

namespace
{
juce::PluginDescription desc (const char* format, const char* manufacturer, const char* name, const char* category, bool instrument,
                              int inputs)
{
    juce::PluginDescription d;
    d.pluginFormatName = format;
    d.manufacturerName = manufacturer;
    d.name = name;
    d.category = category;
    d.isInstrument = instrument;
    d.numInputChannels = inputs;
    d.fileOrIdentifier = juce::String (format) + "/" + manufacturer + "/" + name;
    return d;
}
} // namespace

TEST (PluginScan, CrashingAndHangingCopiesAreBlacklistedAndTheListFileIsTheKnownList)
{
    TempFolder home, plugins, other;
    const ScopedEnv homeEnv ("HOME", home.folder().getFullPathName());
    for (const auto* name : { "LarkGain", "LarkEditor", "LarkMonoOut", "LarkCrash", "LarkHang" })
        copyPlugin (plugins.folder(), name);
    // A bundle that holds no plug-in at all.
    other.folder().getChildFile ("Empty.vst3").getChildFile ("Contents").createDirectory();
    const auto path = plugins.folder().getFullPathName() + ";" + plugins.folder().getFullPathName() + ";/no/such/folder;relative;" +
                      other.folder().getFullPathName();
    const ScopedEnv pathEnv ("TUNELARK_PLUGIN_PATH", path);

    DeckEngine engine (DeckEngine::AudioDevice::none);
    HostRig rig (engine);
    auto& host = *rig.host;
    host.scanTimeLimitMs = 4000;
    int finished = 0;
    host.onScanFinished = [&] { ++finished; };

    host.startScan();
    auto* thread = host.scanThread.get();
    ASSERT_NE (thread, nullptr);
    host.startScan();
    EXPECT_EQ (host.scanThread.get(), thread) << "a second scan started";
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return host.scanComplete; }, 120000));
    EXPECT_EQ (finished, 1);
    EXPECT_FALSE (host.isScanning());
    EXPECT_GT (host.lastScanSeconds, 0.0);

    juce::StringArray names;
    for (const auto& d : host.knownPlugins.getTypes())
    {
        names.add (juce::File (d.fileOrIdentifier).getFileNameWithoutExtension());
        EXPECT_EQ (d.pluginFormatName, "VST3");
        EXPECT_TRUE (d.category.contains ("Fx"));
    }
    names.sort (true);
    EXPECT_EQ (names, juce::StringArray ({ "LarkEditor", "LarkGain", "LarkMonoOut" }));
    juce::StringArray blacklisted;
    for (const auto& f : host.knownPlugins.getBlacklistedFiles())
        blacklisted.add (juce::File (f).getFileNameWithoutExtension());
    blacklisted.sort (true);
    EXPECT_EQ (blacklisted, juce::StringArray ({ "LarkCrash", "LarkHang" }));
    EXPECT_EQ (host.effectPlugins().size(), 3u);

    // Exactly the framework's list written out.
    const auto file = rig.data.file ("Plugins.xml");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.loadFileAsString(), host.knownPlugins.createXml()->toString());

    // A rescan loads nothing new and keeps the list; the flag stays.
    host.startScan();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return !host.isScanning(); }, 60000));
    EXPECT_TRUE (host.scanComplete);
    EXPECT_EQ (host.knownPlugins.getNumTypes(), 3);

    // A new host reads the list back.
    HostRig again (engine);
    again.host = nullptr;
    file.copyFileTo (again.data.file ("Plugins.xml"));
    again.host = std::make_unique<PluginHost> (engine, *again.settings, again.data.folder());
    EXPECT_EQ (again.host->knownPlugins.getNumTypes(), 3);
    EXPECT_EQ (again.host->knownPlugins.getBlacklistedFiles().size(), 2);
}

TEST (PluginScan, AHostDestroyedMidScanStopsAtOnceAndWritesNothing)
{
    TempFolder home, plugins;
    const ScopedEnv homeEnv ("HOME", home.folder().getFullPathName());
    copyPlugin (plugins.folder(), "LarkHang");
    const ScopedEnv pathEnv ("TUNELARK_PLUGIN_PATH", plugins.folder().getFullPathName());

    DeckEngine engine (DeckEngine::AudioDevice::none);
    HostRig rig (engine);
    bool finished = false;
    rig.host->onScanFinished = [&] { finished = true; };
    rig.host->scanTimeLimitMs = 60000;
    rig.host->startScan();
    juce::Thread::sleep (1500); // the child is inside the hanging plug-in by now
    const auto t0 = juce::Time::getMillisecondCounter();
    rig.host.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - t0, 4000u);
    testsupport::pumpFor (200);
    EXPECT_FALSE (finished);
    EXPECT_FALSE (rig.data.file ("Plugins.xml").exists());
}

// A plug-in deleted from disk leaves the list at the next scan (and with it
// the slot menu and Plugins.xml); the others stay.
TEST (PluginScan, ARescanDropsAPluginDeletedFromDisk)
{
    TempFolder home, plugins;
    const ScopedEnv homeEnv ("HOME", home.folder().getFullPathName());
    copyPlugin (plugins.folder(), "LarkGain");
    const auto doomed = copyPlugin (plugins.folder(), "LarkMonoOut");
    const ScopedEnv pathEnv ("TUNELARK_PLUGIN_PATH", plugins.folder().getFullPathName());

    DeckEngine engine (DeckEngine::AudioDevice::none);
    HostRig rig (engine);
    const auto names = [&]
    {
        juce::StringArray found;
        for (const auto& d : rig.host->knownPlugins.getTypes())
            found.add (juce::File (d.fileOrIdentifier).getFileNameWithoutExtension());
        found.sort (true);
        return found;
    };
    const auto scan = [&]
    {
        rig.host->scanComplete = false;
        rig.host->startScan();
        return testsupport::pumpUntil ([&] { return rig.host->scanComplete; }, 120000);
    };
    ASSERT_TRUE (scan());
    ASSERT_EQ (names(), juce::StringArray ({ "LarkGain", "LarkMonoOut" }));

    ASSERT_TRUE (doomed.deleteRecursively());
    ASSERT_TRUE (scan());
    EXPECT_EQ (names(), juce::StringArray ({ "LarkGain" }));
    EXPECT_FALSE (rig.data.file ("Plugins.xml").loadFileAsString().contains ("LarkMonoOut"));
}

TEST (PluginScan, ADamagedListIsSetAsideAndNotRead)
{
    const char* texts[] = {
        "<?xml version=\"1.0\"?><KNOWNPLUGINS><PLUGIN name=\"x\" format=\"VST3\"",
        "<KNOWNPLUGINS><PLUGIN></KNOWNPLUGINS>",
        "<!DOCTYPE KNOWNPLUGINS [<!ENTITY e SYSTEM \"/etc/passwd\">]><KNOWNPLUGINS>&e;</KNOWNPLUGINS>",
        "<OTHER/>",
    };
    for (const auto* text : texts)
    {
        DeckEngine engine (DeckEngine::AudioDevice::none);
        HostRig rig (engine);
        rig.host = nullptr;
        rig.data.file ("Plugins.xml").replaceWithText (text);
        rig.host = std::make_unique<PluginHost> (engine, *rig.settings, rig.data.folder());
        EXPECT_EQ (rig.host->knownPlugins.getNumTypes(), 0) << text;
        EXPECT_FALSE (rig.data.file ("Plugins.xml").exists()) << text;
        EXPECT_EQ (rig.data.folder().findChildFiles (juce::File::findFiles, false, "Plugins (damaged *).xml").size(), 1) << text;
        EXPECT_TRUE (rig.host->lastError.contains ("set aside")) << rig.host->lastError;
    }
}

TEST (PluginScan, EffectPluginsAreFilteredByFormatAndSortedByMakerNameAndFormat)
{
    juce::Array<juce::PluginDescription> all;
    all.add (desc ("VST3", "Beta", "Synth", "Instrument", true, 0));
    all.add (desc ("VST3", "Beta", "Keys", "Instrument|Synth", false, 2)); // no Fx
    all.add (desc ("VST3", "Beta", "Verb", "Fx|Reverb", false, 2));
    all.add (desc ("VST3", "acme", "Wide", "Fx", false, 2));
    all.add (desc ("VST3", "Beta", "Empty", "", false, 2)); // empty category
    all.add (desc ("LV2", "Beta", "Verb", "", false, 2));   // another format with an input
    all.add (desc ("LV2", "Beta", "Gen", "", false, 0));    // no input
    all.add (desc ("LV2", "Gamma", "Organ", "", true, 2));  // instrument
    all.add (desc ("AudioUnit", "", "Delay", "Effect", false, 0));
    all.add (desc ("AudioUnit", "", "Sampler", "Synth", false, 2));
    all.add (desc ("VST3", "Beta", "fx lower", "fx", false, 2)); // "Fx" is case-sensitive

    juce::StringArray got;
    for (const auto& d : PluginHost::effectPluginsOf (all))
        got.add (d.manufacturerName + "/" + d.name + "/" + d.pluginFormatName);
    EXPECT_EQ (got, juce::StringArray ({ "/Delay/AudioUnit", "acme/Wide/VST3", "Beta/Verb/LV2", "Beta/Verb/VST3" }));
}

TEST (PluginScan, AScanStartedWhileARestoredPluginTakesItsStateWaitsAndDoesNotBlacklistIt)
{
    // The restore names the plug-in in the crash file while it loads; the
    // scanner reads that file as crashes, so the first scan waits for it.
    TempFolder home, plugins;
    const ScopedEnv homeEnv ("HOME", home.folder().getFullPathName());
    const auto gain = describe (copyPlugin (plugins.folder(), "LarkGain"));
    const ScopedEnv pathEnv ("TUNELARK_PLUGIN_PATH", plugins.folder().getFullPathName());

    DeckEngine engine (DeckEngine::AudioDevice::none);
    HostRig rig (engine);
    rig.host->knownPlugins.addType (gain);
    rig.host->load (gain, 1);
    ASSERT_TRUE (rig.waitLoaded (1));
    const auto entry = rig.settings->getValue ("plugin1");
    ASSERT_TRUE (entry.contains ("<STATE>"));
    rig.host->unload (1);
    rig.settings->setValue ("plugin1", entry);

    rig.host->restoreInserts();
    EXPECT_TRUE (rig.data.file ("PluginScanCrash.txt").loadFileAsString().contains (gain.fileOrIdentifier));
    rig.host->startScan();
    EXPECT_FALSE (rig.host->isScanning());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return rig.host->scanComplete; }, 60000));
    ASSERT_NE (rig.host->inserts[1], nullptr);
    EXPECT_TRUE (rig.host->knownPlugins.getBlacklistedFiles().isEmpty());
    EXPECT_FALSE (rig.data.file ("PluginScanCrash.txt").loadFileAsString().contains (gain.fileOrIdentifier));
}

// A rescan the user asks for says what it found, what it set aside and why,
// or where it looked when there was nothing; the first, automatic scan says nothing.
TEST (PluginScan, ARescanSaysWhatItFoundAndWhatItSetAside)
{
    TempFolder home, plugins;
    const ScopedEnv homeEnv ("HOME", home.folder().getFullPathName());
    const ScopedEnv pathEnv ("TUNELARK_PLUGIN_PATH", plugins.folder().getFullPathName());
    DeckEngine engine (DeckEngine::AudioDevice::none);
    HostRig rig (engine);
    auto& host = *rig.host;
    host.scanTimeLimitMs = 4000;
    const auto rescan = [&]
    {
        host.rescan();
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return !host.isScanning(); }, 120000));
        const auto report = host.scanReport;
        host.scanReport.clear();
        return report;
    };

    host.startScan();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return host.scanComplete; }, 120000));
    EXPECT_EQ (host.scanReport, "");

    auto report = rescan();
    EXPECT_TRUE (report.startsWith ("No plug-ins were found.")) << report;
    EXPECT_TRUE (report.contains (plugins.folder().getFullPathName())) << report;

    const auto gain = describe (copyPlugin (plugins.folder(), "LarkGain"));
    copyPlugin (plugins.folder(), "LarkCrash");
    report = rescan();
    EXPECT_TRUE (report.startsWith ("Found a new plug-in: " + gain.name + ".")) << report;
    EXPECT_TRUE (report.contains ("LarkCrash.vst3: it crashed while it was loaded")) << report;

    report = rescan();
    EXPECT_TRUE (report.startsWith ("No new plug-ins were found; the one already found is still in the menu.")) << report;
    EXPECT_FALSE (report.contains ("LarkCrash")) << "a plug-in set aside before is told again: " << report;
}

// A rescan names each file it found and couldn't use, and why: a library
// that holds text, a bundle with no library for this computer, a library
// that isn't a plug-in. None of them is set aside: a file put right is used
// by the next scan, and one still broken is named again.
TEST (PluginScan, ARescanSaysWhichFilesItFoundAndCouldntUseAndWhy)
{
    TempFolder home, plugins;
    const ScopedEnv homeEnv ("HOME", home.folder().getFullPathName());
    const ScopedEnv pathEnv ("TUNELARK_PLUGIN_PATH", plugins.folder().getFullPathName());
    struct utsname machine;
    ASSERT_EQ (uname (&machine), 0);
    const auto arch = juce::String (machine.machine) + "-linux";
    const auto library = [&] (const juce::String& bundle) {
        return plugins.folder().getChildFile (bundle + ".vst3").getChildFile ("Contents").getChildFile (arch).getChildFile (bundle + ".so");
    };
    ASSERT_TRUE (library ("Broken").getParentDirectory().createDirectory());
    // Longer than the header the loader reads first.
    ASSERT_TRUE (library ("Broken").replaceWithText ("This is not a shared library: a line of text stands where the plug-in's code should be.\n"));
    ASSERT_TRUE (plugins.folder().getChildFile ("Hollow.vst3").getChildFile ("Contents").createDirectory());
    // A real shared library of this computer that is no plug-in.
    const juce::File libc ("/lib/x86_64-linux-gnu/libz.so.1");
    const bool haveOther =
        libc.existsAsFile() && library ("NotAPlugin").getParentDirectory().createDirectory() && libc.copyFileTo (library ("NotAPlugin"));

    DeckEngine engine (DeckEngine::AudioDevice::none);
    HostRig rig (engine);
    auto& host = *rig.host;
    host.scanTimeLimitMs = 4000;
    const auto rescan = [&]
    {
        host.rescan();
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return !host.isScanning(); }, 120000));
        const auto report = host.scanReport;
        host.scanReport.clear();
        return report;
    };
    host.startScan();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return host.scanComplete; }, 120000));

    auto report = rescan();
    EXPECT_TRUE (report.startsWith ("No plug-ins were found.")) << report;
    EXPECT_TRUE (report.contains ("found but couldn't be used")) << report;
    EXPECT_TRUE (report.contains ("Broken.vst3: its library Broken.so couldn't be loaded (")) << report;
    EXPECT_TRUE (report.contains ("ELF")) << "the loader's reason: " << report;
    EXPECT_TRUE (report.contains ("Hollow.vst3: it holds no plug-in for this computer (no Contents/" + arch + "/Hollow.so inside it)"))
        << report;
    if (haveOther)
        EXPECT_TRUE (report.contains ("NotAPlugin.vst3: its library NotAPlugin.so isn't a VST3 plug-in")) << report;
    EXPECT_FALSE (report.contains ("set aside")) << report;
    EXPECT_TRUE (host.knownPlugins.getBlacklistedFiles().isEmpty());

    // Still broken: named again. Put right: used.
    report = rescan();
    EXPECT_TRUE (report.contains ("Broken.vst3: its library Broken.so couldn't be loaded")) << report;
    ASSERT_TRUE (plugins.folder().getChildFile ("Broken.vst3").deleteRecursively());
    const auto gain = describe (copyPlugin (plugins.folder(), "LarkGain"));
    report = rescan();
    EXPECT_TRUE (report.startsWith ("Found a new plug-in: " + gain.name + ".")) << report;
    EXPECT_FALSE (report.contains ("Broken")) << report;
}
