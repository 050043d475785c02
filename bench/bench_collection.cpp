// A whole collection on the library screen of the program's window, on a
// display (tools/bench starts an Xvfb when there is none): 10k and 50k
// analysed tracks, each with an overview file. How long select all, a sort
// with everything selected, a sort and a search refresh each hold the
// message thread; the message thread's share of a core while Page Down goes
// through the whole list at 60 presses a second; and resident memory after
// start, at its highest while paging, and back at the top.
//
// Usage: bench_collection [count [held]]; "held" measures only what holds the
// message thread (select all, sorts, search) and pages through nothing.

#include "Bench.h"
#include "ScreenBench.h"
#include "TableLibrary.h"

#include "app/AppState.h"
#include "app/RootComponent.h"
#include "library/DataFolder.h"
#include "library/Waveform.h"
#include "libraryui/LibraryPanel.h"

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// An overview file for every track: a few shapes of five to seven minutes,
// written once and hard-linked under each id (each is read as its own file).
void writeOverviews (const tunelark::Library& library)
{
    const auto shapes = bench::writeOverviewShapes (300, 15);
    for (size_t i = 0; i < library.tracks.size(); ++i)
    {
        const auto target = tunelark::waveformFile (library.tracks[i].id);
        target.deleteFile();
        if (link (shapes[i % shapes.size()].getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
            std::fprintf (stderr, "[bench] can't link an overview for %s\n", library.tracks[i].id.toRawUTF8());
    }
}

double residentMiB()
{
    long pages = 0, resident = 0;
    if (auto* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

double threadCpu()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

LibraryPanel* findPanel (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* panel = dynamic_cast<LibraryPanel*> (child))
            return panel;
        if (auto* panel = findPanel (*child))
            return panel;
    }
    return nullptr;
}

// The longest of a few runs of the work, in ms: what one such action holds the message thread.
double longest (int runs, const std::function<void (int run)>& work)
{
    double worst = 0;
    for (int run = 0; run < runs; ++run)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        work (run);
        worst = std::max (worst, juce::Time::getMillisecondCounterHiRes() - start);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return worst;
}
} // namespace

int main (int argc, char** argv)
{
    // Each size in a process of its own, so its memory figures start from nothing.
    std::vector<int> counts{ 10000, 50000 };
    const bool heldOnly = argc > 2 && juce::String (argv[2]) == "held";
    if (argc > 1)
        counts = { std::atoi (argv[1]) };
    else
    {
        for (const int count : std::vector<int> (counts))
        {
            std::fflush (stdout);
            const pid_t child = fork();
            if (child == 0)
            {
                counts = { count };
                break;
            }
            int status = 0;
            waitpid (child, &status, 0);
        }
        if (counts.size() > 1)
            return 0;
    }

    setenv ("JACK_DEFAULT_SERVER", "tunelark-bench-no-server", 1);
    setenv ("TUNELARK_SILENT", "1", 1);
    const auto data = juce::File::createTempFile ("tunelark-bench-collection");
    data.createDirectory();
    setenv ("TUNELARK_DATA", data.getFullPathName().toRawUTF8(), 1);

    {
        juce::ScopedJuceInitialiser_GUI juce;
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        {
            std::printf ("bench_collection needs a display (DISPLAY)\n");
            return 1;
        }
        screenbench::ignoreXErrors();
        for (const int count : counts)
        {
            // The program's own window, at the size of the display tools/bench
            // starts, painted by the framework's window peer as it paints.
            auto root = std::make_unique<RootComponent>();
            root->setSize (1600, 1000);
            root->addToDesktop (0);
            root->setTopLeftPosition (0, 0);
            root->setVisible (true);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);
            auto& state = root->state;
            bench::fillTableLibrary (state.library, count);
            writeOverviews (state.library);
            const auto label = [count] (const juce::String& what) { return juce::String (count / 1000) + "k tracks, " + what; };

            auto* panel = findPanel (*root);
            if (panel == nullptr || !panel->isShowing())
            {
                std::printf ("bench_collection: the library screen isn't showing\n");
                return 1;
            }
            auto& table = panel->table;
            panel->refresh();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

            const auto selectAll = longest (3, [&] (int) {
                table.table.deselectAllRows();
                table.table.keyPressed (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0)); // Ctrl+A
            });
            bench::report (label ("select all, longest").toRawUTF8(), selectAll, "ms");
            const auto sortSelected = longest (4, [&] (int run) { table.sortOrderChanged (TrackTable::titleColumn, run % 2 == 0); });
            bench::report (label ("sort by title, all selected, longest").toRawUTF8(), sortSelected, "ms");
            table.table.deselectAllRows();
            const auto sortTitle = longest (4, [&] (int run) { table.sortOrderChanged (TrackTable::titleColumn, run % 2 != 0); });
            bench::report (label ("sort by title, longest").toRawUTF8(), sortTitle, "ms");
            const auto sortGenre = longest (4, [&] (int run) { table.sortOrderChanged (TrackTable::genreColumn, run % 2 != 0); });
            bench::report (label ("sort by genre, longest").toRawUTF8(), sortGenre, "ms");
            const auto searched = longest (4, [&] (int run) {
                table.search = run % 2 == 0 ? "house" : "artist 1";
                table.refresh();
            });
            bench::report (label ("search refresh, longest").toRawUTF8(), searched, "ms");
            table.search = {};
            if (heldOnly)
            {
                root.reset();
                continue;
            }
            table.sortOrderChanged (TrackTable::titleColumn, true);
            table.table.getHeader().setSortColumnId (TrackTable::titleColumn, true);
            table.table.selectRow (0);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

            // Page Down through the whole list at 60 presses a second, each
            // followed by the paint the press asked for and the message loop
            // until the next is due.
            auto* peer = root->getPeer();
            peer->performAnyPendingRepaintsNow();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
            const auto atStart = residentMiB();
            double highest = atStart, worstPress = 0, worstTurn = 0;
            const int paintedHere0 = table.rowPicturesPainted, paintedAhead0 = table.rowPicturesPaintedAhead;
            const auto thread0 = threadCpu();
            const auto wall0 = juce::Time::getMillisecondCounterHiRes();
            int presses = 0;
            while (table.table.getLastRowSelected() < table.rows.size() - 1)
            {
                // Presses on a fixed beat, so a late one doesn't slow the rest.
                const auto due = wall0 + (presses + 1) * 1000.0 / 60.0;
                const auto start = juce::Time::getMillisecondCounterHiRes();
                table.table.keyPressed (juce::KeyPress (juce::KeyPress::pageDownKey));
                peer->performAnyPendingRepaintsNow();
                worstPress = std::max (worstPress, juce::Time::getMillisecondCounterHiRes() - start);
                worstTurn = std::max (worstTurn, screenbench::runMessagesUntil (due));
                if (++presses % 50 == 0)
                    highest = std::max (highest, residentMiB());
            }
            const auto share = (threadCpu() - thread0) * 1000.0 / (juce::Time::getMillisecondCounterHiRes() - wall0) * 100.0;
            const int paintedHere = table.rowPicturesPainted - paintedHere0, paintedAhead = table.rowPicturesPaintedAhead - paintedAhead0;
            highest = std::max (highest, residentMiB());
            table.table.keyPressed (juce::KeyPress (juce::KeyPress::homeKey));
            peer->performAnyPendingRepaintsNow();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
            bench::report (label ("Page Down presses to the end").toRawUTF8(), presses, "");
            bench::report (label ("Page Down, message thread's share of a core").toRawUTF8(), share, "%");
            bench::report (label ("Page Down, longest press and paint").toRawUTF8(), worstPress, "ms");
            bench::report (label ("Page Down, most processor time of a message loop turn between presses").toRawUTF8(), worstTurn, "ms");
            bench::report (label ("Page Down, row pictures painted on the message thread").toRawUTF8(), paintedHere, "");
            bench::report (label ("Page Down, row pictures painted ahead and taken").toRawUTF8(), paintedAhead, "");
            bench::report (label ("resident memory after start").toRawUTF8(), atStart, "MiB");
            bench::report (label ("resident memory, highest while paging, above start").toRawUTF8(), highest - atStart, "MiB");
            bench::report (label ("resident memory back at the top, above start").toRawUTF8(), residentMiB() - atStart, "MiB");
            bench::report (label ("overviews kept").toRawUTF8(), (double) state.library.waveforms.size(), "");
            root.reset();
        }
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
    data.deleteRecursively();
    return 0;
}
