// What the groove screen's transport, lane and take controls do.
#include "sampler/groove/GrooveScreen.h"

#include "app/Analytics.h"
#include "app/AppState.h"
#include "decks/LiveDecks.h"
#include "sampler/studio/SamplerStudio.h"
#include "ui/ErrorBox.h"

#include <cmath>
#include <limits>

using tunelark::sampler::GrooveTrack;

void GrooveScreen::tell (const juce::String& message)
{
    // The handler may be unset, and calling an empty one would fail; the message is then dropped.
    if (SamplerStudio::showMessage)
        SamplerStudio::showMessage (message);
}

void GrooveScreen::playPressed()
{
    // Goes by the engine's own flag, not the button's caption, which lags until the next timer
    // pass.
    if (studio->grooveEngine.playing.load())
        studio->stopGroove();
    else
        studio->startGroove();
}

void GrooveScreen::tempoChanged (double bpm)
{
    auto& s = *studio;
    s.setGrooveFollow (false); // typing or dragging a tempo stops following the decks
    // The undo step has to be taken before the tempo changes, or it would hold the new value.
    s.pushGrooveUndo ("bpm");
    // A typed 300 becomes 250. The lower bound also keeps the tempo above zero, which planTake
    // divides by.
    s.groove.bpm = juce::jlimit (40.0, 250.0, bpm);
    s.tempoChangedAt = std::max (s.clock(), (juce::uint32) 1);
    s.rebuildArrangement();
    s.dirty = true;
    s.sendChangeMessage();
}

void GrooveScreen::storeRecordOptions()
{
    // The reverse of loopBarsChoiceIndex: index 2 means 4 bars. The clamp turns an index of -1,
    // nothing selected, into 1 bar.
    static constexpr int bars[] = { 1, 2, 4, 8 };
    SamplerStudio::GrooveRecordOptions options;
    options.now = takeStartChoice.selected == 1;
    options.loop = loopToggle.on;
    options.overdub = overdubToggle.on;
    options.loopBars = bars[juce::jlimit (0, 3, loopBarsChoice.selected)];
    studio->setGrooveRecordOptions (options);
}

//==============================================================================
// Lanes

void GrooveScreen::publishMonitoring()
{
    studio->publishMonitoring();
}

void GrooveScreen::addLane()
{
    auto& s = *studio;
    auto& tracks = s.groove.tracks;
    int ordinary = 0;
    for (const auto& t : tracks)
        ordinary += t.recording ? 0 : 1;
    // Checked before the undo step is taken, so a refused press leaves nothing to undo.
    if (ordinary >= 8 || tracks.size() >= 12)
        return;
    s.pushGrooveUndo ({});

    GrooveTrack lane;
    lane.name = "Track " + juce::String (ordinary + 1);
    lane.volume = 0.8;
    // Finds the first recording lane, or the end if there is none, so that ordinary lanes stay
    // ahead of recording ones. With two ordinary lanes and one recording lane, q is 2 and the
    // recording lane moves to index 3.
    int q = 0;
    while (q < (int) tracks.size() && !tracks[(size_t) q].recording)
        ++q;
    // Inserting shifts the later lanes and invalidates references into the vector. Lanes are held
    // by index, so each stored index from q upward must move by one; -1 stays as it is because q
    // is never negative.
    tracks.insert (tracks.begin() + q, lane);

    // The armed, selected and recording lanes keep pointing at the same lanes.
    if (s.armedTrack >= q)
        ++s.armedTrack;
    if (s.selectedClipTrack >= q)
        ++s.selectedClipTrack;
    if (s.grooveTakeExists() && s.takeContext.track >= q)
        ++s.takeContext.track;
    if (s.armedTrack >= (int) tracks.size())
        s.armedTrack = -1;

    publishMonitoring();
    // Runs after the lanes and indices are final, so the arrangement and the listeners see a
    // consistent groove.
    s.rebuildArrangement();
    s.dirty = true;
    s.sendChangeMessage();
}

void GrooveScreen::addRecordingLane()
{
    auto& s = *studio;
    auto& tracks = s.groove.tracks;
    int recording = 0;
    for (const auto& t : tracks)
        recording += t.recording ? 1 : 0;
    if (recording >= 4 || tracks.size() >= 12)
        return;
    s.pushGrooveUndo ({});

    GrooveTrack lane;
    lane.name = "Rec " + juce::String (recording + 1);
    lane.volume = 0.8;
    lane.recording = true;
    lane.input = 0;
    lane.monitor = true;
    // Appending moves no existing lane, so unlike in addLane no index needs shifting.
    tracks.push_back (lane);

    // The new lane is armed only if none was, so adding one doesn't take the arming away from
    // another lane.
    if (s.armedTrack < 0)
        s.armedTrack = (int) tracks.size() - 1;
    else if (s.armedTrack >= (int) tracks.size())
        s.armedTrack = -1;

    publishMonitoring();
    s.rebuildArrangement();
    s.dirty = true;
    s.sendChangeMessage();
}

//==============================================================================
// Takes

GrooveScreen::TakePlan GrooveScreen::planTake (const TakeClock& c, bool startNow, bool loop, int loopBars)
{
    TakePlan plan;
    const int bars = std::max (1, c.bars);
    // At 120 bpm and 44100 Hz a bar is 88200 samples. The length stays fractional and each bar
    // start is rounded by itself, so errors don't add up: at 130 bpm bar 3 starts at 244246, while
    // three rounded bars would give 244245.
    const double k = 240.0 / c.bpm * c.rate; // samples per bar of four beats
    const auto barStart = [k] (int b) { return (std::int64_t) std::llround (b * k); };
    const auto g = barStart (bars);
    const int l = juce::jlimit (1, 16, loopBars);
    // No plan starts earlier than this, 2048 samples from now or about 46 ms at 44100 Hz.
    const auto t0 = c.now + 2048;
    const auto t = c.loopLength;

    if (c.playing && t > 0)
    {
        // The remainder is negative when t0 lies before the origin, so t is added: -300 in a loop
        // of 1000 becomes 700.
        const auto m = ((t0 - c.origin) % t + t) % t; // where the arrangement is at t0
        // A looped take waits for a bar even when asked to start now, since its passes must begin
        // on one.
        if (!startNow || loop)
        {
            // The small subtraction absorbs floating-point error; without it, a position exactly
            // on a bar could be pushed to the next one.
            auto b = (int) std::ceil ((double) m / k - 1e-9);
            if (b >= bars)
                b = 0; // the next bar wraps to the first
            plan.bar = b;
            // Waits from m to that bar, across the loop's end if needed. With a loop of 1411200
            // and m at 1400000, bar 0 is 11200 samples away.
            plan.start = t0 + ((barStart (b) - m) % t + t) % t;
        }
        else
        {
            // The last bar that starts at or before m, so the offset is never
            // negative and the bar is one of the groove's.
            auto b = juce::jlimit (0, bars - 1, (int) std::floor ((double) m / k));
            // Bar starts are rounded, so the floor above can be one bar off; these two loops
            // correct it. At 130 bpm m = 81415 floors to bar 0, yet bar 1 starts exactly there.
            while (b > 0 && barStart (b) > m)
                --b;
            while (b + 1 < bars && barStart (b + 1) <= m)
                ++b;
            plan.bar = b;
            plan.offset = m - barStart (b);
            plan.start = t0;
        }
    }
    else
    {
        // Also reached when the engine plays but the arrangement has no length. The bar stays 0,
        // because the groove begins with the take.
        plan.start = c.deckNextBar.has_value() ? std::max (t0, *c.deckNextBar) : t0;
        plan.startsGroove = true;
    }

    if (loop)
    {
        // A pass can't run past the groove's end: from bar 14 of 16, a four-bar loop records two
        // bars.
        plan.passLength = std::max<std::int64_t> (1, std::llround (k * std::min (bars - plan.bar, l)));
        // Limits the recorded audio to about 300 seconds and 16 passes, but always allows one.
        // Four bars at 120 bpm last 8 s, so 37 would fit and 16 are used.
        plan.passes = (int) juce::jlimit<std::int64_t> (1, 16, (std::int64_t) (c.rate * 300.0 / (double) plan.passLength));
        // The arrangement returns to the same bar once per groove, so passes start a whole groove
        // apart even when each is shorter.
        plan.loopLength = std::max (g, plan.passLength);
    }
    else
    {
        // A single pass runs to the end of the groove: starting 8200 samples into the last bar of
        // 88200 leaves 80000.
        plan.passLength = std::max<std::int64_t> (1, g - barStart (plan.bar) - plan.offset);
        plan.passes = 1;
        plan.loopLength = plan.passLength;
    }
    return plan;
}

std::int64_t GrooveScreen::takeLatency() const
{
    const double offsetMs = LiveDecks::instance != nullptr ? LiveDecks::instance->micLoopOffsetMs : 0.0;
    auto* device = state.engine.deviceManager.getCurrentAudioDevice();
    const double rate = device != nullptr ? device->getCurrentSampleRate() : 44100.0;
    // The offset is in milliseconds: 10 ms at 48000 Hz adds 480 samples. Without decks it counts
    // as 0, and without a device 44100 Hz is assumed and no input latency is added.
    std::int64_t latency = std::llround (offsetMs * rate / 1000.0) + state.engine.outputLatency();
    if (device != nullptr)
        latency += device->getInputLatencyInSamples();
    return latency;
}

void GrooveScreen::takePressed()
{
    auto& s = *studio;
    auto& engine = s.grooveEngine;
    // Read once, so that stopping and planning each work from a single moment.
    const auto now = (std::int64_t) state.engine.sampleCounter.load();

    if (auto* take = engine.takeSlot.owned.get(); take != nullptr)
    {
        if (now > take->start)
            take->stopAt.store (now); // running: it ends here, and the studio's timer keeps what it got
        else
            engine.setTake (nullptr); // armed only: nothing is recorded
        s.sendChangeMessage();
        return;
    }

    const auto& tracks = s.groove.tracks;
    if (s.armedTrack < 0 || s.armedTrack >= (int) tracks.size())
    {
        tell ("Arm a track first: its R key (or add a recording track).");
        return;
    }
    if (!s.requireMicrophone())
        return;

    auto& settings = state.settings();
    const bool startNow = settings.getBoolValue ("groove.rec.now", false);
    const bool loop = settings.getBoolValue ("groove.rec.loop", false);
    const bool overdub = settings.getBoolValue ("groove.rec.overdub", false);
    const int loopBars = juce::jlimit (1, 16, settings.getIntValue ("groove.rec.loopBars", 4));

    TakeClock clock;
    clock.rate = engine.sampleRate.load();
    clock.bpm = s.groove.bpm;
    clock.bars = s.groove.bars;
    clock.now = now;
    clock.playing = engine.playing.load();
    clock.origin = engine.publishedAnchor.load();
    clock.loopLength = engine.publishedLength.load();
    if (settings.getBoolValue ("groove.follow", true))
        clock.deckNextBar = s.deckBeatInfo();
    const auto plan = planTake (clock, startNow, loop, loopBars);
    const auto& lane = tracks[(size_t) s.armedTrack];

    // The whole take is held in memory from the start: one that can't be had arms nothing.
    const auto frames = plan.passLength * plan.passes;
    // Two channels of four-byte floats, so the limit of 2^29 bytes allows 67108864 frames, about
    // 25 minutes at 44100 Hz. The int check is needed because setSize takes an int.
    const auto bytes = frames * 2 * (std::int64_t) sizeof (float);
    std::unique_ptr<tunelark::sampler::GrooveTake> take;
    if (frames <= std::numeric_limits<int>::max() && bytes <= maxTakeBytes)
    {
        try
        {
            take = std::make_unique<tunelark::sampler::GrooveTake>();
            take->buffer.setSize (2, (int) frames);
            take->buffer.clear();
        }
        catch (const std::bad_alloc&)
        {
            take.reset();
        }
    }
    if (take == nullptr)
    {
        // Rounds up to whole megabytes: 600000000 bytes are reported as 573 MB.
        tell ("This take is too long to record: it would need " + juce::String ((bytes + (1 << 20) - 1) >> 20) +
              " MB of memory. Record a loop, or shorten the groove or raise its tempo.");
        return;
    }

    // Done only once the buffer exists, so a refused take doesn't start the groove. The start
    // position is written before the playing flag that makes it count.
    if (plan.startsGroove)
    {
        engine.startRequest = plan.start;
        engine.playing = true;
    }

    // Reset first so that nothing carries over from the previous take, and filled before setTake
    // hands the take to the engine.
    s.takeContext = {};
    s.takeContext.track = s.armedTrack;
    s.takeContext.bar = plan.bar;
    s.takeContext.offset = (int) plan.offset;
    s.takeContext.bpm = s.groove.bpm;
    s.takeContext.now = startNow;
    s.takeContext.loop = loop;
    s.takeContext.overdub = overdub;
    s.takeContext.loopBars = loopBars;

    take->start = plan.start;
    // The names differ here: the take's passLength is the distance between pass starts, and
    // passSamples is the length recorded in each. A four-bar loop in 16 bars at 120 bpm and 44100
    // Hz has 1411200 and 352800.
    take->passLength = plan.loopLength;
    take->latency = takeLatency();
    take->passSamples = (std::int32_t) plan.passLength;
    take->passes = plan.passes;
    take->source = lane.input;
    take->stereo = lane.stereo;
    take->progress = plan.start;
    // Ownership moves to the engine, so every field has to be set before this line, and take is
    // empty after it.
    engine.setTake (std::move (take));

    if (Analytics::isEnabled())
        Analytics::send ("groove_take", { { "mode", loop       ? "loop"
                                                    : startNow ? "now"
                                                               : "bar" },
                                          { "overdub", overdub ? 1 : 0 },
                                          { "stereo", lane.stereo ? 1 : 0 },
                                          { "input", lane.input == 1 ? "input" : "mics" } });
    s.sendChangeMessage();
}
