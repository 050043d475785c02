/*
 * Checks the mixer page and the pad EQ box by sending mouse events and knob changes at fixed pixel
 * positions and reading the bank, the pad engine or painted pixels afterwards. A press picks a
 * target in a strip and may start a drag, kept in dragPad and dragKind (1 for level, 2 for pan),
 * which later drag events use. The EQ box edits the same kit through the studio, so the page and
 * the box have to agree after settle(). Positions assume a 960 x 300 page, where a strip takes 60
 * px.
 */
#include "sampler/pages/MixPagesHost.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tunelark::sampler;
using pagetest::MixPagesHost;

namespace
{
// Pads 2 and 3 of bank 0 get a sound while pad 0 is selected, so a click on strip 2 or 3 visibly
// changes the selection, and pad 5 stays empty for the tests that need one.
struct MixerHost : MixPagesHost
{
    MixerHost()
    {
        soundOn (0, 2).name = "Snare";
        soundOn (0, 3).name = "Hat";
        select (0, 0);
    }

    samplerui::MixerPage& page() { return *mixer; }

    void down (float x, float y)
    {
        page().mouseDown (uitest::mouseAt (page(), { x, y }));
        settle();
    }
    // x0, y0 is where the press happened. The page needs it for pan, which follows the distance
    // moved, so pass the point given to down().
    void drag (float x, float y, float x0, float y0)
    {
        page().mouseDrag (uitest::mouseAt (page(), { x, y }, { x0, y0 }));
        settle();
    }
    void doubleClick (float x, float y)
    {
        page().mouseDoubleClick (uitest::mouseAt (page(), { x, y }, { x, y }, 2));
        settle();
    }
};

juce::Colour pixel (const juce::Image& image, float x, float y)
{
    return image.getPixelAt ((int) x, (int) y);
}
} // namespace

TEST (MixerPage, StripGeometryFollowsThePageSize)
{
    struct Case
    {
        float w, h;
        int p;
        float x, iw, y0, fh, panY, msY, busY, eqY, mW, sX, meterX, fw;
    };
    // A strip is a sixteenth of the page with a 2 px offset: pad 2 at 960 wide starts at 2 * 60 +
    // 2 = 122, and pad 1 at 40 wide at 2.5 + 2 = 4.5. The controls begin 3 px further in, so M, 24
    // wide, starts at 125 and S at 151.
    const Case cases[] = {
        { 960, 300, 2, 122, 50, 18, 218, 239, 250, 267, 283, 24, 151, 170, 42 },
        { 960, 300, 15, 902, 50, 18, 218, 239, 250, 267, 283, 24, 931, 950, 42 },
        // Too short for a fader: everything below the name line has no height.
        { 960, 20, 0, 2, 50, 17, 0, 17, 17, 17, 17, 24, 31, 50, 42 },
        // Too narrow for a strip: no width anywhere.
        { 40, 300, 1, 4.5f, 0, 18, 218, 239, 250, 267, 283, 0, 7.5f, 7.5f, 0 },
    };
    for (const auto& c : cases)
    {
        const auto s = samplerui::MixerPage::strip (c.p, c.w, c.h);
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h) + " pad " + juce::String (c.p));
        EXPECT_FLOAT_EQ (s.x, c.x);
        EXPECT_FLOAT_EQ (s.iw, c.iw);
        EXPECT_FLOAT_EQ (s.y0, c.y0);
        EXPECT_FLOAT_EQ (s.fh, c.fh);
        EXPECT_FLOAT_EQ (s.panY, c.panY);
        EXPECT_FLOAT_EQ (s.msY, c.msY);
        EXPECT_FLOAT_EQ (s.busY, c.busY);
        EXPECT_FLOAT_EQ (s.eqY, c.eqY);
        EXPECT_FLOAT_EQ (s.mW, c.mW);
        EXPECT_FLOAT_EQ (s.sX, c.sX);
        EXPECT_FLOAT_EQ (s.meterX, c.meterX);
        EXPECT_FLOAT_EQ (s.fw, c.fw);
        // Sizes are held at zero or above, since a page smaller than its fixed margins would
        // otherwise give negative widths and heights.
        for (float v : { s.sw, s.iw, s.fh, s.panH, s.msH, s.busH, s.eqH, s.mW, s.sW, s.meterW, s.fw })
            EXPECT_GE (v, 0.0f);
    }
}

TEST (MixerPage, AClickHitsTheFirstTargetUnderItInOrder)
{
    // Pad 2's strip at 960 x 300: x0 = 125, inner width 50.
    struct Case
    {
        const char* what;
        float x, y;
        bool muted, soloed;
        int bus;
        double gain;
        int dragKind;
    };
    // The fader runs from y 18 to 236 and its height is the gain, so y 18 gives 1.0 and y 235.9
    // gives about 0.0005, within the 1e-3 allowed. The press at 124, 15 lies just outside the
    // column on both axes and still counts, held at 1.0. A press on the pan bar starts a drag but
    // leaves the pan alone.
    const Case cases[] = {
        { "name line", 130, 8, false, false, 0, 0.8, 0 },
        { "M", 130, 255, true, false, 0, 0.8, 0 },
        { "S", 160, 255, false, true, 0, 0.8, 0 },
        { "bus key", 150, 270, false, false, 1, 0.8, 0 },
        { "fader top", 140, 18, false, false, 0, 1.0, 1 },
        { "fader, widened above", 124, 15, false, false, 0, 1.0, 1 },
        { "meter bottom", 172, 235.9f, false, false, 0, 0.0, 1 },
        { "pan bar", 150, 241, false, false, 0, 0.8, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new host for each case, as mute, solo, bus and drag state would carry over from one
        // click to the next.
        MixerHost host;
        host.down (c.x, c.y);
        EXPECT_EQ (host.studio->selectedPad, 2) << "any click in a strip selects its pad";
        const auto& bank = host.bank();
        EXPECT_EQ ((bank.mixMute >> 2) & 1, c.muted ? 1 : 0);
        EXPECT_EQ ((bank.solo >> 2) & 1, c.soloed ? 1 : 0);
        EXPECT_EQ (bank.pads[2].bus, c.bus);
        EXPECT_NEAR (bank.pads[2].gain, c.gain, 1e-3);
        EXPECT_EQ (host.page().dragKind, c.dragKind);
        EXPECT_EQ (host.page().dragPad, c.dragKind != 0 ? 2 : -1);
    }
}

TEST (MixerPage, MuteAndSoloReachThePadEngineAndEmptyPadsIgnoreTheRest)
{
    MixerHost host;
    host.down (130, 255);      // M of pad 2
    host.down (160 + 60, 255); // S of pad 3
    // The engine holds one mask per bank with a bit per pad, so pad 2 muted reads 1 << 2 and pad 3
    // soloed 1 << 3.
    EXPECT_EQ (host.studio->padEngine.mixMute[0].load(), 1u << 2);
    EXPECT_EQ (host.studio->padEngine.bankSolo[0].load(), 1u << 3);
    EXPECT_TRUE (host.studio->dirty);
    EXPECT_EQ (host.studio->loggedFeatures.count ("solo"), 1u);

    // Pad 5 is empty: its M works, its fader, bus key and pan bar don't.
    host.down (5 * 60 + 10, 255);
    EXPECT_EQ (host.bank().mixMute, (1u << 2) | (1u << 5));
    const auto before = host.bank().pads[5];
    for (auto [x, y] : { std::pair{ 5 * 60 + 20.0f, 30.0f }, { 5 * 60 + 20.0f, 270.0f }, { 5 * 60 + 20.0f, 241.0f } })
        host.down (x, y);
    EXPECT_EQ (host.page().dragPad, -1);
    EXPECT_EQ (host.bank().pads[5].bus, before.bus);
    EXPECT_EQ (host.bank().pads[5].gain, before.gain);
}

TEST (MixerPage, MuteAndSoloDimOnlyPadsWithASound)
{
    MixerHost host;
    host.soundOn (0, 7);
    // A point of the fader column clear of the well and the handle: x0 + 1, low in the fader area.
    const auto shade = [&] (int p)
    {
        const auto image = uitest::paintComponent (host.page(), 960, 300);
        return pixel (image, (float) (p * 60 + 2 + 3 + 1), 200.0f).getBrightness();
    };
    // At gain 0.1 the handle sits near y 18 + 0.9 * 218 = 214, below the sampled y 200.
    for (auto& pad : host.bank().pads)
        pad.gain = 0.1;
    const float plain = shade (2), emptyPlain = shade (5);

    host.down (3 * 60 + 40, 255); // solo pad 3
    EXPECT_LT (shade (2), plain) << "not soloed while another is";
    EXPECT_FLOAT_EQ (shade (3), plain) << "the soloed pad";
    EXPECT_FLOAT_EQ (shade (5), emptyPlain) << "an empty pad is never dimmed";

    host.down (3 * 60 + 10, 255); // mute pad 3 too
    EXPECT_LT (shade (3), plain) << "soloed and muted";
}

TEST (MixerPage, DragsSetLevelAndPanWithTheDeadZone)
{
    MixerHost host;
    host.down (140, 18);
    // The level follows the pointer's position, not the distance: three quarters down the 218 px
    // leaves 0.25, whatever the gain was before.
    host.drag (140, 18 + 218 * 0.75f, 140, 18);
    EXPECT_NEAR (host.pad().gain, 0.25, 1e-6);

    struct Case
    {
        double start;
        float dx;
        double pan;
    };
    // Half the inner width (25 px) moves the pan from the centre to a side.
    for (const auto& c : { Case{ 0, 0, 0 }, Case{ 0, 0.4f, 0 }, Case{ 0, 1, 0.04 }, Case{ 0, 5, 0.2 }, Case{ 0, 40, 1 }, Case{ 0, -30, -1 },
                           Case{ 0.5, -12, 0 }, Case{ 0.5, -14, -0.06 } })
    {
        host.pad().pan = c.start;
        host.down (150, 241);
        host.drag (150 + c.dx, 241, 150, 241);
        EXPECT_NEAR (host.pad().pan, c.pan, 1e-9) << c.start << " + " << c.dx;
    }

    host.doubleClick (140, 100);
    EXPECT_EQ (host.pad().gain, 0.8);
    host.pad().pan = 0.6;
    host.doubleClick (150, 241);
    EXPECT_EQ (host.pad().pan, 0.0);
}

TEST (MixerPage, APageWithoutRoomForAFaderChangesNothingOnADrag)
{
    // No fader height: a level drag; no strip width: a pan drag; neither: both.
    struct Case
    {
        int w, h;
        std::vector<int> kinds;
    };
    for (const auto& c : { Case{ 960, 20, { 1 } }, Case{ 40, 300, { 2 } }, Case{ 0, 0, { 1, 2 } } })
    {
        MixerHost host;
        host.page().setSize (c.w, c.h);
        // The drag state is set by hand because a control without any size can't be relied on to
        // take a press. A level or pan drag divides by the fader height or strip width, so a zero
        // there must leave the stored values untouched.
        host.page().dragPad = 2;
        for (int kind : c.kinds)
        {
            host.page().dragKind = kind;
            host.drag (3.0f, 3.0f, 1.0f, 1.0f);
        }
        EXPECT_EQ (host.bank().pads[2].gain, 0.8) << c.w << " x " << c.h;
        EXPECT_EQ (host.bank().pads[2].pan, 0.0) << c.w << " x " << c.h;
    }
}

TEST (MixerPage, TheBusKeyWrapsAndShowsTheNextBusName)
{
    MixerHost host;
    host.bank().pads[2].bus = 3;
    host.down (150, 270);
    EXPECT_EQ (host.bank().pads[2].bus, 0);
    EXPECT_EQ (host.studio->kit.buses[0].name.toUpperCase(), "DRUMS");
}

TEST (MixerPage, MetersFollowThePadEnginesPeaks)
{
    MixerHost host;
    host.rig.playByHand();
    host.sineOn (2, 0);
    host.studio->padEngine.trigger (2, 1.0f, 0.0);
    host.rig.render (4096);
    host.tick();
    const float heard = host.page().levels[2];
    // The tone is a sine at half scale with pad gain 1, so its peak can't pass about 0.5. The
    // lower bound only asks that it was clearly heard.
    EXPECT_GT (heard, 0.2f);
    EXPECT_LE (heard, 0.51f);
    EXPECT_EQ (host.page().levels[3], 0.0f);
    EXPECT_EQ (host.studio->padEngine.padPeak (2), 0.0f) << "the tick took the peak";
    // Nothing was rendered since the last tick and reading the peak cleared it, so the fall of the
    // old level is all that is left to see.
    host.tick();
    EXPECT_FLOAT_EQ (host.page().levels[2], heard * 0.82f) << "falls back by 0.82 a tick without a new peak";
}

//==============================================================================
namespace
{
// Children 0 to 4 of the box are the knobs and child 5 is its title. The tests reach them by
// index, so the order in which the box adds its children matters here. As a member of the derived
// class, box is destroyed before the studio in the base.
struct EqHost : MixerHost
{
    EqHost() { box = samplerui::makePadEqBox (*studio, 2); }

    Knob& knob (int i) { return *dynamic_cast<Knob*> (box->getChildComponent (i)); }
    // Setting value alone tells nobody, so the handler is called by hand, as a user's turn would
    // do.
    void turn (int i, double x)
    {
        knob (i).value = x;
        knob (i).onChange (x);
        settle();
    }

    std::unique_ptr<juce::Component> box;
};
} // namespace

TEST (PadEqBox, KnobsMapToTheStoredEqAndTellItInTooltips)
{
    EqHost host;
    auto& eq = host.bank().pads[2].eq;
    host.turn (0, 0.2);
    EXPECT_EQ (eq.low, 0.0) << "the dead zone around 0 dB";
    host.turn (0, -3);
    EXPECT_EQ (eq.low, -3.0);
    EXPECT_EQ (host.knob (0).getTooltip(), "-3.0 dB at 120 Hz");
    host.turn (2, 0.5);
    EXPECT_NEAR (eq.midHz, 1000.0, 1e-9);
    EXPECT_EQ (host.knob (2).getTooltip(), "1000 Hz");
    host.turn (3, 0.0);
    // Q runs on a log scale, 0.3 * (100 / 3)^x, from 0.3 at x = 0 to 10 at x = 1. The default of
    // 0.7 therefore sits at about x = 0.24, which is what the last check works out.
    EXPECT_NEAR (eq.midQ, 0.3, 1e-12);
    EXPECT_EQ (host.knob (3).getTooltip(), "Q 0.30");
    host.turn (4, 6);
    EXPECT_EQ (host.knob (4).getTooltip(), "6.0 dB at 8 kHz");
    EXPECT_NEAR (*host.knob (3).defaultValue, std::log (0.7 / 0.3) / std::log (100.0 / 3.0), 1e-12);

    // The EQ key lights once a band is not flat.
    const auto image = uitest::paintComponent (host.page(), 960, 300);
    EXPECT_GT (pixel (image, 128, 290).getGreen(), 150);
}

TEST (PadEqBox, LaysOutAndShowsOutOfRangeValuesClampedWithoutWritingThem)
{
    EqHost host;
    auto& eq = host.bank().pads[2].eq;
    eq.midQ = 30;
    eq.low = -40;
    // The EQ was written straight into the bank, which sends no message, so the box has to be told
    // before it shows the new values.
    host.studio->sendChangeMessage();
    host.settle();
    // A Q of 30 is past the top of 10, so the knob rests at 1.0, and -40 dB rests at -15. Showing
    // a value must not edit it, or merely opening the box would change a loaded kit.
    EXPECT_EQ (host.knob (3).value, 1.0);
    EXPECT_EQ (host.knob (0).value, -15.0);
    EXPECT_EQ (eq.midQ, 30.0);
    EXPECT_EQ (eq.low, -40.0);

    EXPECT_EQ (host.box->getChildComponent (5)->getBounds(), juce::Rectangle<int> (10, 8, 310, 18));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (host.knob (i).getBounds(), juce::Rectangle<int> (10 + 62 * i, 26, 62, 76));
    EXPECT_EQ (dynamic_cast<juce::Label*> (host.box->getChildComponent (5))->getText(), "Pad 3 EQ");
}

TEST (PadEqBox, OutlivesItsStudioSafely)
{
    std::unique_ptr<juce::Component> box;
    {
        EqHost host;
        // Taking the box out of the host lets it live on when the studio is destroyed at the
        // closing brace. The knob handler, the change callback and the destructor are then each
        // run with no studio left, so none of them may reach for it.
        box = std::move (host.box);
    }
    auto& low = *dynamic_cast<Knob*> (box->getChildComponent (0));
    low.onChange (5.0);
    dynamic_cast<juce::ChangeListener*> (box.get())->changeListenerCallback (nullptr);
    box.reset(); // leaves no listener behind on a studio that is gone
}
