// The voice renderer and the arpeggiator on the audio thread's side of the
// guard: no allocation, free or lock while they run.

#include "sampler/instruments/Arpeggiator.h"
#include "sampler/instruments/InstrumentVoice.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tunelark::sampler;

TEST (InstrumentRealtime, VoicesAndArpeggiatorNeitherAllocateNorLock)
{
    // Building the voices and sizing the block use the heap, so both happen before the counters
    // are cleared; the render loop then works on storage that already exists.
    std::vector<InstrumentVoice> voices;
    for (int e = 0; e < engineCount; ++e)
        voices.push_back (InstrumentVoice::start (e, engineDefaults (e), 48000.0, 48.0, 1.0f, (std::uint32_t) e));
    std::vector<float> block (512);
    const std::int32_t held[] = { 67, 60, 64, 72, 55 };
    std::int32_t notes[16];
    int played = 0;

    // The setup's own allocations are wiped here. Counting starts from zero just before the audio
    // thread scope opens.
    rtguard::reset();
    {
        const rtguard::AudioThreadScope audioThread;
        for (int b = 0; b < 200; ++b)
        {
            for (auto& v : voices)
            {
                // The pad engine rewrites the values before every block.
                for (size_t k = 0; k < 8; ++k)
                    v.values[k] = (float) ((b * 7 + (int) k * 3) % 11) / 10.0f;
                // Two state changes run under the guard as well: the bass takes a new note at
                // block 100, and the engines up to engineWave are released at block 150, which
                // leaves 50 blocks (25600 samples, about 0.53 s) of fading to render.
                if (b == 100 && v.engine == engineBass)
                    v.retarget (55.0, 0.7f);
                if (b == 150 && v.engine <= engineWave)
                    v.release();
                v.render (block.data(), 512);
            }
            for (int mode = 0; mode < arp::modeCount; ++mode)
                played += arp::noteAt (held, 5, mode, 1 + b % 3, b, 12345u, notes);
        }
    }
    // The counts are read after the scope has closed, so the work of the test framework below
    // isn't done as the audio thread.
    const auto c = rtguard::counts();
    EXPECT_EQ (c.allocations, 0) << rtguard::lastCaller();
    EXPECT_EQ (c.frees, 0) << rtguard::lastCaller();
    EXPECT_EQ (c.locks, 0) << rtguard::lastCaller();
    // Without this, an arpeggiator that returned 0 for each call would pass the three checks above
    // without having done anything.
    EXPECT_GT (played, 0);
}
