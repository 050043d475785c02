// Writing and reading kit.json for a maximal kit: 26 banks of 64 steps, every
// step of every pad played and locked (all eight knobs too), every pad an
// instrument with its rack, EQ and arpeggiator changed, 16 automation lanes a
// bank, eight saved scenes and a 64-step song. Prints the file's size and the
// times (best of five) of building the text, saving it and reading it back
// into a kit, with Python's json module loading and dumping the same file
// beside it (timed inside Python, so its start-up is left out).

#include "Bench.h"
#include "sampler/documents/KitDocument.h"
#include "sampler/documents/SamplerDocument.h"
#include "sampler/instruments/InstrumentEngines.h"

#include <cmath>

using namespace tunelark::sampler;

namespace
{
Kit maximalKit()
{
    juce::Random r (12);
    const auto unit = [&r] { return std::round (r.nextDouble() * 1000.0) / 1000.0; };
    Kit kit;
    kit.swing = 0.3;
    for (int b = 0; b < 4; ++b)
    {
        auto& bus = kit.buses[(size_t) b];
        bus.name = juce::String::fromUTF8 ("Bus \xf0\x9f\x8e\x9b with a long name ") + juce::String (b);
        for (auto& e : bus.chain)
            e = { 1 + r.nextInt (10), unit(), unit(), unit(), r.nextBool() };
        bus.duck = { 2, r.nextInt (416), -30, 6, 10, 200, 9 };
    }
    kit.master.effects.slots[1] = { true, 0.7 };
    for (auto& m : kit.mods)
    {
        m.shape = 4;
        for (auto& s : m.steps)
            s = unit() * 2 - 1;
        m.target = { ModTargetKind::effectAmount, r.nextInt (12) };
    }
    for (auto& scene : kit.scenes)
    {
        scene.saved = true;
        scene.buses = kit.buses;
        scene.master = kit.master;
        scene.mods = kit.mods;
    }
    kit.banks.resize (Kit::maxBanks);
    for (auto& bank : kit.banks)
    {
        bank.length = Bank::maxSteps;
        bank.layer = true;
        bank.muted = 0x5555;
        for (int p = 0; p < Bank::numPads; ++p)
        {
            auto& pad = bank.pads[(size_t) p];
            pad.name = juce::String::fromUTF8 ("Pad \xf0\x9f\xa5\x81 number ") + juce::String (p);
            pad.sample = "a-sample-file-name-" + juce::String (p) + ".wav";
            pad.start = unit() / 2;
            pad.pitch = 3;
            pad.eq = { 3, -2, 2000, 1.5, 4 };
            pad.arp = { true, true, r.nextInt (11), r.nextInt (7), 1 + r.nextInt (100), 1 + r.nextInt (3), r.nextInt (12), r.nextInt (12) };
            for (auto& slot : pad.fxRack.slots)
                slot = { true, unit() };
            pad.fxRack.order = { 0, 1, 2, 3 };
            pad.instrument = Instrument{ p % engineCount, {} };
            for (auto& v : pad.instrument->params)
                v = (float) unit();
            for (int s = 0; s < Bank::maxSteps; ++s)
            {
                bank.steps[(size_t) p][(size_t) s] = (std::uint8_t) (1 + r.nextInt (127));
                bank.locks[(size_t) p][(size_t) s] = { -5, 30, -40, 70, 50, 3, 2, 48, -4 };
                for (auto& knob : bank.knobLocks[(size_t) p][(size_t) s])
                    knob = (std::uint8_t) r.nextInt (255);
            }
        }
        for (int l = 0; l < 16; ++l)
        {
            AutomationLane lane{ ModTargetKind::padCutoff, l, {} };
            for (auto& v : lane.values)
                v = (float) unit();
            bank.automation.push_back (lane);
        }
    }
    for (int s = 0; s < Kit::maxSongSteps; ++s)
        kit.song.push_back ({ s % Kit::maxBanks, 1 + s % 16 });
    return kit;
}
} // namespace

int main()
{
    const auto kit = maximalKit();
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("bench-kit-" + juce::Uuid().toString());
    folder.createDirectory();
    const auto file = folder.getChildFile ("kit.json");

    // Once before timing, so the first figure doesn't carry the allocator's warming up.
    std::string text = documentText (writeKit (kit));
    const auto build = bench::measure (5, [&] { text = documentText (writeKit (kit)); });
    bool saved = true;
    const auto save = bench::measure (5, [&] { saved = writeDocument (file, writeKit (kit), "the sampler's kit").ok && saved; });
    Kit read;
    const auto load = bench::measure (5, [&] { read = readKit (readDocument (file, "the sampler's kit").value); });
    const bool same = documentText (writeKit (read)) == text;
    const auto [pyLoad, pyDump] = bench::pythonJson (file, 5);

    std::printf ("maximal kit.json: %.2f MB (%zu bytes)%s%s\n", (double) text.size() / 1e6, text.size(), saved ? "" : ", SAVE FAILED",
                 same ? "" : ", READ BACK DIFFERENT");
    std::printf ("  build text   %8.1f ms (tree and text)\n", build.wallSeconds * 1000);
    std::printf ("  save         %8.1f ms (tree, text, temporary file synced and renamed)\n", save.wallSeconds * 1000);
    std::printf ("  load         %8.1f ms (read, parse, kit)\n", load.wallSeconds * 1000);
    if (pyLoad >= 0)
        std::printf ("  python3 json %8.1f ms load, %.1f ms dump (indent=2, to memory)\n", pyLoad, pyDump);
    else
        std::printf ("  python3 json not run\n");
    folder.deleteRecursively();
    return saved && same ? 0 : 1;
}
