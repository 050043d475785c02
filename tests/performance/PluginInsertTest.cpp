// Plug-ins in a deck's insert, on the engine's offline harness with the
// real-time guard on every callback: copies of the tests' VST3 plug-in
// (gain, mono output, mono input, no outputs, a stall in processing) and the
// built-in effects; bypass, removal, failed loads and the stored entry.

#include "engine/EngineHarness.h"
#include "performance/BuiltinEffects.h"
#include "performance/PluginRig.h"

#include <gtest/gtest.h>

#include <thread>

using namespace enginetest;
using namespace pluginrig;
using testsupport::ScopedEnv;

namespace
{
// The real-time guard's verdict on these callbacks is the two tests at the
// end: JUCE's VST3 wrapper allocates on its first callbacks after a load.
class PluginInsert : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::vector<float> left (44100 * 4, 0.4f), right (44100 * 4, 0.2f);
        host.loadAndWait (0, writeTrack (temp.file ("level.wav"), left, right));
        host.deck (0).keyLock = false;
        host.deck (0).play();
        host.run (512);
        host.run (512);
        refLeft = host.out[0][100];
        refRight = host.out[1][100];
        // What the deck's own samples become on the way to the output.
        gainLeft = refLeft / 0.4f;
        gainRight = refRight / 0.2f;
    }

    // The deck as it leaves the insert, read back from the output.
    std::pair<float, float> deckOut()
    {
        host.run (512);
        return { host.out[0][100] / gainLeft, host.out[1][100] / gainRight };
    }

    void loadOnto (const juce::PluginDescription& d, int deck = 0, bool bypass = false, const juce::MemoryBlock* state = nullptr)
    {
        rig.host->load (d, deck, {}, state, bypass);
        ASSERT_TRUE (rig.waitLoaded (deck));
        ASSERT_NE (rig.host->inserts[(size_t) deck], nullptr) << rig.host->lastError;
    }

    testsupport::TempFolder temp;
    OfflineEngine host{ 44100 };
    HostRig rig{ host.engine };
    testsupport::TempFolder plugins;
    const juce::File log = plugins.file ("log.txt");
    const ScopedEnv logEnv{ "TUNELARK_TEST_PLUGIN_LOG", log.getFullPathName() };
    float refLeft = 0, refRight = 0, gainLeft = 1, gainRight = 1;
};
} // namespace

TEST_F (PluginInsert, CopiesOfEveryShapeFeedAndReturnTheDeckAsTheirChannelsSay)
{
    struct Row
    {
        const char* copy;
        float left, right; // the deck after the insert, for a deck of 0.4 and 0.2
    };
    const Row rows[] = {
        { "LarkGain", 0.2f, 0.1f },      // both sides at the default gain of one half
        { "LarkMonoOut", 0.15f, 0.15f }, // half the sum in, that one output on both sides
        { "LarkMonoIn", 0.15f, -0.15f }, // half the sum in; its right is its left inverted
        { "LarkNoOut", 0.4f, 0.2f },     // called, and the deck left as it came in
    };
    for (const auto& row : rows)
    {
        const auto d = describe (copyPlugin (plugins.folder(), row.copy));
        loadOnto (d);
        const auto [l, r] = deckOut();
        EXPECT_FLOAT_EQ (l, row.left) << row.copy;
        EXPECT_FLOAT_EQ (r, row.right) << row.copy;
        EXPECT_TRUE (logLines (log).contains (juce::File (d.fileOrIdentifier).getFileNameWithoutExtension().substring (4).toLowerCase() +
                                              " process"))
            << row.copy;
    }
    rig.host->unload (0);
    const auto [l, r] = deckOut();
    EXPECT_FLOAT_EQ (l, 0.4f);
    EXPECT_FLOAT_EQ (r, 0.2f);
}

// Bypassed, the plug-in goes on running with its output discarded, so an
// edit made in its own editor reaches its processor and the stored entry.
TEST_F (PluginInsert, ABypassedInsertIsBitExactAndKeepsItsEdits)
{
    const auto d = describe (copyPlugin (plugins.folder(), "LarkGain"));
    loadOnto (d, 0, true);
    EXPECT_TRUE (rig.host->bypassed[0]);
    for (int i = 0; i < 4; ++i)
    {
        host.run (512);
        EXPECT_EQ (host.out[0][300], refLeft);
        EXPECT_EQ (host.out[1][300], refRight);
    }
    EXPECT_TRUE (logLines (log).contains ("gain process")) << "a bypassed plug-in isn't processed, so its edits are lost";

    rig.host->toggleBypass (0);
    EXPECT_FLOAT_EQ (deckOut().first, 0.2f); // the very next chunk
    rig.host->toggleBypass (0);
    host.run (512);
    EXPECT_EQ (host.out[0][300], refLeft);
    EXPECT_TRUE (rig.settings->getValue ("plugin0").contains ("bypassed=\"1\""));

    // An edit while bypassed is in the entry stored afterwards.
    for (auto* p : rig.host->inserts[0]->plugin->getParameters())
        if (p->getName (100) == "Gain")
            p->setValueNotifyingHost (0.25f);
    for (int i = 0; i < 4; ++i)
        host.run (512);
    EXPECT_EQ (host.out[0][300], refLeft);
    rig.host->saveInsertState (0);
    const auto entry = juce::parseXML (rig.settings->getValue ("plugin0"));
    ASSERT_NE (entry, nullptr);
    ASSERT_NE (entry->getChildByName ("STATE"), nullptr);
    juce::MemoryBlock state;
    ASSERT_TRUE (state.fromBase64Encoding (entry->getChildByName ("STATE")->getAllSubText()));
    rig.host->unload (0);
    loadOnto (d, 0, false, &state);
    EXPECT_FLOAT_EQ (deckOut().first, 0.4f * 0.25f);
}

TEST_F (PluginInsert, AFailedLoadKeepsTheOldPluginItsEntryAndItsBypass)
{
    const auto d = describe (copyPlugin (plugins.folder(), "LarkGain"));
    loadOnto (d, 0, true);
    const auto entry = rig.settings->getValue ("plugin0");
    auto* before = rig.host->inserts[0].get();

    juce::PluginDescription missing = d;
    missing.name = "Gone";
    missing.fileOrIdentifier = plugins.file ("Gone.vst3").getFullPathName();
    rig.host->load (missing, 0);
    EXPECT_TRUE (rig.host->loading[0]);
    ASSERT_TRUE (rig.waitLoaded (0));
    EXPECT_TRUE (rig.host->lastError.startsWith ("Couldn't open Gone: ")) << rig.host->lastError;
    EXPECT_EQ (rig.host->inserts[0].get(), before);
    EXPECT_TRUE (rig.host->bypassed[0]);
    EXPECT_EQ (rig.settings->getValue ("plugin0"), entry);

    juce::PluginDescription noFormat = d;
    noFormat.pluginFormatName = "LADSPA";
    rig.host->load (noFormat, 0);
    ASSERT_TRUE (rig.waitLoaded (0));
    EXPECT_EQ (rig.host->lastError, "Couldn't open LarkTest: No compatible plug-in format exists for this plug-in");
    EXPECT_EQ (rig.host->inserts[0].get(), before);

    // Removing from an empty deck still removes the entry.
    rig.settings->setValue ("plugin1", "something");
    rig.host->unload (1);
    EXPECT_FALSE (rig.settings->containsKey ("plugin1"));
}

TEST_F (PluginInsert, TheEntryRoundTripsThroughARestoreOnlyForKnownPlugins)
{
    const auto gain = describe (copyPlugin (plugins.folder(), "LarkGain"));
    loadOnto (gain, 0);
    // The gain to 0.25 through its own state, then stored.
    {
        auto* plugin = rig.host->inserts[0]->plugin.get();
        for (auto* p : plugin->getParameters())
            if (p->getName (100) == "Gain")
                p->setValueNotifyingHost (0.25f);
    }
    rig.host->toggleBypass (0);
    auto builtin = builtin::describeEffects()[3];
    loadOnto (builtin, 1);
    const auto entry0 = rig.settings->getValue ("plugin0");
    const auto entry1 = rig.settings->getValue ("plugin1");
    EXPECT_TRUE (entry0.startsWith ("<TUNELARKPLUGIN bypassed=\"1\"><PLUGIN ")) << entry0;
    EXPECT_TRUE (entry0.contains ("<STATE>"));
    EXPECT_FALSE (entry0.contains ("\n"));
    rig.host->unload (0);
    rig.host->unload (1);
    EXPECT_FALSE (rig.settings->containsKey ("plugin0"));

    // The VST3 copy is not in the known list: skipped and kept.
    rig.settings->setValue ("plugin0", entry0);
    rig.settings->setValue ("plugin1", entry1);
    rig.host->restoreInserts();
    ASSERT_TRUE (rig.waitLoaded (1));
    EXPECT_FALSE (rig.host->loading[0]);
    EXPECT_EQ (rig.host->inserts[0], nullptr);
    EXPECT_EQ (rig.settings->getValue ("plugin0"), entry0);
    ASSERT_NE (rig.host->inserts[1], nullptr); // built-ins always
    EXPECT_EQ (rig.host->inserts[1]->getName(), "Resonant filter");

    // Known: restored, bypassed, with its state; a blacklisted one is not.
    rig.host->knownPlugins.addType (gain);
    rig.host->restoreInserts();
    ASSERT_TRUE (rig.waitLoaded (0));
    ASSERT_NE (rig.host->inserts[0], nullptr);
    EXPECT_TRUE (rig.host->bypassed[0]);
    rig.host->toggleBypass (0);
    EXPECT_FLOAT_EQ (deckOut().first, 0.4f * 0.25f);
    EXPECT_FALSE (rig.data.file ("PluginScanCrash.txt").exists()) << "the guard line stays only while it loads";

    rig.host->unload (0);
    rig.settings->setValue ("plugin0", entry0);
    rig.host->knownPlugins.addToBlacklist (gain.fileOrIdentifier);
    rig.host->restoreInserts();
    testsupport::pumpFor (100);
    EXPECT_EQ (rig.host->inserts[0], nullptr);

    // Damaged entries: nothing loaded, nothing thrown, the entry kept.
    for (const auto* text : { "<TUNELARKPLUGIN", "<X><STATE>1.a</STATE></X>", "<X><PLUGIN name=\"x\"/></X>", "plain words" })
    {
        rig.settings->setValue ("plugin0", text);
        rig.host->restoreInserts();
        EXPECT_FALSE (rig.host->loading[0]) << text;
        EXPECT_EQ (rig.settings->getValue ("plugin0"), text);
    }
    // Another root tag and no "bypassed": an active built-in.
    juce::XmlElement other ("SOMETHING");
    other.addChildElement (builtin.createXml().release());
    rig.settings->setValue ("plugin0", other.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
    rig.host->restoreInserts();
    ASSERT_TRUE (rig.waitLoaded (0));
    ASSERT_NE (rig.host->inserts[0], nullptr);
    EXPECT_FALSE (rig.host->bypassed[0]);
}

TEST_F (PluginInsert, RemovingAStalledPluginReturnsAndFreesItOnlyOnceItsCallbackEnds)
{
    const auto stallFile = plugins.file ("stall");
    const ScopedEnv stallEnv ("TUNELARK_TEST_PLUGIN_STALL", stallFile.getFullPathName());
    const auto d = describe (copyPlugin (plugins.folder(), "LarkStall"));
    loadOnto (d);
    const auto destroyed = [&]
    {
        const auto lines = logLines (log);
        return (int) std::count (lines.begin(), lines.end(), juce::String ("stall destroyed"));
    };
    const int before = destroyed(); // describing it made and dropped one

    ASSERT_TRUE (stallFile.create());
    std::atomic<bool> done{ false };
    std::thread audio (
        [&]
        {
            host.run (512); // stays inside the plug-in while the file exists
            done = true;
        });
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return logLines (log).contains ("stall process"); }, 5000));

    const auto t0 = juce::Time::getMillisecondCounter();
    rig.host->unload (0);
    const auto took = juce::Time::getMillisecondCounter() - t0;
    EXPECT_GE (took, 290u);
    EXPECT_LT (took, 2000u);
    EXPECT_EQ (rig.host->inserts[0], nullptr);
    EXPECT_EQ (rig.host->stalledCount(), 1);
    EXPECT_TRUE (rig.host->lastError.contains ("stopped responding")) << rig.host->lastError;
    rig.host->releaseStalled();
    EXPECT_EQ (rig.host->stalledCount(), 1);
    EXPECT_EQ (destroyed(), before);

    stallFile.deleteFile();
    audio.join();
    EXPECT_TRUE (done);
    rig.host->releaseStalled();
    EXPECT_EQ (rig.host->stalledCount(), 0);
    EXPECT_EQ (destroyed(), before + 1);
    host.run (512);
    EXPECT_FLOAT_EQ (host.out[0][100], refLeft);
}

TEST_F (PluginInsert, EachBuiltInEffectRunsInTheInsertWithoutAllocatingOrLocking)
{
    rtguard::reset();
    for (const auto& d : builtin::describeEffects())
    {
        loadOnto (d);
        EXPECT_EQ (rig.host->inserts[0]->getName(), d.name);
        for (int i = 0; i < 8; ++i)
            host.run (512);
        rig.host->toggleBypass (0);
        host.run (512);
        rig.host->toggleBypass (0);
        host.run (333);
    }
    rig.host->unload (0);
    host.run (512);
    const auto c = rtguard::counts();
    EXPECT_EQ (c.allocations, 0) << rtguard::lastCaller();
    EXPECT_EQ (c.frees, 0) << rtguard::lastCaller();
    EXPECT_EQ (c.locks, 0) << rtguard::lastCaller();
}

TEST (PluginInsertGuard, WhatJucesVst3HostingDoesOnTheAudioThread)
{
    // A VST3 plug-in made with JUCE, hosted by JUCE: processing takes locks
    // and allocates on every callback (the plug-in side's callback lock is a
    // mutex; the host side takes a spin lock, which the guard doesn't count).
    // That is the plug-in's and the framework's (a bypassed plug-in still
    // runs); the insert around it adds nothing: after removal, the callbacks
    // are clean.
    rtguard::reset();
    testsupport::TempFolder temp, plugins;
    OfflineEngine host (44100);
    host.loadAndWait (0, writeLevelTrack (temp.file ("level.wav"), 2.0, 0.3f));
    host.deck (0).keyLock = false;
    host.deck (0).play();
    HostRig rig (host.engine);
    const auto d = describe (copyPlugin (plugins.folder(), "LarkGain"));
    rig.host->load (d, 0);
    ASSERT_TRUE (rig.waitLoaded (0));
    for (int i = 0; i < 3; ++i)
        host.run (512);
    rtguard::reset();
    for (int i = 0; i < 10; ++i)
        host.run (512);
    const auto processing = rtguard::counts();
    std::printf ("JUCE's VST3 hosting, 10 callbacks: %d allocations, %d frees, %d locks\n", processing.allocations, processing.frees,
                 processing.locks);
    if (rtguard::countsLocks())
    {
        EXPECT_GT (processing.locks, 0) << "JUCE's VST3 hosting no longer locks: tighten this test";
    }

    rig.host->toggleBypass (0);
    for (int i = 0; i < 10; ++i)
        host.run (512);
    rig.host->unload (0);
    rtguard::reset();
    for (int i = 0; i < 10; ++i)
        host.run (512);
    const auto c = rtguard::counts();
    EXPECT_EQ (c.allocations, 0) << rtguard::lastCaller();
    EXPECT_EQ (c.frees, 0) << rtguard::lastCaller();
    EXPECT_EQ (c.locks, 0) << rtguard::lastCaller();
}
