// The mix pages and their two pop-ups painted without a display over a kit
// with sounds on all four buses, chains, ducking, two scenes and a playing
// song. With TUNELARK_PICTURES naming a folder, each is saved there as a PNG.

#include "sampler/pages/MixPagesHost.h"
#include "sampler/pages/PerformPage.h"
#include "sampler/pages/SongPage.h"

#include "ui/Theme.h"

#include <gtest/gtest.h>

using namespace tunelark::sampler;

TEST (MixPagesPictures, TheMixPagesAndPopUpsOverAKitInUse)
{
    pagetest::MixPagesHost host;
    auto& studio = *host.studio;
    host.rig.playByHand();
    const char* names[] = { "Kick", "Snare", "Bass stab", "Keys chord", "Vox chop", "Hat", "Sub", "Pad" };
    const int buses[] = { 0, 0, 1, 2, 3, 0, 1, 2 };
    for (int p = 0; p < 8; ++p)
        host.sineOn (p, buses[p], names[p]);
    host.soundOn (1, 0).name = "Break";
    auto& bank = host.bank();
    bank.pads[1].gain = 0.6;
    bank.pads[2].pan = -0.4;
    bank.pads[3].eq.low = 4;
    bank.mixMute = 1u << 5;
    bank.solo = 0;
    host.select (0, 2);
    const auto presets = samplerui::BusPage::chainPresets();
    for (int b = 0; b < 4; ++b)
        studio.loadChain (b, presets[(size_t) b + 1].chain);
    studio.editDuck (1,
                     [] (Duck& d)
                     {
                         d.fromKind = 2;
                         d.fromIndex = 0;
                         d.threshold = -30;
                     });
    studio.saveScene (0);
    studio.kit.buses[0].level = 0.5;
    studio.saveScene (1);
    studio.kit.song = { { 0, 2 }, { 1, 1 }, { 0, 4 } };
    host.settle();

    for (int p : { 0, 2 })
        studio.padEngine.trigger (p, 1.0f, 0.0);
    auto duck = samplerui::makeDuckBox (studio, 1);
    for (int i = 0; i < 40; ++i)
    {
        host.rig.render (1536);
        samplerui::duckbox::sampleGraph (*duck);
        host.tick();
    }
    host.refreshPages();
    host.bus->refresh();

    EXPECT_TRUE (uitest::hasInk (pagetest::shoot (*host.mixer, 980, 300, "pads-mixer-page")));
    host.bus->selectedBus = 1;
    host.bus->refresh();
    EXPECT_TRUE (uitest::hasInk (pagetest::shoot (*host.bus, 980, 300, "pads-bus-page")));
    EXPECT_TRUE (uitest::hasInk (pagetest::shoot (*duck, 420, 200, "pads-duck-box")));
    auto eq = samplerui::makePadEqBox (studio, 3);
    EXPECT_TRUE (uitest::hasInk (pagetest::shoot (*eq, 330, 110, "pads-eq-box")));

    samplerui::PerformPage perform (studio);
    perform.fadeTo (-0.2);
    host.settle();
    perform.refresh();
    EXPECT_TRUE (uitest::hasInk (pagetest::shoot (perform, 980, 200, "pads-perform-page")));

    samplerui::SongPage song (studio);
    song.setBounds (0, 0, 980, 200);
    song.play();
    // The song starts on the device's next step, which may lie well past the
    // offline clock: render until it plays, so one card shows lit.
    for (int i = 0; i < 4000 && studio.padEngine.songIndex.load() < 0; ++i)
        host.rig.render (512);
    host.rig.render (4096);
    ASSERT_GE (studio.padEngine.songIndex.load(), 0);
    song.refresh();
    EXPECT_TRUE (uitest::hasInk (pagetest::shoot (song, 980, 200, "pads-song-page")));
    studio.stopPattern();
}
