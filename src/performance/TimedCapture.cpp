/*
 * Records one stretch of audio by passing a preallocated buffer between two threads through the
 * atomic pointer armed, while current keeps ownership on the message thread. make allocates,
 * swapIn publishes, process fills and then raises done, and take and reset unpublish before they
 * move or free anything. The wait between unpublishing and freeing is what stops process from
 * writing into memory that has gone.
 */
#include "performance/TimedCapture.h"

#include <algorithm>
#include <new>

TimedCapture::TimedCapture (std::function<void()> w) : wait (std::move (w)) {}

TimedCapture::~TimedCapture() = default;

std::unique_ptr<TimedCapture::Capture> TimedCapture::make (juce::int64 start, std::int32_t length)
{
    length = std::max<std::int32_t> (length, 1);
    try
    {
        auto capture = std::make_unique<Capture>();
        capture->buffer.setSize (2, length);
        capture->buffer.clear();
        capture->start = start;
        capture->length = length;
        return capture;
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

std::unique_ptr<TimedCapture::Capture> TimedCapture::swapIn (std::unique_ptr<Capture> capture)
{
    armed.exchange (capture.get());
    auto old = std::move (current);
    current = std::move (capture);
    return old;
}

bool TimedCapture::arm (juce::int64 start, std::int32_t length)
{
    auto capture = make (start, length);
    if (capture == nullptr)
        return false;
    // old lives until this function returns, so the replaced capture is freed only after the wait
    // below.
    auto old = swapIn (std::move (capture));
    if (wait)
        wait();
    return true;
}

void TimedCapture::process (const juce::AudioBuffer<float>& block, juce::int64 position)
{
    Capture* c = armed.load();
    if (c == nullptr || c->done.load (std::memory_order_relaxed))
        return;

    const int n = block.getNumSamples();
    const int channels = block.getNumChannels();
    if (n <= 0 || channels <= 0)
        return;
    const std::int32_t written = c->written.load (std::memory_order_relaxed);

    int offset = 0;
    if (written == 0 && position < c->start)
    {
        // With start 1000, a 64-sample block at 900 is skipped whole (100 >= 64), while a
        // 256-sample block at 900 gives offset 100 and at most 156 samples.
        if (c->start - position >= n)
            return;
        offset = (int) (c->start - position);
    }
    // A start already passed begins at this block's first sample; once
    // capturing, every block is taken whole.
    const int count = std::min (c->length - written, n - offset);
    if (count <= 0)
        return;

    auto& buffer = c->buffer;
    if (block.hasBeenCleared())
    {
        // While the buffer is still flagged clear, a silent block only needs to advance written;
        // once audio was copied in, getWritePointer has dropped the flag and zeros are written
        // explicitly.
        if (!buffer.hasBeenCleared())
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::clear (buffer.getWritePointer (ch, written), count);
    }
    else
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::copy (buffer.getWritePointer (ch, written),
                                               block.getReadPointer (std::min (ch, channels - 1), offset), count);
    }

    c->written.store (written + count, std::memory_order_relaxed);
    if (written + count >= c->length)
    {
        c->end = position + offset + count;
        // Stored last with release order, so whoever reads done with acquire also sees end and the
        // samples.
        c->done.store (true, std::memory_order_release);
    }
}

std::optional<TimedCapture::Result> TimedCapture::take()
{
    if (current == nullptr || !current->done.load (std::memory_order_acquire))
        return std::nullopt;
    armed.exchange (nullptr);
    if (wait)
        wait();
    Result result;
    result.buffer = std::move (current->buffer);
    result.endPosition = current->end;
    current.reset();
    return result;
}

void TimedCapture::reset()
{
    armed.exchange (nullptr);
    if (wait)
        wait();
    current.reset();
}
