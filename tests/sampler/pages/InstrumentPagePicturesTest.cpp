// The instrument page and the two effects rack panels as a user sees them,
// on a loaded kit. With TUNELARK_PICTURES naming a folder, the pictures are
// saved there.

#include "GeneratePageRig.h"

#include "sampler/instruments/InstrumentEngines.h"
#include "sampler/pages/FxRackPanel.h"
#include "sampler/pages/InstrumentPage.h"
#include "ui/UiTestSupport.h"

using namespace tunelark::sampler;
using generatetest::GeneratePageTest;

// Renders real components to images, checks that enough was drawn and hands the images over for
// saving. Each page or panel sits on a backdrop of a known colour, and the count of drawn pixels
// is taken against that colour, so a blank picture fails. The instrument page comes first, with
// two different engines, then the two rack panels side by side and one of them again in a short,
// wide shape. State is set on the studio or the rack first and shown by refresh(), and only then
// is the snapshot taken.
TEST_F (GeneratePageTest, PicturesOfTheInstrumentPageAndTheRackPanels)
{
    makeKit();
    const auto backdrop = generatetest::Backdrop::colour;
    // Declared before the page, so the page is destroyed first and leaves a parent that still
    // exists.
    generatetest::Backdrop host;
    host.setSize (460, 350);
    samplerui::InstrumentPage page (*studio);
    host.addAndMakeVisible (page);
    page.setBounds (10, 10, 440, 330);

    studio->setInstrument (3, enginePoly);
    studio->selectedPad = 3;
    page.refresh();
    // The keys belong to the engine shown, so this press has to come after refresh().
    page.presetKeys[1]->onClick();
    auto poly = host.createComponentSnapshot (host.getLocalBounds());
    EXPECT_GT (uitest::drawnPixels (poly, backdrop), 3000);
    uitest::savePicture (poly, "instrument-poly");

    studio->setInstrument (8, engineKick);
    studio->selectedPad = 8;
    page.refresh();
    auto kick = host.createComponentSnapshot (host.getLocalBounds());
    EXPECT_GT (uitest::drawnPixels (kick, backdrop), 3000);
    uitest::savePicture (kick, "instrument-kick");

    generatetest::Backdrop racks;
    racks.setSize (640, 270);
    samplerui::FxRackPanel padPanel ("Pad effects"), masterPanel ("FX rack: the whole kit");
    // Does nothing on purpose: the pictures need no effect to move. Only the pad panel is given a
    // handler.
    padPanel.onMove = [] (int, int) {};
    padPanel.note = "This pad's own effects, before its bus, top to bottom: the arrows change the order (an echo before the filter is "
                    "filtered too).";
    padPanel.warning = "Up to 16 pads can have their own effects at once.";
    masterPanel.note = "Every pad goes through the effects that are on, after the buses: echo, then the reverb, the crush and the filter. "
                       "Each has its own automation lane.";
    racks.addAndMakeVisible (padPanel);
    racks.addAndMakeVisible (masterPanel);
    padPanel.setBounds (10, 10, 300, 250);
    masterPanel.setBounds (330, 10, 300, 250);
    FxRack padRack;
    padRack.slots[1] = { true, 0.55 };
    padRack.slots[0] = { true, 0.3 };
    padRack.order = { 0, 1, 2, 3 };
    FxRack masterRack;
    masterRack.slots[3] = { true, 0.25 };
    padPanel.refresh (padRack, true);
    masterPanel.refresh (masterRack, true);
    auto both = racks.createComponentSnapshot (racks.getLocalBounds());
    EXPECT_GT (uitest::drawnPixels (both, backdrop), 3000);
    // The panels start at 10 and 330 and are 300 wide, so cutting at 320 gives each picture its
    // own panel with a margin of 10 on both sides.
    uitest::savePicture (both.getClippedImage ({ 0, 0, 320, 270 }), "rack-pad");
    uitest::savePicture (both.getClippedImage ({ 320, 0, 320, 270 }), "rack-master");

    // The compact layout a short panel gets.
    masterPanel.setVisible (false);
    padPanel.setBounds (10, 10, 620, 170);
    padPanel.refresh (padRack, true);
    // The height is the panel's 170 with 10 above and below.
    auto compact = racks.createComponentSnapshot ({ 0, 0, 640, 190 });
    uitest::savePicture (compact, "rack-pad-compact");
}
