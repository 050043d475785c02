// The library screen's track table over synthetic libraries of 10k and 50k
// tracks: a refresh (filter and sort, with a selection to restore) by the
// added date, by title and with a search, a refresh after a gathered change
// of an import under way by four sorts, and painting a screenful of rows
// (the visible cells of 20 rows), and scrolling through the rows. Each runs
// on the message thread.

#include "Bench.h"
#include "ScreenBench.h"
#include "TableLibrary.h"

#include "app/AppState.h"
#include "library/DataFolder.h"
#include "library/Waveform.h"
#include "libraryui/LibraryScreen.h"
#include "libraryui/TrackTable.h"
#include "ui/TunelarkLookAndFeel.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace
{
// Overview files for the tracks of rows [begin, end): a few shapes of a
// five-minute track, written once and hard-linked under each track's id.
void writeOverviews (const juce::StringArray& rows, int begin, int end)
{
    const auto shapes = bench::writeOverviewShapes (200, 20);
    for (int r = begin; r < end && r < rows.size(); ++r)
    {
        const auto target = tunelark::waveformFile (rows[r]);
        target.getParentDirectory().createDirectory();
        if (link (shapes[(size_t) r % shapes.size()].getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
            std::fprintf (stderr, "[bench] can't link an overview for %s\n", rows[r].toRawUTF8());
    }
}
// The program's look and feel, but painting windows through the framework's
// own renderer: the rows beside the program's.
struct FrameworkRenderer : TunelarkLookAndFeel
{
    std::unique_ptr<juce::LowLevelGraphicsContext> createGraphicsContext (const juce::Image& image, juce::Point<int> origin,
                                                                          const juce::RectangleList<int>& clip) override
    {
        return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (image, origin, clip);
    }
};
} // namespace

int main (int argc, char** argv)
{
    // "scroll" measures the painting only, "refresh" the refreshes only, for a profiler's sake.
    const bool paintOnly = argc > 1 && juce::String (argv[1]) == "scroll";
    const bool refreshOnly = argc > 1 && juce::String (argv[1]) == "refresh";

    // No shared sound server, no display and no user data are touched.
    setenv ("JACK_DEFAULT_SERVER", "tunelark-bench-no-server", 1);
    if (std::getenv ("DISPLAY") == nullptr)
        setenv ("DISPLAY", ":65000", 1);
    const auto data = juce::File::createTempFile ("tunelark-bench-tracktable");
    data.createDirectory();
    setenv ("TUNELARK_DATA", data.getFullPathName().toRawUTF8(), 1);

    {
        juce::ScopedJuceInitialiser_GUI juce;
        // The program's look and feel, its fonts and its renderer, as the program sets them.
        TunelarkLookAndFeel programLook;
        FrameworkRenderer frameworkLook;
        juce::LookAndFeel::setDefaultLookAndFeel (&programLook);
        juce::Typeface::clearTypefaceCache();
        AppState state;
        for (const int count : { 10000, 50000 })
        {
            bench::fillTableLibrary (state.library, count);
            TrackTable table (state);
            LibraryScreen::setUpTrackTable (table);
            table.setSize (1190, 34 + 20 * TrackTable::rowHeight);
            for (int i = 0; i < 50; ++i)
                table.selected.add (state.library.tracks[(size_t) (i * 97 % count)].id);
            const auto label = [count] (const juce::String& what) { return juce::String (count / 1000) + "k tracks, " + what; };

            if (!paintOnly)
            {
                const auto added = bench::measure (5, [&] { table.refresh(); });
                bench::report (label ("refresh, by added date").toRawUTF8(), added.wallSeconds * 1000, "ms");
                table.sortColumn = TrackTable::titleColumn;
                table.sortForwards = true;
                const auto byTitle = bench::measure (5, [&] { table.refresh(); });
                bench::report (label ("refresh, by title").toRawUTF8(), byTitle.wallSeconds * 1000, "ms");
                table.search = "house";
                const auto searched = bench::measure (5, [&] { table.refresh(); });
                bench::report (label ("refresh, with a search").toRawUTF8(), searched.wallSeconds * 1000, "ms");
                table.search = {};

                // A gathered change of an import under way: the analysis
                // gave 200 tracks their tempo, key, energy, length and a
                // title from their tags, and 50 more tracks arrived. The
                // longest and the middle of ten such refreshes, per sort.
                juce::Random random (count + 1);
                int arrived = 0;
                const auto change = [&]
                {
                    auto& tracks = state.library.tracks;
                    for (int i = 0; i < 200; ++i)
                    {
                        auto& t = tracks[(size_t) random.nextInt ((int) tracks.size())];
                        t.title = "Changed title " + juce::String (random.nextInt (count));
                        t.bpm = 90 + random.nextDouble() * 50;
                        t.key = juce::String (1 + random.nextInt (12)) + (random.nextBool() ? "A" : "B");
                        t.energy = random.nextDouble();
                        t.duration = 150 + random.nextDouble() * 300;
                    }
                    for (int i = 0; i < 50; ++i, ++arrived)
                    {
                        tunelark::Track t;
                        t.id = tunelark::newRecordId();
                        t.title = "Arrived " + juce::String (random.nextInt (count));
                        t.addedAt = juce::Time (1700000000000 + (juce::int64) arrived * 1000);
                        tracks.push_back (t);
                    }
                };
                const std::pair<int, bool> sorts[] = { { TrackTable::addedColumn, false },
                                                       { TrackTable::titleColumn, true },
                                                       { TrackTable::bpmColumn, false },
                                                       { TrackTable::keyColumn, true } };
                for (const auto& [column, forwards] : sorts)
                {
                    table.sortColumn = column;
                    table.sortForwards = forwards;
                    table.refresh();
                    std::vector<double> times;
                    for (int run = 0; run < 10; ++run)
                    {
                        change();
                        times.push_back (bench::measure (1, [&] { table.refresh(); }).wallSeconds * 1000);
                    }
                    std::sort (times.begin(), times.end());
                    const juce::String by = column == TrackTable::addedColumn   ? "added date"
                                            : column == TrackTable::titleColumn ? "title"
                                            : column == TrackTable::bpmColumn   ? "tempo"
                                                                                : "key";
                    bench::report (label ("refresh after a gathered change, by " + by + ", longest").toRawUTF8(), times.back(), "ms");
                    bench::report (label ("refresh after a gathered change, by " + by + ", middle").toRawUTF8(), times[5], "ms");
                }
                state.library.tracks.resize ((size_t) count);
            }
            if (refreshOnly)
                continue;
            table.sortColumn = TrackTable::titleColumn;
            table.sortForwards = true;
            table.search = {};
            table.refresh();
            // The header tells the table its sort order through the message
            // loop, which the scrolling below runs: it must say the same.
            table.table.getHeader().setSortColumnId (TrackTable::titleColumn, true);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

            juce::Image image (juce::Image::ARGB, table.getWidth(), table.getHeight(), true);
            const auto painted = bench::measure (5, [&] {
                juce::Graphics g (image);
                table.paintEntireComponent (g, false);
            });
            bench::report (label ("paint a screenful of rows").toRawUTF8(), painted.wallSeconds * 1000, "ms");

            // Scrolling: the list moves by a few rows and paints, again and
            // again, through the middle of the library; at 60 such frames a
            // second, the share of a core the message thread spends on it.
            // Each frame paints what the table asked to repaint, over an ARGB
            // picture cleared there first, as a window's picture on X11 is.
            // Each run scrolls over rows not shown before, as a user going
            // down the list does, and those tracks have overviews on disk, as
            // analysed tracks do (a few made-up shapes, linked to each id).
            auto* viewport = table.table.getViewport();
            const int frames = 120, step = 3, runs = 3, visible = 22;
            const auto firstRow = [&] (int run) { return count / 4 + run * (frames * step + visible); };
            writeOverviews (table.rows, firstRow (0), firstRow (2 * runs));
            auto* collector = new screenbench::RepaintCollector();
            table.setVisible (true);
            table.setCachedComponentImage (collector); // owned by the table
            const auto paintDirty = [&] { screenbench::paintDirty (table, *collector, image); };
            // Frames come at 60 a second, the message loop running between
            // them as the program's does (overviews read ahead land through
            // it, and other work cools the caches); the message thread's own
            // time is what counts, and what the other threads spend is given
            // beside it. Frames painted back to back are given too.
            const auto threadCpu = []
            {
                timespec t{};
                clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
                return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
            };
            const auto scroll = [&] (bool paced, int firstRun, juce::String what)
            {
                double best = 1e30, others = 0;
                for (int run = firstRun; run < firstRun + runs; ++run)
                {
                    const int top = firstRow (run);
                    const auto thread0 = threadCpu(), process0 = bench::processCpuSeconds();
                    for (int f = 0; f < frames; ++f)
                    {
                        const auto due = juce::Time::getMillisecondCounterHiRes() + 1000.0 / 60.0;
                        viewport->setViewPosition (0, (top + f * step) * TrackTable::rowHeight);
                        paintDirty();
                        while (paced && juce::Time::getMillisecondCounterHiRes() < due)
                            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
                    }
                    const auto thread = threadCpu() - thread0, process = bench::processCpuSeconds() - process0;
                    if (thread < best)
                    {
                        best = thread;
                        others = process - thread;
                    }
                }
                const auto perFrame = best * 1000 / frames;
                bench::report (label (juce::String ("scroll, ") + what + ", per frame").toRawUTF8(), perFrame, "ms");
                bench::report (label (juce::String ("scroll, ") + what + ", share of a core at 60 frames a second").toRawUTF8(),
                               perFrame * 60 / 10, "%");
                if (paced)
                    bench::report (label ("scroll, " + what + ", other threads' share of a core").toRawUTF8(), others * 1000 / frames * 6, "%");
            };
            scroll (true, 0, "paced");
            scroll (false, runs, "back to back");
            // Each row painted on this thread as it comes into view, none ahead.
            table.paintRowsAhead = false;
            writeOverviews (table.rows, firstRow (2 * runs), firstRow (3 * runs));
            scroll (true, 2 * runs, "paced, no rows painted ahead");
            table.paintRowsAhead = true;
            // The same through the framework's renderer, over rows not shown
            // before either (their overviews are on disk too).
            table.setLookAndFeel (&frameworkLook);
            writeOverviews (table.rows, firstRow (3 * runs), firstRow (5 * runs));
            scroll (true, 3 * runs, "paced, the framework's renderer");
            scroll (false, 4 * runs, "back to back, the framework's renderer");
            table.setLookAndFeel (nullptr);
            table.setCachedComponentImage (nullptr);
        }
        state.library.tracks.clear();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
    data.deleteRecursively();
    return 0;
}
