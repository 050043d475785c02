// The deck-side panel over synthetic libraries of 1k, 10k and 50k tracks: a
// list refresh (filter, search, sort), the source column with 20 smart
// crates counted against every track, and what fits next computed afresh
// and asked again with nothing changed. Each runs on the message thread, so
// its time is what the screen waits.

#include "Bench.h"
#include "TableLibrary.h"

#include "app/AppState.h"
#include "decks/LiveDecks.h"
#include "libraryui/DeckSidePanel.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

namespace
{
// The benchmarks' common library, with what the smart crates here look at.
void fill (tunelark::Library& library, int count)
{
    bench::fillTableLibrary (library, count);
    juce::Random random (count + 1);
    for (size_t i = 0; i < library.tracks.size(); ++i)
    {
        auto& t = library.tracks[i];
        t.rating = random.nextInt (6);
        if (i % 5 == 0)
            t.vocalPresence = random.nextDouble();
    }
}

std::vector<SmartCrate> crates()
{
    std::vector<SmartCrate> out;
    for (int i = 0; i < 20; ++i)
    {
        SmartCrate c;
        c.id = "crate" + juce::String (i);
        c.name = "Crate " + juce::String (i);
        c.bpmMin = 100 + i;
        c.bpmMax = 110 + i * 2;
        if (i % 3 == 0)
            c.key = juce::String (1 + i % 12) + "A";
        if (i % 4 == 1)
            c.genre = "house";
        if (i % 5 == 2)
            c.text = "number 1";
        if (i % 6 == 3)
            c.vocals = 1;
        out.push_back (c);
    }
    return out;
}
} // namespace

int main()
{
    // No shared sound server, no display and no user data are touched.
    setenv ("JACK_DEFAULT_SERVER", "tunelark-bench-no-server", 1);
    if (std::getenv ("DISPLAY") == nullptr)
        setenv ("DISPLAY", ":65000", 1);
    const auto data = juce::File::createTempFile ("tunelark-bench-sidepanel");
    data.createDirectory();
    setenv ("TUNELARK_DATA", data.getFullPathName().toRawUTF8(), 1);

    {
        juce::ScopedJuceInitialiser_GUI juce;
        AppState state;
        LiveDecks decks (state);
        decks.stopTimer();
        state.smartCrates = crates();
        state.settings().setValue ("decks.panelTab", "library");

        for (const int count : { 1000, 10000, 50000 })
        {
            fill (state.library, count);
            DeckSidePanel panel (decks);
            panel.setSize (1440, 340);
            const auto label = [count] (const char* what)
            { return juce::String (what) + " (" + juce::String (count / 1000) + "k tracks)"; };

            panel.setTab (0);
            auto& list = *panel.libraryList;
            list.sortColumn = 0;
            const auto byTitle = bench::measure (5, [&] { list.refresh ({}); });
            bench::report (label ("list refresh, by title").toRawUTF8(), byTitle.wallSeconds * 1000, "ms");
            list.sortColumn = 3;
            panel.bpmFilter = 4;
            const auto byKey = bench::measure (5, [&] { list.refresh ("house"); });
            bench::report (label ("list refresh, by key, tempo filter, search").toRawUTF8(), byKey.wallSeconds * 1000, "ms");
            panel.bpmFilter = 0;

            const auto sources = bench::measure (5, [&] { panel.rebuildSources(); });
            bench::report (label ("rebuildSources, 20 smart crates").toRawUTF8(), sources.wallSeconds * 1000, "ms");

            decks.decks[0].trackId = state.library.tracks[(size_t) count / 2].id;
            panel.setTab (5);
            const auto fresh = bench::measure (5,
                                               [&]
                                               {
                                                   panel.nextReference = {};
                                                   panel.suggestNext();
                                               });
            bench::report (label ("suggestNext, computed").toRawUTF8(), fresh.wallSeconds * 1000, "ms");
            const auto same = bench::measure (20, [&] { panel.suggestNext(); });
            bench::report (label ("suggestNext, nothing changed").toRawUTF8(), same.wallSeconds * 1e6, "us");
            std::printf ("%-48s %12d rows\n", label ("suggestions").toRawUTF8(), list.ids.size());
            decks.decks[0].trackId = {};
        }
    }
    data.deleteRecursively();
    return 0;
}
