// The timed capture on hand-made blocks whose samples carry their own device
// position, so every captured sample says where it came from.

#include "performance/TimedCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A block at `position`: left holds the position of each sample, right its negative.
juce::AudioBuffer<float> positionBlock (juce::int64 position, int n, int channels = 2, bool clear = false)
{
    // With clear set, the early return matters: in JUCE a setSample call would drop the buffer's
    // cleared flag, which the ClearBlocks case needs.
    juce::AudioBuffer<float> block (channels, n);
    if (clear)
    {
        block.clear();
        return block;
    }
    // Sample i of a block at 512 is 512 + i on the left and -(512 + i) on the right. A float holds
    // whole numbers exactly up to 2^24, far above the positions used here, so the tests can
    // compare for exact equality.
    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < channels; ++ch)
            block.setSample (ch, i, (float) ((ch == 0 ? 1 : -1) * (position + i)));
    return block;
}

// One row of the parameterised test: what is armed, what the device then delivers and which
// stretch must come out.
struct FeedCase
{
    const char* name;
    juce::int64 start;
    int length;
    juce::int64 firstBlock; // where the device stands at the first block offered
    int channels;
    bool clearBlocks;
    // One past the last captured sample, in device positions.
    juce::int64 expectedEnd;
    juce::int64 firstCaptured; // the device position captured sample 0 comes from
};

class TimedCaptureFeed : public ::testing::TestWithParam<FeedCase>
{
};
} // namespace

TEST_P (TimedCaptureFeed, CoversExactlyItsStretch)
{
    const auto& c = GetParam();
    int waits = 0;
    TimedCapture capture ([&] { ++waits; });
    ASSERT_TRUE (capture.arm (c.start, c.length));
    EXPECT_EQ (waits, 1);

    juce::int64 position = c.firstBlock;
    // The guard bounds the loop, so a capture that never finishes fails the assertion below and
    // doesn't hang the run.
    for (int guard = 0; guard < 100 && !capture.isDone(); ++guard, position += 512)
    {
        // An early take must also leave the armed capture in place, since the next block goes on
        // filling it.
        EXPECT_FALSE (capture.take().has_value()) << "nothing before it is done";
        capture.process (positionBlock (position, 512, c.channels, c.clearBlocks), position);
    }
    ASSERT_TRUE (capture.isDone());
    auto result = capture.take();
    ASSERT_TRUE (result.has_value());
    EXPECT_FALSE (capture.take().has_value()) << "handed back once";
    EXPECT_EQ (result->endPosition, c.expectedEnd);

    const auto& b = result->buffer;
    ASSERT_EQ (b.getNumChannels(), 2);
    // A length of 0 still captures one sample, so LengthZero starts at 700 and ends at 701.
    ASSERT_EQ (b.getNumSamples(), std::max (c.length, 1));
    EXPECT_EQ (b.hasBeenCleared(), c.clearBlocks);
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const float expected = c.clearBlocks ? 0.0f : (float) (c.firstCaptured + i);
        ASSERT_EQ (b.getSample (0, i), expected) << "sample " << i;
        // A one-channel block goes to both sides, so there the right side equals the left and
        // isn't negated.
        ASSERT_EQ (b.getSample (1, i), c.channels == 1 ? expected : -expected) << "sample " << i;
    }
}

// ArmedLate is offered its first block at 5000, past its start of 1000: it begins with that block
// and keeps its full length, ending at 5000 + 600 = 5600. StartOnABlock must take nothing from the
// block at 512, whose last sample is 1023, and then needs exactly the blocks at 1024 and 1536.
INSTANTIATE_TEST_SUITE_P (Stretches, TimedCaptureFeed,
                          ::testing::Values (FeedCase{ "AheadOfTime", 1000, 600, 0, 2, false, 1600, 1000 },
                                             FeedCase{ "ArmedLate", 1000, 600, 5000, 2, false, 5600, 5000 },
                                             FeedCase{ "OneChannel", 1000, 600, 0, 1, false, 1600, 1000 },
                                             FeedCase{ "ClearBlocks", 1000, 600, 0, 2, true, 1600, 1000 },
                                             FeedCase{ "LengthZero", 700, 0, 0, 2, false, 701, 700 },
                                             FeedCase{ "StartOnABlock", 1024, 1024, 0, 2, false, 2048, 1024 }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (TimedCapture, TheFirstBlocksFillItAsTheyReachTheStart)
{
    TimedCapture capture ({});
    ASSERT_TRUE (capture.arm (1000, 600));
    capture.process (positionBlock (0, 512), 0);
    EXPECT_EQ (capture.written(), 0);
    capture.process (positionBlock (512, 512), 512);
    EXPECT_EQ (capture.written(), 24) << "samples 488 to 511 of the block at 512";
    capture.process (positionBlock (1024, 512), 1024);
    // 24 + 512 = 536, which leaves 64 to come.
    EXPECT_EQ (capture.written(), 536);
    EXPECT_FALSE (capture.isDone());
    capture.process (positionBlock (1536, 512), 1536);
    // Only the first 64 samples of this block are taken, so the stretch ends at 1600.
    EXPECT_EQ (capture.written(), 600);
    EXPECT_TRUE (capture.isDone());
    capture.process (positionBlock (2048, 512), 2048);
    EXPECT_EQ (capture.written(), 600) << "a done capture ignores blocks";
}

TEST (TimedCapture, ArmingAgainDropsTheFirstAndResetLeavesNothing)
{
    int waits = 0;
    TimedCapture capture ([&] { ++waits; });
    ASSERT_TRUE (capture.arm (0, 300));
    capture.process (positionBlock (0, 512), 0);
    ASSERT_TRUE (capture.isDone());

    ASSERT_TRUE (capture.arm (2000, 100)); // the finished one is dropped unread
    EXPECT_FALSE (capture.isDone());
    EXPECT_FALSE (capture.take().has_value());
    // The stretch straddles two blocks: this one gives 2000 to 2047, 48 samples, and the next
    // gives the other 52.
    capture.process (positionBlock (1536, 512), 1536);
    capture.process (positionBlock (2048, 512), 2048);
    auto result = capture.take();
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->endPosition, 2100);
    EXPECT_EQ (result->buffer.getSample (0, 0), 2000.0f);

    ASSERT_TRUE (capture.arm (0, 100));
    capture.reset();
    EXPECT_FALSE (capture.isArmed());
    EXPECT_EQ (capture.armed.load(), nullptr);
    // This block would have filled all 100 samples if the reset had left the capture armed.
    capture.process (positionBlock (0, 512), 0);
    EXPECT_FALSE (capture.take().has_value()) << "nothing is armed after a reset";
    // Three arms, the reset and the one take that handed back a result make five; the two takes
    // that came back empty add none.
    EXPECT_EQ (waits, 5) << "each arm, take and reset waits once";
}

TEST (TimedCapture, SwappingInReturnsTheCaptureItReplaces)
{
    TimedCapture capture ({});
    auto first = TimedCapture::make (100, 10);
    ASSERT_NE (first, nullptr);
    // Kept only to compare addresses, since the move below empties the unique_ptr.
    auto* raw = first.get();
    EXPECT_EQ (capture.swapIn (std::move (first)), nullptr);
    EXPECT_EQ (capture.armed.load(), raw);
    // Swapping in null withdraws the armed pointer and hands ownership back in one step, so the
    // old capture lives until the caller drops it.
    auto old = capture.swapIn (nullptr);
    EXPECT_EQ (old.get(), raw) << "the owner lets it go after its own wait";
    EXPECT_EQ (capture.armed.load(), nullptr);
}
