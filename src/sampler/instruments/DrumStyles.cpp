/*
 * Expands a compact table of sound settings into complete drum kits, one kit for each table row.
 * makeStyle spreads a row over a fixed sequence of pads, and makePad fills each pad from its
 * engine's defaults before laying the row's numbers over them. drumStyles runs this on its first
 * call and hands out the same list from then on, so the numbers are tuned in the table and the pad
 * line-up, mix and choke numbers in makeStyle.
 */
#include "DrumStyles.h"

#include <initializer_list>

namespace tunelark::sampler
{
namespace
{
    // One kit's numbers, each array in the slot order of its engine's knob list; the kick's five
    // are pitch, punch, decay, click and drive. Rows are filled by position, so a field added or
    // moved here has to be added or moved in each row.
    struct StyleNumbers
    {
        const char* key;
        const char* name;
        std::array<float, 5> kick;
        std::array<float, 4> snare;
        std::array<float, 3> clap;
        // Both hats share one tone, so they differ in decay and in the open setting that makeStyle
        // adds.
        float closedDecay, openDecay, hatTone;
        std::array<float, 2> rim;
        float tomPitch, tomDecay, tomSweep;
        std::array<float, 4> perc;
        std::array<float, 3> bell;
        bool subKick;
    };

    const StyleNumbers styleTable[] = {
        { "boom", "Boom", { 0.38f, 0.5f, 0.5f, 0.25f, 0.35f }, { 0.38f, 0.55f, 0.45f, 0.35f }, { 0.55f, 0.4f, 0.4f },
          0.2f, 0.55f, 0.45f, { 0.4f, 0.35f }, 0.2f, 0.5f, 0.3f, { 0.45f, 0.1f, 0.35f, 0.3f }, { 0.45f, 0.5f, 0.4f }, false },
        { "dust", "Dust", { 0.45f, 0.4f, 0.35f, 0.2f, 0.8f }, { 0.32f, 0.6f, 0.35f, 0.15f }, { 0.65f, 0.3f, 0.2f },
          0.15f, 0.45f, 0.25f, { 0.3f, 0.4f }, 0.25f, 0.4f, 0.2f, { 0.35f, 0.3f, 0.3f, 0.2f }, { 0.35f, 0.4f, 0.2f }, false },
        { "trap", "Trap", { 0.22f, 0.55f, 0.9f, 0.15f, 0.45f }, { 0.6f, 0.75f, 0.3f, 0.7f }, { 0.75f, 0.45f, 0.65f },
          0.08f, 0.5f, 0.75f, { 0.6f, 0.25f }, 0.15f, 0.6f, 0.5f, { 0.7f, 0.05f, 0.25f, 0.9f }, { 0.6f, 0.6f, 0.7f }, true },
        { "house", "House", { 0.4f, 0.7f, 0.5f, 0.45f, 0.3f }, { 0.5f, 0.6f, 0.35f, 0.5f }, { 0.5f, 0.45f, 0.5f },
          0.12f, 0.6f, 0.65f, { 0.55f, 0.3f }, 0.3f, 0.45f, 0.35f, { 0.5f, 0.15f, 0.3f, 0.4f }, { 0.55f, 0.6f, 0.6f }, false },
        { "electro", "Electro", { 0.5f, 0.85f, 0.3f, 0.6f, 0.5f }, { 0.65f, 0.8f, 0.25f, 0.8f }, { 0.35f, 0.3f, 0.75f },
          0.1f, 0.4f, 0.9f, { 0.75f, 0.2f }, 0.35f, 0.35f, 0.6f, { 0.8f, 0.05f, 0.2f, 0.95f }, { 0.7f, 0.4f, 0.85f }, false },
        { "minimal", "Minimal", { 0.55f, 0.6f, 0.2f, 0.7f, 0.1f }, { 0.7f, 0.5f, 0.15f, 0.6f }, { 0.25f, 0.2f, 0.6f },
          0.05f, 0.3f, 0.8f, { 0.7f, 0.15f }, 0.4f, 0.25f, 0.2f, { 0.75f, 0.0f, 0.12f, 0.6f }, { 0.75f, 0.3f, 0.6f }, false },
        { "garage", "Garage", { 0.45f, 0.6f, 0.35f, 0.4f, 0.25f }, { 0.55f, 0.85f, 0.3f, 0.65f }, { 0.3f, 0.3f, 0.55f },
          0.1f, 0.45f, 0.6f, { 0.6f, 0.25f }, 0.3f, 0.4f, 0.4f, { 0.6f, 0.2f, 0.2f, 0.5f }, { 0.5f, 0.45f, 0.5f }, false },
        { "classic", "Classic analog", { 0.4f, 0.6f, 0.5f, 0.3f, 0.3f }, { 0.5f, 0.6f, 0.4f, 0.5f }, { 0.5f, 0.4f, 0.5f },
          0.2f, 0.6f, 0.6f, { 0.5f, 0.3f }, 0.25f, 0.5f, 0.4f, { 0.5f, 0.3f, 0.3f, 0.4f }, { 0.5f, 0.6f, 0.5f }, false },
    };

    DrumStylePad makePad (const char* name, InstrumentEngine engine, std::initializer_list<float> listed, std::int32_t choke,
                          double gain, double pan)
    {
        DrumStylePad pad;
        pad.name = name;
        pad.engine = engine;
        pad.values = engineDefaults (engine);
        size_t k = 0;
        // Slots beyond the listed numbers keep the engine's defaults. There is no bounds check, so
        // a list may hold at most 8 values.
        for (float v : listed)
            pad.values[k++] = v;
        pad.choke = choke;
        // The gain passed in is relative to the other pads: the kick's 0.9 is stored as 0.9 * 0.3
        // = 0.27.
        pad.gain = gain * drumKitLevel;
        pad.pan = pan;
        return pad;
    }


    DrumStyle makeStyle (const StyleNumbers& s)
    {
        DrumStyle style;
        style.name = s.name;
        style.key = s.key;
        const auto& k = s.kick;
        const auto& sn = s.snare;
        const auto& c = s.clap;
        const auto& pc = s.perc;
        const auto& b = s.bell;
        // The derived tom values are float arithmetic on purpose: the kits are compared exactly.
        const float midPitch = s.tomPitch + 0.2f, highPitch = s.tomPitch + 0.4f;
        // Higher toms ring shorter. Boom's toms get pitches 0.2, 0.4 and 0.6 with decays 0.5, 0.45
        // and 0.4.
        const float midDecay = s.tomDecay * 0.9f, highDecay = s.tomDecay * 0.8f;
        // Both hats carry choke number 1 and the other pads 0. The shaker's numbers are fixed, so
        // it sounds the same in every kit.
        style.pads = {
            makePad ("Kick", engineKick, { k[0], k[1], k[2], k[3], k[4] }, 0, 0.9, 0.0),
            makePad ("Snare", engineSnare, { sn[0], sn[1], sn[2], sn[3] }, 0, 0.8, 0.0),
            makePad ("Clap", engineClap, { c[0], c[1], c[2] }, 0, 0.75, 0.0),
            makePad ("Closed hat", engineHats, { s.closedDecay, s.hatTone, 0.0f }, 1, 0.6, 0.15),
            makePad ("Open hat", engineHats, { s.openDecay, s.hatTone, 1.0f }, 1, 0.55, 0.15),
            makePad ("Rim", engineRim, { s.rim[0], s.rim[1] }, 0, 0.7, -0.1),
            makePad ("Low tom", engineTom, { s.tomPitch, s.tomDecay, s.tomSweep }, 0, 0.75, -0.25),
            makePad ("Mid tom", engineTom, { midPitch, midDecay, s.tomSweep }, 0, 0.75, 0.0),
            makePad ("High tom", engineTom, { highPitch, highDecay, s.tomSweep }, 0, 0.75, 0.25),
            makePad ("Perc", enginePerc, { pc[0], pc[1], pc[2], pc[3] }, 0, 0.7, 0.2),
            makePad ("Bell", engineBell, { b[0], b[1], b[2] }, 0, 0.5, -0.2),
            makePad ("Shaker", enginePerc, { 0.8f, 0.95f, 0.12f, 0.0f }, 0, 0.5, 0.3),
        };
        // Added last, so the twelve pads before it keep the same positions in every kit; a kit
        // with the sub kick has thirteen.
        if (s.subKick)
            style.pads.push_back (makePad ("Sub kick", engineKick, { 0.15f, 0.35f, 1.0f, 0.05f, 0.25f }, 0, 0.9, 0.0));
        return style;
    }
} // namespace

const std::vector<DrumStyle>& drumStyles()
{
    // The first call builds and allocates the whole list, and C++ makes threads that arrive
    // meanwhile wait for it. Later calls just return the reference, which stays valid while the
    // program runs.
    static const std::vector<DrumStyle> styles = [] {
        std::vector<DrumStyle> all;
        for (const auto& numbers : styleTable)
            all.push_back (makeStyle (numbers));
        return all;
    }();
    return styles;
}
} // namespace tunelark::sampler
