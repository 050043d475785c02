// The generate page and the Rebound window as a user sees them. With
// TUNELARK_PICTURES naming a folder, the pictures are saved there.

#include "GeneratePageRig.h"

#include "app/Env.h"

using namespace tunelark::sampler;
using generatetest::GeneratePageTest;

namespace
{
// The backdrop the pads screen gives its pages.
struct Host : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xFF141518)); }
};

void save (const juce::Image& image, const juce::String& name)
{
    // With the variable unset or empty nothing is written, yet the pixel checks in the test still
    // run.
    const auto folder = tunelark::getEnv ("TUNELARK_PICTURES");
    if (folder.isEmpty())
        return;
    const auto file = juce::File (folder).getChildFile (name + ".png");
    // JUCE opens an existing file for appending, so an old picture must go first or the new PNG
    // would land behind it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// How many pixels differ from the backdrop: the picture shows something.
int drawnPixels (const juce::Image& image, juce::Colour backdrop)
{
    int n = 0;
    // Steps of two in both directions visit a quarter of the pixels: 1100 by 140 gives 550 * 70 =
    // 38500 samples.
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            n += image.getPixelAt (x, y) != backdrop ? 1 : 0;
    return n;
}
} // namespace

TEST_F (GeneratePageTest, PicturesOfThePageAndTheReboundWindow)
{
    makeKit();
    Host host;
    host.setSize (1100, 140);
    auto& p = makePage (1080, 124);
    host.addAndMakeVisible (p);
    // Leaves a 10 px rim at the sides and 8 px above and below: 10 + 1080 + 10 = 1100 and 8 + 124
    // + 8 = 140.
    p.setTopLeftPosition (10, 8);

    p.setMode (modeDrums);
    p.generate();
    changes();
    auto drums = host.createComponentSnapshot (host.getLocalBounds());
    EXPECT_GT (drawnPixels (drums, juce::Colour (0xFF141518)), 2000);
    save (drums, "generate-drums");

    p.setMode (modeChords);
    p.scalesA.buttons[1]->onClick();
    p.chordStylesA.buttons[2]->onClick();
    auto chords = host.createComponentSnapshot (host.getLocalBounds());
    EXPECT_GT (drawnPixels (chords, juce::Colour (0xFF141518)), 2000);
    save (chords, "generate-chords");

    p.openRebound();
    auto* view = dynamic_cast<samplerui::GeneratePage::ReboundView*> (p.reboundWindow->getContentComponent());
    ASSERT_NE (view, nullptr);
    // From here the test drives the animation itself, so the result doesn't hang on real time.
    view->stopTimer();
    view->ballsBox.setValue (8);
    view->ballsBox.onChange (8);
    ASSERT_EQ (view->rebound.balls.size(), 8u);
    // Stops at three flashes or after 90 ticks, whichever comes first; the check below asks for
    // just one.
    for (int tick = 0; tick < 90 && view->flashes.size() < 3; ++tick)
        view->timerCallback();
    EXPECT_FALSE (view->flashes.empty());
    auto rebound = view->createComponentSnapshot (view->getLocalBounds());
    EXPECT_GT (drawnPixels (rebound, juce::Colour (0xFF191A1D)), 5000);
    save (rebound, "rebound-window");
}
