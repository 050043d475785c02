// The stream tap runs on the audio thread: it never allocates or locks, and
// a full ring drops the newest audio and counts it.

#include "broadcast/BroadcastSession.h"
#include "broadcast/IngestServers.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <thread>

TEST (StreamTap, FillsTheRingWithoutAllocatingOrLockingAndCountsWhatItDrops)
{
    broadcast::BroadcastSession session;
    auto tap = broadcast::streamTap (session);
    juce::AudioBuffer<float> block (2, 512);
    for (int i = 0; i < 512; ++i)
    {
        block.setSample (0, i, (float) i);
        block.setSample (1, i, (float) -i);
    }

    // Before the session runs, blocks are ignored and not counted.
    tap (block, 0);
    EXPECT_EQ (session.framesCaptured.load(), 0);
    EXPECT_EQ (session.writeIndex.load(), 0);

    // A server that never answers keeps the session connecting, so nothing
    // empties the ring.
    ingest::SilentListener silent;
    broadcast::BroadcastSession::Config config;
    config.destination.dest = 4;
    config.destination.server = "rtmp://127.0.0.1:" + juce::String (silent.port()) + "/live";
    config.inputSampleRate = 44100;
    session.start (config);
    ASSERT_TRUE (session.running.load());

    const int blocks = 400; // 204800 frames, more than the ring holds
    rtguard::Counts counts;
    std::thread audio ([&] {
        rtguard::reset();
        {
            const rtguard::AudioThreadScope audioThread;
            for (int b = 0; b < blocks; ++b)
                tap (block, (juce::int64) b * 512);
        }
        counts = rtguard::counts();
    });
    audio.join();
    EXPECT_EQ (counts.allocations, 0) << rtguard::lastCaller();
    EXPECT_EQ (counts.frees, 0) << rtguard::lastCaller();
    EXPECT_EQ (counts.locks, 0) << rtguard::lastCaller();

    const int held = session.ringCapacity - 1;
    EXPECT_EQ (session.framesCaptured.load(), held);
    EXPECT_EQ (session.framesDropped.load(), (juce::int64) blocks * 512 - held);
    const auto status = session.status();
    EXPECT_EQ (status.audioFramesCaptured, held);
    EXPECT_EQ (status.audioFramesDropped, (juce::int64) blocks * 512 - held);
    EXPECT_DOUBLE_EQ (status.bufferFill, 1.0);
    EXPECT_EQ (status.state, 1);

    // The oldest audio stays: the ring wrapped nowhere, and its last frame is
    // frame (held - 1) of the block pattern.
    EXPECT_EQ (session.ringLeft[0], 0.0f);
    EXPECT_EQ (session.ringLeft[(size_t) held - 1], (float) ((held - 1) % 512));
    EXPECT_EQ (session.ringRight[(size_t) held - 1], -(float) ((held - 1) % 512));

    session.stop();
    EXPECT_EQ (session.status().state, 4);
    const auto before = session.framesCaptured.load();
    tap (block, 0);
    EXPECT_EQ (session.framesCaptured.load(), before) << "an ended session takes nothing";
}

TEST (StreamTap, WrapsAroundTheEndOfTheRing)
{
    broadcast::BroadcastSession session;
    auto tap = broadcast::streamTap (session);
    ingest::SilentListener silent;
    broadcast::BroadcastSession::Config config;
    config.destination.dest = 4;
    config.destination.server = "rtmp://127.0.0.1:" + juce::String (silent.port()) + "/live";
    session.start (config);

    // Pretend the reader is near the end of the storage.
    const int start = session.ringCapacity - 100;
    session.writeIndex = start;
    session.readIndex = start;
    juce::AudioBuffer<float> block (2, 300);
    for (int i = 0; i < 300; ++i)
    {
        block.setSample (0, i, (float) i + 1);
        block.setSample (1, i, (float) -i - 1);
    }
    tap (block, 0);
    EXPECT_EQ (session.writeIndex.load(), 200);
    EXPECT_EQ (session.ringLeft[(size_t) session.ringCapacity - 1], 100.0f);
    EXPECT_EQ (session.ringLeft[0], 101.0f);
    EXPECT_EQ (session.ringRight[199], -300.0f);
    EXPECT_EQ (session.framesCaptured.load(), 300);
    EXPECT_EQ (session.framesDropped.load(), 0);
    session.stop();
}
