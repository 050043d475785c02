// The sound pads inside the add-ons hub: the controller hooks, a device rate
// change, and the pad strip's layout, mouse, drops and picture.

#include "performance/HubHarness.h"

#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using hubtest::HubTest;
using tunelark::midi::Action;
using zimo::Looper;
using ZimoUI::SoundPadStrip;

namespace
{
// Builds a single click at a point in the component's own coordinates. The press has the same
// position and time as the event, so it doesn't count as a drag.
juce::MouseEvent mouse (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure, 0.0f,
                             0.0f, 0.0f, 0.0f, &c, &c, now, at, now, 1, false);
}

// Counts delivered change messages. JUCE sends them asynchronously and merges those still pending,
// so messages must be pumped before the count is read.
struct Changes : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};
} // namespace

class PadHubTest : public HubTest
{
protected:
    void SetUp() override
    {
        HubTest::SetUp();
        build();
    }

    // Dereferenced without a check, so it may be called only while the hub's strip exists, after
    // build().
    SoundPadStrip& strip() { return *TunelarkZimo::padStripRef.getComponent(); }
};

TEST_F (PadHubTest, HooksAsOneTable)
{
    auto& d = live();
    // Asserted, because calling an empty std::function below would throw.
    ASSERT_TRUE (d.soundPadTrigger && d.soundPadLight && d.looperAction && d.looperLight);

    struct Case
    {
        Looper::State state;
        Looper::State after;
    } const records[]{
        { Looper::stopped, Looper::playing }, // plays again, records nothing
        { Looper::armed, Looper::empty },     // the take is dropped
        { Looper::recording, Looper::empty },
    };
    for (const auto& c : records)
    {
        auto& l = looper();
        // Each case starts with a silent loop of its own, and the clear() at the end keeps it from
        // reaching the next one.
        l.loop = std::make_unique<Looper::Buffer> (2, 1024);
        l.loop->clear();
        l.state = c.state;
        d.looperAction (Action::looperRecord);
        EXPECT_EQ (l.state, c.after) << "from " << (int) c.state;
        l.clear();
    }

    // Lights: record lit while recording or while a layer is captured.
    auto& l = looper();
    // A pending overdub lights record while the loop plays. An armed looper stays dark, as it
    // isn't recording yet.
    for (auto [state, pending, lit] : { std::tuple{ Looper::recording, false, true }, std::tuple{ Looper::armed, false, false },
                                       std::tuple{ Looper::playing, true, true }, std::tuple{ Looper::playing, false, false },
                                       std::tuple{ Looper::empty, false, false } })
    {
        l.state = state;
        l.overdubPending = pending;
        EXPECT_EQ (d.looperLight (Action::looperRecord), std::optional<bool> (lit)) << (int) state;
    }
    // The states above were written directly, so they are put back by hand before the actions
    // below run.
    l.state = Looper::empty;
    l.overdubPending = false;

    // The source cycles back in three presses; dark only for the master.
    const int start = l.source;
    for (int i = 0; i < 3; ++i)
    {
        d.looperAction (Action::looperSource);
        EXPECT_EQ (d.looperLight (Action::looperSource), std::optional<bool> (l.source != 0));
    }
    EXPECT_EQ (l.source, start);
    d.looperAction (Action::looperUndo);
    EXPECT_EQ (d.looperLight (Action::looperUndo), std::optional<bool> (false));
    // An action that isn't the looper's gives no value at all, which is different from a light
    // that is off.
    EXPECT_EQ (d.looperLight (Action::play), std::nullopt);

    // Sound pads: 6 does nothing; a release without a press sends nothing.
    Changes changes;
    hub().bank.addChangeListener (&changes);
    // Pads are numbered 0 to 5 here, so 6 is the first number out of range.
    d.soundPadTrigger (6, true);
    d.soundPadTrigger (2, false);
    testsupport::pumpFor (20);
    EXPECT_EQ (changes.count, 0);
    EXPECT_EQ (d.soundPadLight (6), std::optional<bool> (false));
    d.soundPadTrigger (2, true);
    // The light follows the press at once, without waiting for the change message.
    EXPECT_EQ (d.soundPadLight (2), std::optional<bool> (true));
    // A repeated press of a held pad is ignored, so the count below is 1 and not 2.
    d.soundPadTrigger (2, true);
    testsupport::pumpFor (20);
    EXPECT_EQ (changes.count, 1);
    d.soundPadTrigger (2, false);
    EXPECT_EQ (d.soundPadLight (2), std::optional<bool> (false));
    // The listener is a local, so it has to be taken off before it goes out of scope, and while
    // the bank still exists.
    hub().bank.removeChangeListener (&changes);

    // No hub: the slots are empty again.
    screen->addOns.reset();
    EXPECT_FALSE (d.soundPadTrigger || d.soundPadLight || d.looperAction || d.looperLight);
}

TEST_F (PadHubTest, DeviceRateChangeRemakesEverySound)
{
    auto& pads = hub().pads;
    const double before = pads.sampleRate;
    hub().bank.press (0);
    // Half a hertz is no real change: the rate stays as it was and the held pad keeps sounding.
    pads.prepareToPlay (512, before + 0.5);
    testsupport::pumpFor (30);
    EXPECT_EQ (pads.sampleRate, before);
    EXPECT_TRUE (pads.held[0]);

    // Picks whichever common rate the device isn't using, so the change is real on any machine.
    const double next = before == 48000.0 ? 44100.0 : 48000.0;
    pads.prepareToPlay (512, next);
    // The new rate takes effect only once messages are pumped, so the test waits for it.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return pads.sampleRate == next; }, 2000));
    // Remaking the sounds lets go of held pads.
    EXPECT_FALSE (pads.held[0]);
    // The built-in sounds are made again at the new rate and keep their length in seconds: 1.2 s
    // is 57600 samples at 48000 Hz and 52920 at 44100.
    EXPECT_EQ (pads.samples[1]->audio.getNumSamples(), (int) (1.2 * next));
    EXPECT_EQ (pads.samples[5]->audio.getNumSamples(), (int) (1.4 * next));
}

TEST_F (PadHubTest, StripLayoutIconsInfoMouseAndDrops)
{
    auto& s = strip();
    // The margins are 12 at the sides and 8 above and below. 876 - 128 - 30 - 2 * 10 leaves 698,
    // and taking off five gaps of 10 and dividing by six gives 108.
    s.setSize (900, 64);
    // Usable 876 x 48; title 128; knob 30 with gaps of 10: R = 698, pads 108 wide.
    EXPECT_EQ (s.titleArea, (juce::Rectangle<float> (12, 8, 128, 48)));
    EXPECT_EQ (s.levelKnob.getBounds(), (juce::Rectangle<int> (858, 8, 30, 48)));
    EXPECT_FLOAT_EQ (s.padBounds[0].getX(), 150.0f);
    EXPECT_FLOAT_EQ (s.padBounds[0].getWidth(), 108.0f);
    // Each pad starts 118 after the last, its width plus a gap. Pad 5 runs from 740 to 848, which
    // leaves 10 before the knob at 858.
    EXPECT_FLOAT_EQ (s.padBounds[5].getX(), 150.0f + 5 * 118.0f);
    // Left and top edges belong to a pad, right and bottom edges don't. Pad 0 covers 150 up to
    // 258, pad 1 starts at 268, and the bottom is at 56, so 55.9 is still inside.
    EXPECT_EQ (s.padAt ({ 150.0f, 8.0f }), 0);
    EXPECT_EQ (s.padAt ({ 258.0f, 20.0f }), -1) << "right edge is outside";
    EXPECT_EQ (s.padAt ({ 262.0f, 20.0f }), -1) << "a gap";
    EXPECT_EQ (s.padAt ({ 268.0f, 55.9f }), 1);

    for (auto [name, icon] : { std::pair{ "Big Airhorn", 35 }, std::pair{ "Drop Kick FX", 37 }, std::pair{ "Pick up", 38 },
                               std::pair{ "Siren", 36 }, std::pair{ "Boom", 39 }, std::pair{ "Noise sweep", 27 } })
        EXPECT_EQ (SoundPadStrip::iconFor (name), icon) << name;
    // Pads are numbered from 1 on screen, and Boom's 1.4 seconds show as 0:01. The dot isn't
    // ASCII, so the text has to be passed as UTF-8 explicitly.
    EXPECT_EQ (s.infoLine (5), juce::String (juce::CharPointer_UTF8 ("6 \xc2\xb7 0:01")));
    hub().pads.setSample ({}, 3);
    EXPECT_EQ (s.infoLine (3), juce::String (juce::CharPointer_UTF8 ("4 \xc2\xb7 empty")));

    // Press, drag off, release elsewhere: released. A right-click never plays.
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier), right (juce::ModifierKeys::rightButtonModifier);
    s.mouseDown (mouse (s, { 170, 30 }, left));
    EXPECT_TRUE (hub().pads.held[0]);
    // This point is above the pads, whose top is at 8. The release must go to the pad that was
    // pressed, not to whatever is under the pointer.
    s.mouseUp (mouse (s, { 600, 2 }, left));
    EXPECT_FALSE (hub().pads.held[0]);
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
    {
        // x = 300 is on pad 1, which runs from 268 to 376.
        s.mouseDown (mouse (s, { 300, 30 }, right));
        EXPECT_FALSE (hub().pads.held[1]);
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "a menu was showing";
        s.mouseUp (mouse (s, { 300, 30 }, right));
        EXPECT_FALSE (hub().pads.held[1]);
        // Lets the dismissed menu finish closing, so the next check can't find the old one.
        testsupport::pumpFor (50);
        s.mouseDown (mouse (s, { 262, 30 }, right));
        EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()) << "no menu between pads";
    }

    // Three files dropped on pad 2: only the first goes on.
    testsupport::TempFolder temp;
    juce::StringArray files;
    for (auto seconds : { 2.0, 3.0, 4.0 })
    {
        const auto f = temp.file (juce::String (seconds) + "s.wav");
        testsupport::writeWav (f, testsupport::makeSines (44100, (int) (seconds * 44100), { 300.0 }), 44100);
        files.add (f.getFullPathName());
    }
    // Matches the files' rate, so the lengths shown below don't depend on the device.
    hub().pads.sampleRate = 44100;
    // x = 280 is on the second pad, index 1. The pad after it keeps its own sound, so the extra
    // files don't spill over.
    s.filesDropped (files, 280, 30);
    EXPECT_EQ (hub().bank.pads[1].file, files[0]);
    EXPECT_EQ (hub().bank.pads[2].builtIn, 2);
    EXPECT_EQ (s.infoLine (1), juce::String (juce::CharPointer_UTF8 ("2 \xc2\xb7 0:02")));
    // A drop on the title area, outside the pads, changes nothing.
    s.filesDropped (files, 5, 5);
    EXPECT_EQ (hub().bank.pads[0].builtIn, 0);

    // Painted into an image, a held pad glows brighter than the others.
    hub().bank.press (2);
    juce::Image image (juce::Image::ARGB, 900, 64, true);
    {
        juce::Graphics g (image);
        s.paintEntireComponent (g, true);
    }
    const auto centre = s.padBounds[2].getCentre().toInt();
    const auto idle = s.padBounds[3].getCentre().toInt();
    // Both samples are taken at the same spot within their pads, 18 below the centre: y = 50,
    // still above the bottom edge at 56.
    EXPECT_GT (image.getPixelAt (centre.x, centre.y + 18).getBrightness(), image.getPixelAt (idle.x, idle.y + 18).getBrightness());
    hub().bank.releaseAll();
}
