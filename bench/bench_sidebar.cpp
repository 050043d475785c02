// The library sidebar's paint over synthetic libraries of 10k and 50k tracks
// with 20 smart crates: every paint counts each crate over all the tracks, so
// this is what a repaint costs (the screen repaints on every library change).

#include "Bench.h"

#include "app/AppState.h"
#include "libraryui/LibrarySidebar.h"

#include <cstdlib>

namespace
{
void fill (tunelark::Library& library, int count)
{
    juce::Random random (count);
    const char* const genres[] = { "House", "Deep House", "Techno", "Tech House", "Disco", "Ambient" };
    library.tracks.clear();
    library.tracks.resize ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        auto& t = library.tracks[(size_t) i];
        t.id = tunelark::newRecordId();
        t.title = "Track title number " + juce::String (random.nextInt (count));
        t.artist = "Artist " + juce::String (i % 700);
        t.album = "Album " + juce::String (i % 300);
        t.label = "Label " + juce::String (i % 40);
        t.genre = genres[i % 6];
        t.bpm = 90 + random.nextDouble() * 50;
        t.key = juce::String (1 + random.nextInt (12)) + (random.nextBool() ? "A" : "B");
        t.analysis = tunelark::AnalysisState::done;
        t.stemStatus = i % 3 == 0 ? tunelark::StemStatus::ready : tunelark::StemStatus::notSplit;
        t.vocalPresence = (double) random.nextFloat();
        t.addedAt = juce::Time::getCurrentTime() - juce::RelativeTime::days (random.nextInt (400));
    }
}

// Crates with a mix of every kind of rule, the cheap ones and the word searches.
std::vector<SmartCrate> crates()
{
    std::vector<SmartCrate> out;
    const char* const words[] = { "night", "deep", "Label 3", "number 12" };
    for (int i = 0; i < 20; ++i)
    {
        SmartCrate c;
        c.id = "crate" + juce::String (i);
        c.name = "Crate " + juce::String (i + 1);
        c.bpmMin = i % 2 == 0 ? 100 + i : 0;
        c.bpmMax = i % 3 == 0 ? 130 + i : 0;
        c.key = i % 4 == 0 ? juce::String (1 + i % 12) + "A" : juce::String();
        c.genre = i % 5 == 0 ? "House" : "";
        c.text = i % 3 == 1 ? words[i % 4] : "";
        c.addedDays = i % 6 == 0 ? 90 : 0;
        c.stems = i % 7 == 0 ? 1 : 0;
        c.vocals = i % 8 == 0 ? 2 : 0;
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
    const auto data = juce::File::createTempFile ("tunelark-bench-sidebar");
    data.createDirectory();
    setenv ("TUNELARK_DATA", data.getFullPathName().toRawUTF8(), 1);

    {
        juce::ScopedJuceInitialiser_GUI juce;
        AppState state;
        state.smartCrates = crates();
        for (const int count : { 10000, 50000 })
        {
            fill (state.library, count);
            LibrarySidebar sidebar (state);
            sidebar.setSize (240, 1000);
            juce::Image image (juce::Image::ARGB, sidebar.getWidth(), sidebar.getHeight(), true);
            const auto painted = bench::measure (5,
                                                 [&]
                                                 {
                                                     juce::Graphics g (image);
                                                     sidebar.paintEntireComponent (g, false);
                                                 });
            const auto label = juce::String (count / 1000) + "k tracks, 20 smart crates: sidebar paint";
            bench::report (label.toRawUTF8(), painted.wallSeconds * 1000, "ms");
        }
        state.library.tracks.clear();
    }
    data.deleteRecursively();
    return 0;
}
