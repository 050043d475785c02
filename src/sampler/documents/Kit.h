#pragma once

// The sampler's documents: the kit and groove models, and the readers and
// writers of kit.json, groove.json, session files and stored chains. Values
// and functions with no shared state: a thread may use the values it holds;
// the studio does so on the message thread.

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tunelark::sampler
{
namespace arp
{
    // A pad's arpeggiator.
    struct Settings
    {
        bool on = false;
        bool hold = false; // the last chord keeps playing after the keys are let go
        int pattern = 0;   // 0..10: up, down, up-down, random, order played, chord, converge, diverge, pinky, thumb, up-down with ends
        int rate = 2;      // 0..6: 1/4, 1/8, 1/16, 1/32, 1/4T, 1/8T, 1/16T
        int gate = 50;     // 1..100, percent of the rate
        int octaves = 1;   // 1..3
        int scale = 0;     // 0..11, 0 chromatic
        int root = 0;      // 0..11, semitones above C
    };
} // namespace arp

// Envelope, filter and velocity response of a pad.
struct PadShape
{
    double attack = 0;     // seconds, 0..2
    double decay = 0.3;    // seconds, 0.01..4
    double sustain = 1.0;  // 0..1
    double release = 0.01; // seconds, 0.005..4
    int filter = 0;        // 0 none, 1 low-pass, 2 high-pass, 3 band-pass
    double cutoff = 1.0;   // normalised 0..1
    double resonance = 0;
    double envAmount = 0; // -1..1
    double velLevel = 1.0;
    double velFilter = 0;
    double velDecay = 0;
};

// A built-in instrument played instead of a pad's sample.
struct Instrument
{
    int engine = 0; // 0..12: Bass, Poly, FM, Wave, Mallet, Perc, Kick, Snare, Clap, Hats, Rim, Tom, Bell
    std::array<float, 8> params{};
};

// A pad's three-band EQ.
struct PadEq
{
    double low = 0;      // dB, -15..15
    double mid = 0;      // dB, -15..15
    double midHz = 1000; // 100..10000
    double midQ = 0.7;   // 0.3..10
    double high = 0;     // dB, -15..15
};

// The four-slot effect rack of a pad and of the master.
struct FxRack
{
    enum SlotIndex
    {
        filterSlot = 0,
        echoSlot,
        reverbSlot,
        crushSlot
    };

    struct Slot
    {
        bool on = false;
        double amount = 0.4; // 0..1
    };

    // Fixed slot order Filter, Echo, Reverb, Crush.
    std::array<Slot, 4> slots{ { { false, 0.5 }, { false, 0.4 }, { false, 0.4 }, { false, 0.4 } } };
    // The order the slots process in, first entry first.
    std::array<int, 4> order{ { 1, 2, 3, 0 } };

    static constexpr std::array<int, 4> defaultOrder{ { 1, 2, 3, 0 } };
};

// One pad of a bank.
struct Pad
{
    juce::String name;
    juce::String sample; // file name in the sampler's samples folder, empty = no sample
    double start = 0;    // fraction of the sample
    double end = 1;      // start..1
    int mode = 0;        // 0 one-shot, 1 gate, 2 loop
    double pitch = 0;    // semitones, -24..24
    double gain = 0.8;   // 0..1
    bool reverse = false;
    int choke = 0;  // 0..4, 0 = no choke group
    int bus = 0;    // 0..3
    double pan = 0; // -1..1
    PadShape shape;
    bool sync = false;      // follow the kit tempo
    double sourceBpm = 0;   // 0 = unknown
    juce::String sourceKey; // empty = unknown
    bool sampled = false;
    std::optional<Instrument> instrument;
    PadEq eq;
    arp::Settings arp;
    FxRack fxRack;
};

// One step's parameter locks; a lock equal to the default changes nothing.
struct StepLock
{
    int pitch = 0;    // -12..12 semitones
    int filter = 0;   // -100..100
    int pan = 0;      // -100..100
    int fx = 100;     // 0..100 percent through the effects
    int chance = 100; // 0..100 percent
    int ratchet = 1;  // 1..4 hits
    int when = 0;     // 0 always, 1 only with fill, 2 only without fill
    int len = 24;     // 1..384 ticks, 24 to a step
    int nudge = 0;    // -11..11 ticks

    bool isDefault() const { return *this == StepLock{}; }
    bool operator== (const StepLock& other) const
    {
        return pitch == other.pitch && filter == other.filter && pan == other.pan && fx == other.fx && chance == other.chance &&
               ratchet == other.ratchet && when == other.when && len == other.len && nudge == other.nudge;
    }
    bool operator!= (const StepLock& other) const { return !(*this == other); }
};

// What a modulator or an automation lane moves.
enum class ModTargetKind : std::int32_t
{
    none = 0,
    padPitch,
    padCutoff,
    padResonance,
    padPan,
    padLevel,
    busLow,
    busMid,
    busHigh,
    busLevel,
    busPan,
    effectAmount,
    instParam,
    rackLevel
};

struct ModTarget
{
    ModTargetKind kind = ModTargetKind::none;
    int index = -1;
};

// One recorded knob movement over a bank's pattern: a value per step.
struct AutomationLane
{
    ModTargetKind target = ModTargetKind::padLevel;
    int index = 0;
    std::array<float, 64> values{};
};

// Sixteen pads with their step pattern.
struct Bank
{
    static constexpr int numPads = 16;
    static constexpr int maxSteps = 64;
    static constexpr std::uint8_t knobUnlocked = 255;

    Bank();

    std::array<Pad, numPads> pads;
    std::array<std::array<std::uint8_t, maxSteps>, numPads> steps{}; // 0 off, 1..127 velocity
    int length = 16;                                                 // 16, 32, 48 or 64 steps
    bool layer = false;
    std::array<std::array<StepLock, maxSteps>, numPads> locks;
    // 255 = not locked, else the knob's value x 254.
    std::array<std::array<std::array<std::uint8_t, 8>, maxSteps>, numPads> knobLocks;
    std::uint16_t muted = 0;   // pattern rows that don't play
    std::uint16_t mixMute = 0; // pads muted in the mixer
    std::uint16_t solo = 0;
    std::vector<AutomationLane> automation; // at most 16
};

// One slot of a bus's effect chain.
struct Effect
{
    int kind = 0; // 0 none, 1 filter, 2 drive, 3 compressor, 4 chorus, 5 phaser, 6 crush, 7 wobble, 8 stutter, 9 echo, 10 reverb
    double amount = 0.5;
    double tone = 0.5;
    double mix = 1.0;
    bool on = true;
};

// Side-chain ducking of a bus.
struct Duck
{
    int fromKind = 0;       // 0 none, 1 a bus, 2 a pad
    int fromIndex = 0;      // bus 0..3 or pad slot 0..415
    double threshold = -24; // dB
    double ratio = 4;
    double attack = 5;    // ms
    double release = 150; // ms
    double amount = 12;   // dB of reduction at most
};

// One of the kit's four mix buses.
struct Bus
{
    juce::String name;
    double lowCut = 20;
    double highCut = 20000;
    double low = 0;
    double mid = 0;
    double high = 0;
    double midHz = 1000;
    double level = 1.0;
    double pan = 0;
    bool mute = false;
    std::array<Effect, 3> chain;
    Duck duck;
};

struct Master
{
    bool glue = false;
    double glueAmount = 0.5;
    bool limiter = true; // keeps the kit under -1 dBFS
    FxRack effects;
};

struct Modulator
{
    int shape = 0; // 0 sine, 1 triangle, 2 square, 3 random, 4 steps
    bool sync = true;
    double beats = 4;
    double hz = 1;
    double depth = 0.5;
    int retrigger = 0; // 0 free, 1 pad, 2 bar
    std::array<double, 16> steps{};
    ModTarget target;
    int crossFrom = -1; // another modulator 0..3, -1 none
    bool crossRate = false;
    double crossAmount = 0.5;
};

// One of the kit's eight mix-scene slots; its content is kept valid even when unused.
struct Scene
{
    bool saved = false;
    std::array<Bus, 4> buses;
    Master master;
    std::array<Modulator, 4> mods;
};

// One entry of the song chain.
struct SongStep
{
    int bank = 0;    // 0..25
    int repeats = 1; // 1..16
};

// Gives the kit's four buses their defaults and the names "Drums", "Bass", "Music", "Vox".
void resetBuses (std::array<Bus, 4>& buses);

// The sampler's document: banks of pads, the mix and the song. A plain value.
struct Kit
{
    static constexpr int maxBanks = 26;
    static constexpr int maxSongSteps = 64;

    Kit();

    // Copies a scene's four buses (names too), master and modulators into the
    // kit; nothing else changes, and the scene's saved flag isn't looked at.
    void applyScene (const Scene& scene);

    // The display name of a modulation or automation target ("B2 cutoff",
    // "Drums FX 1 cutoff"); empty for a kind outside none..rackLevel.
    juce::String targetName (ModTargetKind kind, int index) const;

    std::vector<Bank> banks;
    double bpm = 120;
    double swing = 0;
    double volume = 0.85;
    std::array<Bus, 4> buses;
    Master master;
    std::array<Modulator, 4> mods;
    std::array<Scene, 8> scenes;
    std::vector<SongStep> song;
    bool songLoop = true;
};
} // namespace tunelark::sampler
