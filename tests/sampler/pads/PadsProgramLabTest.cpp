// The sound lab of the pads screen in the program itself, on a private
// display with a JACK dummy device and a playing kit: each tab of the pad
// panel and of the pattern panel is opened with a click, photographed (kept in
// TUNELARK_SNAPSHOTS when set) and checked for what it must show; knob and
// rack moves made while the pattern plays and "Rec auto" is on become lanes,
// and a modulator waiting to learn takes the next knob turned. The program
// lists its controls every second, so each opened page's controls are found
// where they are drawn; what it did is read back from the kit file it saves.

#include "PadsKitMaker.h"
#include "PadsProgramRig.h"
#include "RefreshRig.h"

#include "sampler/documents/Kit.h"
#include "sampler/documents/KitDocument.h"
#include "sampler/instruments/InstrumentEngines.h"
#include "sampler/studio/SamplerStudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

using namespace testsupport;
using padstest::Control;
using tunelark::sampler::Kit;
using tunelark::sampler::ModTargetKind;

namespace
{
constexpr int chordPad = 4, bellPad = 8;

bool haveTools()
{
    for (const auto* program : { "Xvfb", "jackd", "sox", "xdotool" })
        if (!haveProgram (program))
            return false;
    return true;
}

// The playing kit, with a low-passed Chord on pad 5 (key q) and a Bell on
// pad 9 (key a) that plays on two steps.
padstest::MadeKit makeLabKit (const juce::File& music)
{
    return padstest::makePadsKit (music,
                                  [] (SamplerStudio& studio)
                                  {
                                      studio.editShape (chordPad,
                                                        [] (tunelark::sampler::Pad& pad)
                                                        {
                                                            pad.shape.filter = 1;
                                                            pad.shape.cutoff = 0.4;
                                                            pad.shape.resonance = 0.55;
                                                            pad.shape.envAmount = 0.4;
                                                            pad.shape.attack = 0.05;
                                                            pad.shape.decay = 1.2;
                                                            pad.shape.sustain = 0.6;
                                                        });
                                      studio.setInstrument (bellPad, tunelark::sampler::engineBell);
                                      for (const int step : { 2, 10 })
                                          studio.toggleStep (bellPad, step);
                                  });
}

Kit readKitFile (const juce::File& data)
{
    return tunelark::sampler::readKit (juce::JSON::parse (data.getChildFile ("Sampler").getChildFile ("kit.json")));
}

// Reads the saved kit until `done` holds for it (the studio saves a second
// after the last change) or the time is up; the last kit read either way.
Kit savedKitWhen (const juce::File& data, const std::function<bool (const Kit&)>& done, int timeoutMs = 15000)
{
    Kit kit;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    do
    {
        kit = readKitFile (data);
        if (done (kit))
            break;
        pumpFor (200);
    } while (juce::Time::getMillisecondCounter() < end);
    return kit;
}

juce::String listOf (const std::vector<Control>& controls)
{
    juce::String text;
    for (const auto& c : controls)
        text << juce::String::repeatedString ("  ", c.depth) << c.type << " '" << c.label << "' " << c.area.toString() << "\n";
    return text;
}

// The first control below `parent` (listed after it, deeper) whose class
// contains `type` and whose label begins with `label`.
const Control* inside (const std::vector<Control>& controls, const Control* parent, const juce::String& type, const juce::String& label = {})
{
    if (parent == nullptr)
        return nullptr;
    for (auto at = controls.begin() + (parent - controls.data()) + 1; at != controls.end() && at->depth > parent->depth; ++at)
        if (at->type.contains (type) && at->label.startsWith (label) && !at->area.isEmpty())
            return &*at;
    return nullptr;
}

// The choice whose keys carry a tooltip beginning with `tooltip`.
const Control* choiceWithKeys (const std::vector<Control>& controls, const juce::String& tooltip)
{
    for (size_t i = 1; i < controls.size(); ++i)
        if (controls[i].type.contains ("Toggle") && controls[i].label.startsWith (tooltip))
            for (size_t j = i; j-- > 0;)
                if (controls[j].depth < controls[i].depth)
                    return controls[j].type.contains ("Choice") ? &controls[j] : nullptr;
    return nullptr;
}

// The share of an area's pixels in the hue of `colour` (lit keys, meters and
// texts drawn in it, at any of the shades their gradients give).
double tintShare (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    area = area.getIntersection (image.getBounds());
    int tinted = 0, all = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x, ++all)
        {
            const auto p = image.getPixelAt (x, y);
            const float dh = std::abs (p.getHue() - colour.getHue());
            tinted += std::min (dh, 1.0f - dh) < 0.04f && p.getSaturation() > 0.4f && p.getBrightness() > 0.3f ? 1 : 0;
        }
    return all > 0 ? (double) tinted / all : 0.0;
}

const juce::Colour amber{ 0xFFFAA63D }, green{ 0xFF40D77A }, red{ 0xFFE53935 };

// A step of the kit's pattern at 124 BPM, in ms.
constexpr double stepMs = 60000.0 / 124.0 / 4.0;

// A program on the lab kit at 1440 x 900 that lists its controls every second.
class PadsProgramLab : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!haveTools())
            GTEST_SKIP() << "needs Xvfb, jackd, sox and xdotool (tools/setup installs them)";
        const auto made = makeLabKit (music.folder());
        ASSERT_TRUE (made.problem.isEmpty()) << made.problem;
        ASSERT_TRUE (made.told.isEmpty()) << made.told.joinIntoString ("\n");
        rig = std::make_unique<padstest::ProgramRig> (data.folder(), 1440, 900,
                                                      juce::StringArray{ "TUNELARK_DEMO_UI=" + padstest::listingScript (280) });
        ASSERT_TRUE (rig->problem.isEmpty()) << rig->problem;
        ASSERT_TRUE (rig->focus()) << rig->log();
        origin = rig->window().getPosition();
        pictures = padstest::pictureFolder (work.file ("pictures"));
    }

    // Clicks key `k` of the choice whose keys' tooltips begin with `tooltip`,
    // then reads the controls the program shows after it.
    void clickKey (const juce::String& tooltip, int k)
    {
        const auto* key = padstest::keyOf (rig->controls, choiceWithKeys (rig->controls, tooltip), k);
        ASSERT_NE (key, nullptr) << tooltip << " key " << k << "\n" << listOf (rig->controls);
        ASSERT_TRUE (rig->click (*key));
        ASSERT_TRUE (rig->relist()) << rig->log().getLastCharacters (4000);
    }
    void padTab (int k) { clickKey ("Sound: the sample. Shape:", k); }
    void labTab (int k) { clickKey ("Pattern; the sound lab", k); }

    // A pad key struck as a finger strikes it; it plays and selects its pad
    // (the program takes it before any click that follows).
    void strike (const juce::String& key) { ASSERT_TRUE (rig->xdotool ({ "keydown", key, "sleep", "0.15", "keyup", key })) << rig->failed; }

    // Space starts the kit; it runs once the step row rings its running step.
    void startKit()
    {
        const auto* row = find ("StepRow");
        ASSERT_NE (row, nullptr) << listOf (rig->controls);
        const auto area = row->area;
        ASSERT_TRUE (rig->xdotool ({ "keydown", "space", "sleep", "0.3", "keyup", "space" })) << rig->failed;
        ASSERT_TRUE (pumpUntil ([&] { return padstest::readSteps (rig->look (area), 16).playing >= 0; }, realTime (30000)))
            << "the kit never started\n"
            << rig->log().getLastCharacters (3000);
    }

    const Control* find (const juce::String& type, const juce::String& label = {}) { return rig->find (type, label); }
    juce::Rectangle<int> inPicture (const Control* c) const { return c->area - origin; }

    // A picture kept for a person to look at.
    juce::Image shoot (const juce::String& name)
    {
        auto image = rig->shoot (pictures.getChildFile (name));
        EXPECT_TRUE (image.isValid()) << name << ": " << rig->failed;
        return image;
    }
    // The first picture, taken over and over, that shows what `shows` looks
    // for (a busy machine paints late); kept for a person to look at.
    juce::Image shootWhen (const juce::String& name, const std::function<bool (const juce::Image&)>& shows)
    {
        auto image = rig->shootWhen (pictures.getChildFile (name), shows);
        EXPECT_TRUE (image.isValid()) << name << ": " << rig->failed;
        return image;
    }

    const ScopedDataFolder data;
    TempFolder music, work;
    std::unique_ptr<padstest::ProgramRig> rig;
    juce::Point<int> origin;
    juce::File pictures;
};
} // namespace

// Space starts the kit; q selects the filtered Chord, whose "Shape" tab shows
// its low-pass; a selects the Bell, whose "Inst" tab lights its engine; the
// Buses and Mixer tabs meter what plays; the "Song" tab's add key puts the
// selected bank at the end of the song, and its page lists the entries.
TEST_F (PadsProgramLab, EachTabShowsItsPageForTheSelectedPadAndThePlayingKit)
{
    startKit();

    strike ("q");
    padTab (1);
    const auto* shapePage = find ("ShapePage");
    ASSERT_NE (shapePage, nullptr) << listOf (rig->controls);
    EXPECT_NE (inside (rig->controls, shapePage, "Knob", "Cutoff 317 Hz"), nullptr) << "the Chord's cutoff\n" << listOf (rig->controls);
    EXPECT_NE (inside (rig->controls, shapePage, "Knob", "Resonance 55%"), nullptr) << listOf (rig->controls);
    const auto* filter = inside (rig->controls, shapePage, "Choice");
    const auto* off = padstest::keyOf (rig->controls, filter, 0);
    const auto* low = padstest::keyOf (rig->controls, filter, 1);
    ASSERT_TRUE (off != nullptr && low != nullptr && padstest::keyOf (rig->controls, filter, 3) != nullptr) << listOf (rig->controls);
    const auto shape = shootWhen ("lab-shape-filtered-chord.png", [&] (const juce::Image& p)
                                  { return tintShare (p, inPicture (low), amber) > 0.3 && tintShare (p, inPicture (off), amber) < 0.05; });
    EXPECT_GT (tintShare (shape, inPicture (low), amber), 0.3) << "Low is lit";
    EXPECT_LT (tintShare (shape, inPicture (off), amber), 0.05) << "Off is not";

    strike ("a");
    padTab (2);
    const auto* instrumentPage = find ("InstrumentPage");
    ASSERT_NE (instrumentPage, nullptr) << listOf (rig->controls);
    const auto* melodic = inside (rig->controls, instrumentPage, "Choice");
    const auto* bell = padstest::keyOf (rig->controls, melodic, 6);
    const auto* bass = padstest::keyOf (rig->controls, melodic, 0);
    ASSERT_TRUE (bell != nullptr && bass != nullptr) << listOf (rig->controls);
    int knobs = 0;
    for (const auto& c : rig->controls)
        knobs += c.type.endsWith ("Knob") && instrumentPage->area.contains (c.area) ? 1 : 0;
    EXPECT_EQ (knobs, (int) tunelark::sampler::engineParams (tunelark::sampler::engineBell).size())
        << "a knob for each of the Bell's parameters\n"
        << listOf (rig->controls);
    EXPECT_GE (knobs, 3);
    const auto inst = shootWhen ("lab-inst-bell.png", [&] (const juce::Image& p)
                                 { return tintShare (p, inPicture (bell), green) > 0.3 && tintShare (p, inPicture (bass), green) < 0.05; });
    EXPECT_GT (tintShare (inst, inPicture (bell), green), 0.3) << "Bell is lit";
    EXPECT_LT (tintShare (inst, inPicture (bass), green), 0.05) << "Bass is not";

    // The Bell's other pages, and the pattern panel's perform and generate
    // pages: each shows alone in its panel, drawn.
    const struct
    {
        bool padPanel;
        int tab;
        const char* page;
        const char* picture;
    } others[] = { { true, 3, "ArpPage", "lab-arp-bell.png" },          { true, 4, "SynthPage", "lab-synth-bell.png" },
                   { true, 5, "FxRackPanel", "lab-padfx-bell.png" },     { false, 3, "PerformPage", "lab-perform.png" },
                   { false, 4, "GeneratePage", "lab-generate.png" } };
    for (const auto& o : others)
    {
        if (o.padPanel)
            padTab (o.tab);
        else
            labTab (o.tab);
        int shown = 0;
        for (const auto& c : rig->controls)
            shown += c.type == "samplerui::" + juce::String (o.page) ? 1 : 0;
        ASSERT_EQ (shown, 1) << o.page << "\n" << listOf (rig->controls);
        const auto* page = find (o.page);
        const auto drawnWell = [&] (const juce::Image& p)
        {
            const auto c = padstest::census (p, inPicture (page));
            return c.bright > c.sampled / 200;
        };
        const auto picture = shootWhen (o.picture, drawnWell);
        const auto drawn = padstest::census (picture, inPicture (page));
        EXPECT_GT (drawn.bright, drawn.sampled / 200) << o.page << ": its captions and values";
    }

    // Two looks a moment apart while the kit plays: the meters show sound, and move.
    labTab (1);
    std::vector<const Control*> meters;
    for (const auto& c : rig->controls)
        if (c.type.contains ("Meter"))
            meters.push_back (&c);
    ASSERT_EQ (meters.size(), 4u) << "a meter per bus\n" << listOf (rig->controls);
    // Looks are taken until the meters show sound and then until they have
    // moved: a loaded machine can paint nothing new for a while, or catch the
    // kit between two hits.
    const auto movedWithin = [&] (const char* name, const std::function<double (const juce::Image&)>& share, double enough)
    {
        double most = 0;
        rig->shootWhen (work.file (name),
                        [&] (const juce::Image& later)
                        {
                            most = std::max (most, share (later));
                            return most > enough;
                        });
        return most;
    };
    const auto litShare = [&] (const juce::Image& p)
    {
        double lit = 0;
        for (const auto* m : meters)
            lit = std::max (lit, tintShare (p, inPicture (m), green) + tintShare (p, inPicture (m), red));
        return lit;
    };
    const auto buses = shootWhen ("lab-buses-playing.png", [&] (const juce::Image& p) { return litShare (p) > 0.1; });
    const double lit = litShare (buses);
    const auto moved = movedWithin (
        "buses-later.png",
        [&] (const juce::Image& later)
        {
            double most = 0;
            for (const auto* m : meters)
                most = std::max (most, padstest::changedShare (buses, later, inPicture (m)));
            return most;
        },
        0.02);
    EXPECT_GT (lit, 0.1) << "the Drums bus meters the kit";
    EXPECT_GT (moved, 0.02) << "and follows it";

    labTab (5);
    const auto* mixer = find ("MixerPage");
    ASSERT_NE (mixer, nullptr) << listOf (rig->controls);
    const auto mix =
        shootWhen ("lab-mixer-playing.png", [&] (const juce::Image& p) { return tintShare (p, inPicture (mixer), green) > 0.002; });
    EXPECT_GT (tintShare (mix, inPicture (mixer), green), 0.002) << "the playing pads' meters";
    const auto mixMoved = movedWithin (
        "mixer-later.png", [&] (const juce::Image& later) { return padstest::changedShare (mix, later, inPicture (mixer)); }, 0.001);
    EXPECT_GT (mixMoved, 0.001) << "move";

    // Bank A twice, then bank B, from the song page's add key.
    labTab (6);
    const auto* add = find ("ChromeButton", "Add bank A");
    const auto* bankB = find ("BankKey", "Bank B");
    ASSERT_TRUE (add != nullptr && bankB != nullptr) << listOf (rig->controls);
    const auto addArea = add->area;
    ASSERT_TRUE (rig->click (addArea.getCentre()));
    ASSERT_TRUE (rig->click (addArea.getCentre()));
    ASSERT_TRUE (rig->click (*bankB));
    // While the pattern plays the bank changes at the end of the loop, and
    // its key lights then.
    const auto bKey = inPicture (bankB).reduced (4);
    const auto switched = rig->shootWhen (work.file ("bank.png"), [&] (const juce::Image& p) { return tintShare (p, bKey, red) > 0.3; });
    ASSERT_GT (tintShare (switched, bKey, red), 0.3) << "bank B selected";
    ASSERT_TRUE (rig->click (addArea.getCentre()));
    const auto kit = savedKitWhen (data.folder(), [] (const Kit& k) { return k.song.size() >= 3; });
    ASSERT_EQ (kit.song.size(), 3u);
    EXPECT_EQ (kit.song[0].bank, 0);
    EXPECT_EQ (kit.song[1].bank, 0);
    EXPECT_EQ (kit.song[2].bank, 1);
    ASSERT_TRUE (rig->relist());
    const auto* songPage = find ("SongPage");
    ASSERT_NE (songPage, nullptr) << listOf (rig->controls);
    const auto song = shootWhen ("lab-song-entries.png",
                                 [&] (const juce::Image& p)
                                 {
                                     const auto c = padstest::census (p, inPicture (songPage));
                                     return c.bright > c.sampled / 200;
                                 });
    const auto census = padstest::census (song, inPicture (songPage));
    EXPECT_GT (census.bright, census.sampled / 200) << "the entries and their texts";

    EXPECT_TRUE (rig->isRunning()) << rig->log();
    EXPECT_FALSE (rig->log().contains ("[sampler] ")) << rig->log();
}

// With the "Auto" lane view and "Rec auto" on while the kit plays, a drag of
// the kit rack's echo level and a turn of the Chord's cutoff become two lanes
// of bank A, shown in the Auto view. Then "Learn" on the modulators page
// waits, and the next knob turned (the Chord's resonance) becomes its target.
TEST_F (PadsProgramLab, MovesWhileRecordingBecomeLanesAndAWaitingModulatorLearnsTheNextKnob)
{
    const auto* laneChoice = choiceWithKeys (rig->controls, "The step detail shown under the steps");
    ASSERT_NE (laneChoice, nullptr) << listOf (rig->controls);
    clickKey ("The step detail shown under the steps", 11);
    const auto* recAutoKey = find ("", "Record automation: while the pattern plays");
    const auto* overdub = find ("", "Overdub: write only while the knob moves");
    const auto* detail = find ("StepDetailRow");
    ASSERT_TRUE (recAutoKey != nullptr && overdub != nullptr && detail != nullptr) << listOf (rig->controls);
    // Later listings replace the controls; these are kept by value.
    const auto recAuto = recAutoKey->area.getCentre();
    const auto detailArea = inPicture (detail);
    const auto noLanes = shoot ("lab-auto-no-lanes.png");

    // Overdub writes only while a control moves, so each lane keeps its move.
    ASSERT_TRUE (rig->click (*overdub));
    ASSERT_TRUE (rig->click (recAuto));
    startKit();

    // The kit rack's echo level, from a tenth to nine tenths in twelve moves,
    // a step (at 124 BPM) or more apart as the program takes them: over about
    // twelve of the loop's sixteen steps.
    labTab (7);
    const auto* echo = find ("AmountBar", "Echo level");
    ASSERT_NE (echo, nullptr) << listOf (rig->controls);
    const auto bar = echo->area;
    ASSERT_TRUE (rig->dragSeen ({ bar.getX() + bar.getWidth() / 10, bar.getCentreY() },
                                { bar.getX() + bar.getWidth() * 9 / 10, bar.getCentreY() }, 12, bar, stepMs))
        << rig->failed;

    const auto* kitRack = find ("FxRackPanel");
    ASSERT_NE (kitRack, nullptr) << listOf (rig->controls);
    shoot ("lab-fx-kit-rack.png");

    // The Chord's cutoff, turned up in eight moves, a step or more apart.
    strike ("q");
    padTab (1);
    const auto* cutoff = find ("Knob", "Cutoff");
    ASSERT_NE (cutoff, nullptr) << listOf (rig->controls);
    const auto knob = cutoff->area.getCentre();
    ASSERT_TRUE (rig->dragSeen (knob, knob - juce::Point<int> (0, 60), 8, cutoff->area, stepMs)) << rig->failed;

    labTab (0);
    const auto lanes =
        shootWhen ("lab-auto-lanes.png", [&] (const juce::Image& p) { return padstest::changedShare (noLanes, p, detailArea) > 0.05; });
    EXPECT_GT (padstest::changedShare (noLanes, lanes, detailArea), 0.05) << "the lane is drawn in the step detail row";

    // "Rec auto" off ends the pass; the kit is saved with both lanes.
    ASSERT_TRUE (rig->click (recAuto));
    const auto kit = savedKitWhen (data.folder(), [] (const Kit& k) { return !k.banks.empty() && k.banks[0].automation.size() >= 2; });
    ASSERT_FALSE (kit.banks.empty());
    const auto& automation = kit.banks[0].automation;
    ASSERT_EQ (automation.size(), 2u) << "one lane for each control moved";
    EXPECT_EQ (automation[0].target, ModTargetKind::rackLevel);
    EXPECT_EQ (automation[0].index, 1) << "the echo's slot";
    EXPECT_EQ (automation[1].target, ModTargetKind::padCutoff);
    EXPECT_EQ (automation[1].index, chordPad) << "bank A's pad 5";
    for (const auto& lane : automation)
    {
        std::set<int> levels;
        float low = 1, high = 0;
        for (int s = 0; s < 16; ++s)
        {
            levels.insert (juce::roundToInt (lane.values[(size_t) s] * 100));
            low = std::min (low, lane.values[(size_t) s]);
            high = std::max (high, lane.values[(size_t) s]);
        }
        // A sanitizer build's message thread takes a drag's moves in bursts,
        // which land on fewer steps.
        if (sanitizerSlowdown() == 1.0)
        {
            EXPECT_GE (levels.size(), 4u) << "the move's values over the steps it passed";
        }
        EXPECT_GT (high - low, 0.3f) << "from where it began to where it ended";
    }
    EXPECT_NEAR (kit.master.effects.slots[1].amount, 0.9, 0.05) << "the echo level where the drag ended";

    // "Learn" on modulator 1: the screen says what it waits for.
    labTab (2);
    const auto* learn = find ("ChromeButton", "Learn");
    const auto* tabs = choiceWithKeys (rig->controls, "Pattern; the sound lab");
    ASSERT_TRUE (learn != nullptr && tabs != nullptr) << listOf (rig->controls);
    const auto statusArea = juce::Rectangle<int> (tabs->area.getRight(), tabs->area.getY(),
                                                  rig->window().getRight() - tabs->area.getRight(), tabs->area.getHeight());
    const auto before = rig->shoot (work.file ("before-learn.png"));
    ASSERT_TRUE (rig->click (*learn));
    const auto learning =
        shootWhen ("lab-modulators-learning.png", [&] (const juce::Image& p)
                   { return tintShare (p, statusArea - origin, red) > tintShare (before, statusArea - origin, red) + 0.01; });
    EXPECT_GT (tintShare (learning, statusArea - origin, red), tintShare (before, statusArea - origin, red) + 0.01)
        << "the learn hint beside the tabs";

    // The Chord's resonance, nudged once while modulator 1 waits, becomes its
    // target; that one turn is the learn's, not the knob's.
    ASSERT_TRUE (rig->relist());
    const auto* resonance = find ("Knob", "Resonance");
    ASSERT_NE (resonance, nullptr) << listOf (rig->controls);
    const auto turn = resonance->area.getCentre();
    ASSERT_TRUE (rig->xdotool ({ "mousemove", juce::String (turn.x), juce::String (turn.y), "sleep", "0.15", "mousedown", "1", "sleep", "0.1",
                                 "mousemove", juce::String (turn.x), juce::String (turn.y - 3), "sleep", "0.1", "mouseup", "1", "sleep", "0.1",
                                 "mousemove", "1599", "999" }));
    const auto learnt = savedKitWhen (data.folder(), [] (const Kit& k) { return k.mods[0].target.kind != ModTargetKind::none; });
    EXPECT_EQ (learnt.mods[0].target.kind, ModTargetKind::padResonance);
    EXPECT_EQ (learnt.mods[0].target.index, chordPad);
    EXPECT_NEAR (learnt.banks[0].pads[(size_t) chordPad].shape.resonance, 0.55, 1e-6) << "a learning turn leaves the knob's own value";
    const auto done =
        shootWhen ("lab-modulators-learnt.png", [&] (const juce::Image& p)
                   { return tintShare (p, statusArea - origin, red) < tintShare (learning, statusArea - origin, red) - 0.01; });
    EXPECT_LT (tintShare (done, statusArea - origin, red), tintShare (learning, statusArea - origin, red) - 0.01) << "the hint is gone";

    EXPECT_TRUE (rig->isRunning()) << rig->log();
    EXPECT_FALSE (rig->log().contains ("[sampler] ")) << rig->log();
}

// The learn hint shares the tab row with the pattern panel's help button: at
// every size its text ends left of the button, and the button keeps its clicks.
class PadsLabLearnHint : public padstest::RefreshRig
{
};

TEST_F (PadsLabLearnHint, EndsLeftOfTheHelpButtonAndLeavesItsClicks)
{
    studio->learningMod = 0;
    studio->sendChangeMessage();
    pendingChanges();
    ASSERT_TRUE (screen->learnStatus.getText().isNotEmpty());
    for (const auto size : { juce::Point<int> (1440, 900), juce::Point<int> (980, 600), juce::Point<int> (1920, 1080) })
    {
        screen->setBounds (0, 0, size.x, size.y);
        const auto& hint = screen->learnStatus;
        const auto& help = screen->patternPanel.help;
        ASSERT_TRUE (help.isVisible());
        EXPECT_LE (hint.getRight() - hint.getBorderSize().getRight(), help.getX()) << size.toString() << ": the text stops before the button";
        EXPECT_EQ (screen->patternPanel.getComponentAt (help.getBounds().getCentre()), &help) << size.toString();
        EXPECT_EQ (screen->patternPanel.getComponentAt (help.getBounds().reduced (3).getBottomLeft()), &help) << size.toString();
    }
}
