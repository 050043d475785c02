// The instrument voices: ns per sample for each engine and how many voices
// fit in one 512-frame block at 48 kHz, with and without flush-to-zero (long
// decays reach subnormal numbers); and the synth page's saw and square
// oscillators beside sox synthesising the same minute in the same run.

#include "Bench.h"
#include "sampler/instruments/InstrumentVoice.h"
#include "sampler/instruments/Oscillator.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

using namespace tunelark::sampler;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// The shortest decays, so that held notes drift into subnormal levels.
std::array<float, 8> benchValues (InstrumentEngine engine)
{
    auto values = engineDefaults (engine);
    if (engine == engineBass)
        values[4] = 0.0f;
    if (engine == engineFm)
        values[2] = 0.0f;
    return values;
}

// Seconds of audio rendered per second of work for one engine; a finished
// percussion voice is started again at once.
double nsPerSample (InstrumentEngine engine, double seconds)
{
    const int blocks = (int) (seconds * rate / block);
    std::vector<float> out (block);
    volatile float sink = 0.0f;
    const auto t = bench::measure (3, [&] {
        auto v = InstrumentVoice::start (engine, benchValues (engine), rate, 48.0, 1.0f, 1);
        for (int b = 0; b < blocks; ++b)
        {
            if (v.finished)
                v = InstrumentVoice::start (engine, benchValues (engine), rate, 48.0, 1.0f, (std::uint32_t) b + 1);
            std::fill (out.begin(), out.end(), 0.0f);
            v.render (out.data(), block);
            sink = sink + out[0];
        }
    });
    return t.cpuSeconds / ((double) blocks * block) * 1e9;
}

void engines (bool flushToZero)
{
    const char* mode = flushToZero ? "ftz" : "no ftz";
    for (int e = 0; e < engineCount; ++e)
    {
        double ns;
        if (flushToZero)
        {
            const juce::ScopedNoDenormals noDenormals;
            ns = nsPerSample (e, 60.0);
        }
        else
            ns = nsPerSample (e, 60.0);
        const double voices = (block / rate) / (ns * 1e-9 * block);
        bench::report ((juce::String (engineNames[(size_t) e]) + " ns/sample (" + mode + ")").toRawUTF8(), ns, "ns");
        bench::report ((juce::String (engineNames[(size_t) e]) + " voices per block (" + mode + ")").toRawUTF8(), voices, "voices");
    }
}
} // namespace

int main()
{
    engines (false);
    engines (true);

    const int frames = (int) (60.0 * rate);
    std::vector<float> out ((size_t) frames);
    for (std::uint32_t wave : { 2u, 3u })
    {
        const auto ours = bench::measure (3, [&] {
            OscillatorState state;
            std::uint64_t noise = 1;
            const double d = 130.81 / rate;
            for (int i = 0; i < frames; ++i)
                out[(size_t) i] = (float) oscillatorSample (&state, wave, d, &noise);
        });
        const char* name = wave == 2 ? "saw" : "square";
        const double sox = bench::measureProgram (3, { "sox", "-n", "-r", "48000", "-t", "null", "-", "synth", "60", name, "130.81" });
        bench::report ((juce::String ("oscillator ") + name + " 60 s").toRawUTF8(), ours.wallSeconds * 1000.0, "ms");
        bench::report ((juce::String ("sox synth ") + name + " 60 s").toRawUTF8(), sox * 1000.0, "ms");
        if (sox > 0)
            bench::report ((juce::String ("oscillator ") + name + " / sox").toRawUTF8(), ours.wallSeconds / sox, "x");
    }
    return 0;
}
