// The library sidebar's paint over synthetic libraries of 10k and 50k tracks
// with 20 smart crates. Every paint shows each crate's count: the first
// paint, one after a library change (a track edited, as the screen repaints
// on every change) and one with nothing changed.

#include "Bench.h"
#include "TableLibrary.h"
#include "SyntheticLibrary.h"

#include "app/AppState.h"
#include "libraryui/LibrarySidebar.h"

#include <cstdlib>

namespace
{
// The benchmarks' common library, with what the smart crates here look at.
void fill (tunelark::Library& library, int count)
{
    bench::fillTableLibrary (library, count);
    juce::Random random (count + 1);
    for (auto& t : library.tracks)
    {
        t.vocalPresence = (double) random.nextFloat();
        t.addedAt = juce::Time::getCurrentTime() - juce::RelativeTime::days (random.nextInt (400));
    }
}

} // namespace

int main()
{
    // No shared sound server, no display and no user data are touched.
    setenv ("JACK_DEFAULT_SERVER", "tunelark-bench-no-server", 1);
    if (std::getenv ("DISPLAY") == nullptr)
        setenv ("DISPLAY", ":65000", 1);
    const auto data = juce::File::createTempFile ("tunelark-bench-sidebar");
    data.createDirectory();
    setenv ("TUNELARK_DATA", data.getFullPathName().toRawUTF8(), 1);

    {
        juce::ScopedJuceInitialiser_GUI juce;
        AppState state;
        state.smartCrates = bench::smartCrates();
        for (const int count : { 10000, 50000 })
        {
            fill (state.library, count);
            LibrarySidebar sidebar (state);
            sidebar.setSize (240, 1000);
            juce::Image image (juce::Image::ARGB, sidebar.getWidth(), sidebar.getHeight(), true);
            const auto paint = [&]
            {
                juce::Graphics g (image);
                sidebar.paintEntireComponent (g, false);
            };
            // The first paint matches every track; later ones only what changed.
            const auto first = bench::measure (1, paint);
            int edit = 0;
            const auto changed = bench::measure (5,
                                                 [&]
                                                 {
                                                     auto& t = state.library.tracks[(size_t) (edit++ * 7919) % state.library.tracks.size()];
                                                     t.genre = t.genre == "House" ? "Techno" : "House";
                                                     t.rating = (t.rating + 1) % 6;
                                                     paint();
                                                 });
            const auto same = bench::measure (5, paint);
            const auto label = [count] (const char* what)
            { return juce::String (count / 1000) + "k tracks, 20 smart crates: sidebar paint, " + what; };
            bench::report (label ("first").toRawUTF8(), first.wallSeconds * 1000, "ms");
            bench::report (label ("after a library change").toRawUTF8(), changed.wallSeconds * 1000, "ms");
            bench::report (label ("nothing changed").toRawUTF8(), same.wallSeconds * 1000, "ms");
        }
        state.library.tracks.clear();
    }
    data.deleteRecursively();
    return 0;
}
