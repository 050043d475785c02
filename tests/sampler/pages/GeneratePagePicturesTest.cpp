// The generate page and the Rebound window as a user sees them. With
// TUNELARK_PICTURES naming a folder, the pictures are saved there.

#include "GeneratePageRig.h"

#include "ui/UiTestSupport.h"

using namespace tunelark::sampler;
using generatetest::GeneratePageTest;

TEST_F (GeneratePageTest, PicturesOfThePageAndTheReboundWindow)
{
    makeKit();
    generatetest::Backdrop host;
    host.setSize (1100, 140);
    // The page leaves a margin of 10 at the sides and 8 above and below within the 1100 by 140
    // backdrop. The fixture owns it, and the host only shows it as a child.
    auto& p = makePage (1080, 124);
    host.addAndMakeVisible (p);
    p.setTopLeftPosition (10, 8);

    p.setMode (modeDrums);
    p.generate();
    changes();
    auto drums = host.createComponentSnapshot (host.getLocalBounds());
    EXPECT_GT (uitest::drawnPixels (drums, generatetest::Backdrop::colour), 2000);
    uitest::savePicture (drums, "generate-drums");

    p.setMode (modeChords);
    p.scalesA.buttons[1]->onClick();
    p.chordStylesA.buttons[2]->onClick();
    auto chords = host.createComponentSnapshot (host.getLocalBounds());
    EXPECT_GT (uitest::drawnPixels (chords, generatetest::Backdrop::colour), 2000);
    uitest::savePicture (chords, "generate-chords");

    p.openRebound();
    auto* view = dynamic_cast<samplerui::GeneratePage::ReboundView*> (p.reboundWindow->getContentComponent());
    ASSERT_NE (view, nullptr);
    // With the timer stopped, the balls move only through the timerCallback() calls below, so real
    // time has no part in the picture.
    view->stopTimer();
    view->ballsBox.setValue (8);
    view->ballsBox.onChange (8);
    ASSERT_EQ (view->rebound.balls.size(), 8u);
    // Runs until three flashes are alight, so the picture has something to show, but gives up
    // after 90 ticks. The check below needs just one.
    for (int tick = 0; tick < 90 && view->flashes.size() < 3; ++tick)
        view->timerCallback();
    EXPECT_FALSE (view->flashes.empty());
    auto rebound = view->createComponentSnapshot (view->getLocalBounds());
    EXPECT_GT (uitest::drawnPixels (rebound, juce::Colour (0xFF191A1D)), 5000);
    uitest::savePicture (rebound, "rebound-window");
}
