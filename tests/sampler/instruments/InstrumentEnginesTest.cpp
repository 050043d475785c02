// The engines' knob lists, their presets and the words the kit file saves.

#include "sampler/instruments/InstrumentEngines.h"

#include <gtest/gtest.h>

using namespace tunelark::sampler;

// Pins the tables behind the instrument engines: how many knobs each engine has, sample labels and
// defaults, the presets, and the words used as saved keys. Knobs and preset values are both
// addressed by slot number, so a knob moved within its list would shift the meaning of the values
// stored for it.
TEST (InstrumentEngines, KnobListsHaveTheirLengthsLabelsAndDefaults)
{
    // Indexed by engine number, so the order must follow the engines, and a new engine needs its
    // length added here or the loop reads past the end.
    const size_t lengths[] = { 7, 6, 6, 5, 4, 4, 5, 4, 3, 3, 2, 3, 3 };
    for (int e = 0; e < engineCount; ++e)
        EXPECT_EQ (engineParams (e).size(), lengths[e]) << engineNames[(size_t) e];

    struct Row { int engine; size_t slot; const char* label; float value; };
    const Row rows[] = {
        { engineTom, 0, "Pitch", 0.4f }, { engineTom, 1, "Decay", 0.5f }, { engineTom, 2, "Sweep", 0.4f },
        { engineBass, 1, "Cutoff", 0.35f }, { engineBass, 6, "Glide", 0.1f }, { engineFm, 2, "Index decay", 0.4f },
        { engineWave, 1, "Pos env", 0.3f }, { enginePerc, 3, "Pitch drop", 0.4f }, { engineHats, 2, "Open", 0.0f },
        { engineRim, 1, "Decay", 0.3f }, { engineBell, 2, "Brightness", 0.5f },
    };
    for (const auto& r : rows)
    {
        const auto& p = engineParams (r.engine)[r.slot];
        EXPECT_STREQ (p.label, r.label);
        EXPECT_EQ (p.defaultValue, r.value) << r.label;
    }
    EXPECT_STREQ (engineNames[2], "FM");
    EXPECT_STREQ (engineNames[12], "Bell");
}

TEST (InstrumentEngines, PresetsStartFromTheDefaultsAndTakeTheirValues)
{
    const auto hats = instrumentPresets (engineHats);
    ASSERT_EQ (hats.size(), 3u);
    const char* names[] = { "Closed", "Open", "Dark" };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_STREQ (hats[i].name, names[i]);
        EXPECT_EQ (hats[i].engine, engineHats);
        // The hats have three knobs, so slots 3 to 7 are unused and stay zero.
        for (size_t k = 3; k < 8; ++k)
            EXPECT_EQ (hats[i].values[k], 0.0f);
    }
    // Only the preset's own value can give 1 here, as the knob's default is 0.
    EXPECT_EQ (hats[1].values[2], 1.0f);

    const auto tom = instrumentPresets (engineTom);
    ASSERT_EQ (tom.size(), 3u);
    EXPECT_STREQ (tom[1].name, "Mid");
    EXPECT_EQ (tom[1].values[0], 0.45f);
    EXPECT_EQ (instrumentPresets (engineRim).size(), 2u);
    EXPECT_EQ (instrumentPresets (engineBass)[1].values[2], 0.85f);
    EXPECT_STREQ (instrumentPresets (enginePoly)[2].name, "Soft keys");

    size_t total = 0;
    for (int e = 0; e < engineCount; ++e)
        total += instrumentPresets (e).size();
    // Catches a preset added to or lost from an engine that has no count of its own above.
    EXPECT_EQ (total, 34u);

    // 13 is one past the last engine; numbers outside the range give an empty list.
    EXPECT_TRUE (instrumentPresets (13).empty());
    EXPECT_TRUE (instrumentPresets (-1).empty());
}

TEST (InstrumentEngines, SavedKeysAreLowerCaseWithUnderscores)
{
    // The key is made from the label text itself, so rewording a knob's label also changes its
    // saved key.
    EXPECT_EQ (paramKey ("Pitch drop"), "pitch_drop");
    EXPECT_EQ (paramKey ("Index decay"), "index_decay");
    EXPECT_EQ (paramKey ("Pos env"), "pos_env");
    EXPECT_EQ (engineKey (engineFm), "fm");
    EXPECT_EQ (engineKey (engineBass), "bass");
    EXPECT_EQ (engineKey (13), "");
}
