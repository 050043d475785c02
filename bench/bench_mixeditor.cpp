// The mix editor's frame budget: painting a 1440 x 900 timeline view of a
// two-hour mix of 40 tracks (two of them expanded, with drawn dots) at 0.4,
// 14 and 60 px per bar, and the library browser's list over 10k and 50k
// tracks, each the best of several runs as a share of a 16.7 ms frame; the
// screen's 33 ms playback tick on that mix as a share of its 33 ms; and the
// silence an edit leaves in a playing mix, heard at the master tap while a
// driver thread runs the engine's callback at the device's pace.

#include "../tests/support/FakeAudioDevice.h"
#include "Bench.h"
#include "app/AppState.h"
#include "mixeditor/MixEditorController.h"
#include "mixeditor/MixLibraryBrowser.h"
#include "mixeditor/MixTimelineView.h"
#include "mixeditor/MixToolbar.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace
{
constexpr double frameSeconds = 1.0 / 60;

tunelark::Waveform overview (double seconds, int seed)
{
    tunelark::Waveform w;
    juce::Random random (seed);
    const auto n = (size_t) (seconds * w.pointsPerSecond);
    for (size_t i = 0; i < n; ++i)
    {
        const auto phase = std::fmod ((double) i / w.pointsPerSecond, 0.5) / 0.5;
        const auto section = std::fmod ((double) i / w.pointsPerSecond, 60.0) < 45.0 ? 1.0 : 0.3;
        w.low.push_back ((float) (section * (0.2 + 0.7 * std::exp (-6 * phase))));
        w.mid.push_back ((float) (0.2 + 0.3 * random.nextDouble()));
        w.high.push_back ((float) (0.1 + 0.3 * random.nextDouble()));
    }
    return w;
}

void fillLibrary (tunelark::Library& library, int trackCount)
{
    library.tracks.clear();
    library.tracks.reserve ((size_t) trackCount);
    juce::Random random (trackCount);
    for (int i = 0; i < trackCount; ++i)
    {
        tunelark::Track t;
        t.id = tunelark::newRecordId();
        t.title = "Track title number " + juce::String (random.nextInt (100000));
        t.artist = "Artist " + juce::String (i % 500);
        t.key = juce::String (1 + i % 12) + (i % 3 ? "A" : "B");
        t.bpm = 118 + random.nextDouble() * 12;
        t.duration = 180 + random.nextDouble() * 240;
        library.tracks.push_back (std::move (t));
    }
}

double paintSeconds (MixTimelineView& view)
{
    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    return bench::measure (5,
                           [&]
                           {
                               juce::Graphics g (image);
                               view.paintEntireComponent (g, true);
                           })
        .wallSeconds;
}
// A two-track mix of tones on disk; the edit is a drum level changed while it plays.
void editGap (AppState& state, const juce::File& folder)
{
    auto& library = state.library;
    tunelark::Mix mix;
    mix.id = tunelark::newRecordId();
    mix.name = "Gap";
    for (int i = 0; i < 2; ++i)
    {
        tunelark::Track t;
        t.id = "tone" + juce::String (i);
        t.bpm = 120;
        t.duration = 40;
        t.path = folder.getChildFile (t.id + ".wav").getFullPathName();
        juce::AudioBuffer<float> audio (2, 40 * 44100);
        for (int n = 0; n < audio.getNumSamples(); ++n)
            for (int c = 0; c < 2; ++c)
                audio.setSample (c, n, 0.2f * (float) std::sin (2 * juce::MathConstants<double>::pi * (220 + 110 * i) * n / 44100.0));
        juce::File (t.path).deleteFile();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (juce::File (t.path)), 44100, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        writer.reset();
        library.tracks.push_back (t);
        library.appendEntry (mix, t.id);
    }
    library.mixes.push_back (mix);
    state.openMixId = mix.id;

    auto& engine = state.engine;
    engine.deviceManager.removeAudioCallback (&engine);
    engine.deviceManager.closeAudioDevice();
    testsupport::FakeAudioDevice device (44100, 2, 0, 512);
    engine.audioDeviceAboutToStart (&device);

    // The longest run of silent samples at the master once the mix sounds.
    std::atomic<bool> heard{ false };
    std::atomic<juce::int64> run{ 0 }, longest{ 0 };
    engine.setTap (0,
                   [&] (const juce::AudioBuffer<float>& bus, juce::int64)
                   {
                       for (int n = 0; n < bus.getNumSamples(); ++n)
                       {
                           const auto silent = std::abs (bus.getSample (0, n)) < 1e-6f && std::abs (bus.getSample (1, n)) < 1e-6f;
                           if (!silent)
                           {
                               heard = true;
                               run = 0;
                           }
                           else if (heard && ++run > longest)
                           {
                               longest = run.load();
                           }
                       }
                   });

    std::atomic<bool> stop{ false };
    std::thread driver (
        [&]
        {
            std::vector<float> left (512), right (512);
            float* outs[2] = { left.data(), right.data() };
            auto next = std::chrono::steady_clock::now();
            while (!stop)
            {
                engine.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, 512, {});
                next += std::chrono::microseconds (512 * 1000000 / 44100);
                std::this_thread::sleep_until (next);
            }
        });

    {
        MixEditorController controller (state);
        controller.play (5.0);
        const auto pump = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };
        pump (1000);
        juce::int64 worst = 0;
        for (int edit = 0; edit < 5; ++edit)
        {
            longest = 0;
            library.mixes.back().entries[0].stemGains[tunelark::StemKind::drums] = 0.5 + 0.1 * edit;
            controller.commit();
            pump (1000);
            worst = std::max (worst, longest.load());
        }
        bench::report ("silence an edit leaves in a playing mix (worst of 5)", (double) worst / 44.1, "ms");
        stop = true;
        driver.join();
    }
    engine.setTap (0, {});
    engine.audioDeviceStopped();
}
} // namespace

int main (int argc, char** argv)
{
    // "paint", "browser", "tick" or "gap" runs only that part.
    const juce::String only = argc > 1 ? argv[1] : "";
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::createTempFile ("bench-mixeditor");
    folder.createDirectory();
    setenv ("TUNELARK_DATA", folder.getFullPathName().toRawUTF8(), 1);
    setenv ("JACK_DEFAULT_SERVER", "bench-no-server", 1);
    {
        AppState state;
        auto& library = state.library;

        // 40 tracks of three to four minutes at 120 to 128 BPM, each a 16-bar bass swap into the next.
        tunelark::Mix mix;
        mix.id = tunelark::newRecordId();
        mix.name = "Two hours";
        for (int i = 0; i < 40; ++i)
        {
            tunelark::Track t;
            t.id = "t" + juce::String (i);
            t.title = "Track " + juce::String (i + 1);
            t.bpm = 120 + (i * 7) % 9;
            t.firstBeat = 0.1;
            t.duration = 170 + (i * 13) % 60;
            t.key = juce::String (1 + i % 12) + "A";
            t.stemCount = i % 2 ? 6 : 4;
            library.waveforms[t.id] = std::make_shared<const tunelark::Waveform> (overview (t.duration, i));
            library.tracks.push_back (t);
            library.appendEntry (mix, t.id);
        }
        for (int i : { 19, 20 })
        {
            auto& entry = mix.entries[(size_t) i];
            entry.stemAutomation[tunelark::StemKind::vocals].points = { { 8, 1 }, { 16, 0.2 }, { 24, 0.2 }, { 32, 1 } };
            entry.automation[tunelark::filterLane].points = { { 40, 0.5 }, { 56, 0.9 } };
        }
        library.mixes.push_back (mix);
        state.openMixId = mix.id;

        MixEditorController controller (state);
        for (int i : { 19, 20 })
            controller.expandedEntries.insert (mix.entries[(size_t) i].id);
        MixTimelineView view (controller);
        view.setSize (1440, 900);

        const auto minutes = controller.buildTimeline().timeAtBar (lastSoundingBar (controller.buildTimeline())) / 60;
        bench::report ("mix length", minutes, "minutes");
        for (const auto zoom : { 0.4, 14.0, 60.0 })
        {
            if (only == "browser" || only == "tick" || only == "gap")
                break;
            controller.pixelsPerBar = zoom;
            view.fitToMix();
            // Over the two expanded clips in the middle of the mix.
            const auto middle = view.canvas.blockBounds (19).getX();
            view.viewport.setViewPosition (juce::jmax (0, (int) middle - 200), 0);
            const auto seconds = paintSeconds (view);
            bench::report (("paint timeline at " + juce::String (zoom, 1) + " px/bar").toRawUTF8(), seconds / frameSeconds, "of a frame");
        }

        // The screen's tick while the mix plays: the player's position, the
        // toolbar's clock and the playhead.
        if (only.isEmpty() || only == "tick")
        {
            MixToolbar toolbar (controller);
            toolbar.setSize (940, 58);
            controller.seek (3600.0);
            const auto tick = bench::measure (20,
                                              [&]
                                              {
                                                  controller.followPlayback();
                                                  toolbar.updateClock();
                                                  view.updatePlayhead();
                                              })
                                  .wallSeconds;
            bench::report ("playback tick on the two-hour mix", tick / (33.0 / 1000), "of its 33 ms");
        }

        // The browser lists again after an edit to a title (a full filter
        // and sort), checks on every other rebuild that nothing it shows has
        // changed, and hands its kept list to paints, drags and releases.
        MixLibraryBrowser browser (controller);
        for (const auto count : { 10000, 50000 })
        {
            if (only == "paint" || only == "tick" || only == "gap")
                break;
            fillLibrary (library, count);
            for (const auto* query : { "", "8a", "artist 42" })
            {
                browser.query = query;
                int edit = 0;
                const auto edited = bench::measure (5,
                                                    [&]
                                                    {
                                                        library.tracks[0].title = "Edited title " + juce::String (++edit);
                                                        browser.refilter();
                                                    })
                                        .wallSeconds;
                const auto unchanged = bench::measure (5, [&] { browser.refilter(); }).wallSeconds;
                size_t listed = 0;
                const auto kept = bench::measure (5, [&] { listed = browser.filteredTracks().size(); }).wallSeconds;
                const auto name =
                    juce::String (count / 1000) + "k tracks, query \"" + query + "\" (" + juce::String ((int) listed) + " listed): ";
                bench::report ((name + "list after an edit").toRawUTF8(), edited / frameSeconds, "of a frame");
                bench::report ((name + "rebuild, nothing changed").toRawUTF8(), unchanged / frameSeconds, "of a frame");
                bench::report ((name + "list for a paint").toRawUTF8(), kept / frameSeconds, "of a frame");
            }
        }
    }
    if (only.isEmpty() || only == "gap")
    {
        AppState state;
        editGap (state, folder);
    }
    folder.deleteRecursively();
    return 0;
}
