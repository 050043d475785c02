// The sell dialog over the pads screen on a kit made through the studio, and
// the cover drawn from that kit's beat, on a private display. The pictures are
// for a person to look at (kept in TUNELARK_SNAPSHOTS when set).

#include "findmusic/SellBeat.h"

#include "app/AppState.h"
#include "app/Env.h"
#include "sampler/pads/PadsKitMaker.h"
#include "sampler/pads/PadsScreen.h"
#include "sampler/studio/SamplerStudio.h"
#include "support/TestSupport.h"
#include "ui/TunelarkLookAndFeel.h"

#include <gtest/gtest.h>

using namespace testsupport;

TEST (SellBeatPicture, TheDialogOverThePadsScreenAndTheCover)
{
    for (const auto* program : { "sox", "import" })
        if (!haveProgram (program))
            GTEST_SKIP() << "needs " << program << " (tools/setup installs it)";
    const ScopedDataFolder data;
    TempFolder music, work;
    const auto made = padstest::makePadsKit (music.folder());
    ASSERT_TRUE (made.problem.isEmpty()) << made.problem;

    juce::String noDisplay;
    if (processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    // Without an application object JUCE keeps Xlib's fatal error handler.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    // The program's look, so the picture shows what users see.
    TunelarkLookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    const auto snapshots = tunelark::getEnv ("TUNELARK_SNAPSHOTS");
    const auto pictures = snapshots.isNotEmpty() ? juce::File (snapshots) : work.file ("pictures");
    pictures.createDirectory();

    const auto keptShowBox = SellBeat::detail::showBox;
    std::vector<juce::String> told;
    SellBeat::detail::showBox = [&] (const SellBeat::detail::Box& box) { told.push_back (box.message); };
    {
        auto app = std::make_unique<AppState>();
        app->engine.deviceManager.removeAudioCallback (&app->engine);
        app->engine.deviceManager.closeAudioDevice();
        auto& studio = app->samplerStudio();
        // The track's slice plays too, so the dialog names a sampled sound.
        studio.toggleStep (7, 2);
        studio.toggleStep (7, 10);

        auto screen = std::make_unique<PadsScreen> (*app);
        juce::DocumentWindow window ("Brindlemix", juce::Colours::black, 0);
        window.setUsingNativeTitleBar (true);
        window.setContentNonOwned (screen.get(), false);
        window.setBounds (0, 0, 1440, 900);
        window.setVisible (true);
        pumpFor (1500);

        SellBeat::show (*app, screen.get());
        pumpFor (1500);
        auto* dialog = dynamic_cast<SellBeat::detail::Window*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (dialog, nullptr);
        EXPECT_TRUE (dialog->sampledBox.getToggleState()) << dialog->sampledBox.getButtonText();
        EXPECT_TRUE (dialog->sampledBox.getButtonText().startsWith ("Sampled sounds (Kick, Snare, ")) << dialog->sampledBox.getButtonText();
        EXPECT_TRUE (dialog->note.getText().startsWith ("You get about $17.20 per lease")) << dialog->note.getText();
        EXPECT_TRUE (dialog->isShowing());

        const auto shot = pictures.getChildFile ("sell-dialog.png");
        shot.deleteFile();
        juce::String said;
        ASSERT_TRUE (runProgram ({ "timeout", "-s", "KILL", "20", "import", "-window", "root", shot.getFullPathName() }, &said, 30000))
            << said;
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (shot).isValid());

        dialog->exitModalState (0); // Cancel: nothing is made
        pumpFor (300);
        EXPECT_TRUE (told.empty());

        // The cover of this kit's beat, as a sale draws it.
        const auto folder = work.file ("sale");
        const auto prepared = SellBeat::prepareFiles (studio, "Night Drive Flip", 4, false, false, folder);
        ASSERT_TRUE (prepared.problem.isEmpty()) << prepared.problem;
        ASSERT_TRUE (prepared.files.drawCover ("Lark"));
        const auto cover = pictures.getChildFile ("cover.png");
        cover.deleteFile();
        ASSERT_TRUE (prepared.files.cover.copyFileTo (cover));
        const auto image = juce::ImageFileFormat::loadFrom (cover);
        EXPECT_EQ (image.getWidth(), 1400);
        EXPECT_FALSE (image.hasAlphaChannel());
        window.setContentNonOwned (nullptr, false);
    }
    SellBeat::detail::showBox = keptShowBox;
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
