// Plug-in editor windows on a private display: the generic editor for a
// built-in effect under "Deck B · <name>", one window per deck, and the entry
// written when a window closes or is replaced. (A VST3 plug-in's own editor
// is checked in the program itself, which has its display from the start.)

#include "performance/BuiltinEffects.h"
#include "performance/PluginRig.h"

#include "app/Env.h"

#include <gtest/gtest.h>

using namespace pluginrig;
using testsupport::ScopedEnv;

namespace
{
void snapshot (juce::Component& c, const char* name)
{
    if (const auto folder = tunelark::getEnv ("TUNELARK_SNAPSHOTS"); folder.isNotEmpty())
    {
        const auto image = c.createComponentSnapshot (c.getLocalBounds());
        juce::FileOutputStream out (juce::File (folder).getChildFile (name));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}
} // namespace

TEST (PluginEditor, OwnAndGenericEditorsInTitledWindowsThatWriteTheEntryOnClosing)
{
    juce::String noDisplay;
    if (testsupport::processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    DeckEngine engine (DeckEngine::AudioDevice::none);
    HostRig rig (engine);
    auto& host = *rig.host;

    host.load (builtin::describeEffects()[5], 0);
    ASSERT_TRUE (rig.waitLoaded (0));
    host.openEditor (0);
    auto* first = host.editorWindows[0].get();
    ASSERT_NE (first, nullptr);
    host.openEditor (0);
    EXPECT_EQ (host.editorWindows[0].get(), first) << "a second window";

    host.load (builtin::describeEffects()[0], 1);
    ASSERT_TRUE (rig.waitLoaded (1));
    host.openEditor (1);
    auto* generic = host.editorWindows[1].get();
    ASSERT_NE (generic, nullptr);
    EXPECT_EQ (generic->getName(), juce::String (juce::CharPointer_UTF8 ("Deck B \xc2\xb7 Phaser")));
    auto* editor = dynamic_cast<juce::GenericAudioProcessorEditor*> (generic->getContentComponent());
    ASSERT_NE (editor, nullptr);
    EXPECT_GE (editor->getWidth(), 520);
    EXPECT_GE (editor->getHeight(), 380);
    EXPECT_LE (editor->getHeight(), 600);
    testsupport::pumpFor (300);
    snapshot (*generic, "plugin-editor-generic.png");

    // A change in the editor reaches the entry when the window closes.
    for (auto* p : host.inserts[1]->plugin->getParameters())
        if (p->getName (100) == "Mix")
            p->setValueNotifyingHost (0.125f);
    const auto mixOf = [&]
    {
        const auto state = entryState (rig.settings->getValue ("plugin1"));
        return state != nullptr ? state->getDoubleAttribute ("mix") : -1.0;
    };
    EXPECT_NE (mixOf(), 0.125);
    generic->closeButtonPressed();
    EXPECT_NE (host.editorWindows[1], nullptr) << "closed before the posted call ran";
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return host.editorWindows[1] == nullptr; }, 2000));
    EXPECT_EQ (mixOf(), 0.125) << rig.settings->getValue ("plugin1");

    // Replacing the plug-in under an open editor writes the old entry and closes the window.
    for (auto* p : host.inserts[0]->plugin->getParameters())
        if (p->getName (100) == "Ratio")
            p->setValueNotifyingHost (0.75f);
    host.load (builtin::describeEffects()[2], 0);
    ASSERT_TRUE (rig.waitLoaded (0));
    EXPECT_EQ (host.editorWindows[0], nullptr);
    EXPECT_EQ (host.inserts[0]->getName(), "Chorus");
    EXPECT_TRUE (rig.settings->getValue ("plugin0").contains ("Chorus")); // written again after the load

    // Removing closes too.
    host.openEditor (0);
    ASSERT_NE (host.editorWindows[0], nullptr);
    host.unload (0);
    EXPECT_EQ (host.editorWindows[0], nullptr);
}
