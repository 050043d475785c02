#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

class DeckEngine;

// Where a recording is written until it is stopped and moved into place, so a
// crash leaves a file that is plainly unfinished: "<name>.partial.wav".
juce::File partialRecordingFile (const juce::File& file);

// The rate new audio is rendered at: the running callback's, else the open
// device's, else 44100 Hz.
double recordingRate (DeckEngine& engine);

// The set recorder's writer. The audio thread copies each chunk into a
// lock-free FIFO and returns; the recorder thread empties the FIFO into the
// file. Unlike the framework's threaded writer the audio side never wakes the
// thread (that takes a lock): the thread looks for new audio every few
// milliseconds instead, which the FIFO's seconds of room easily cover.
// Every couple of seconds of audio the thread also brings the file's header
// up to date, so a program that dies mid-set leaves a file that says how
// much it holds, short of only those last seconds.
class RecordingWriter : private juce::TimeSliceClient
{
public:
    // Takes the writer; the file is complete once this object is deleted.
    RecordingWriter (std::unique_ptr<juce::AudioFormatWriter> writer, juce::TimeSliceThread& thread, int fifoSamples);
    ~RecordingWriter() override;

    // Audio thread. Takes the whole chunk of two channels, or, when the FIFO
    // hasn't room for all of it, nothing (false).
    bool write (const float* const* channels, int numSamples) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }

    // Samples handed to the file so far, and whether the file refused any.
    juce::int64 samplesWritten() const noexcept { return written.load(); }
    bool hasFailed() const noexcept { return failed.load(); }
    // Samples of chunks that found the FIFO too full (the disk fell behind).
    juce::int64 samplesDropped() const noexcept { return dropped.load(); }

    // How often, in seconds of audio, the file's header is rewritten.
    static constexpr double headerUpdateSeconds = 2.0;

private:
    int useTimeSlice() override;
    bool drain(); // true when it wrote something

    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::TimeSliceThread& thread;
    juce::AbstractFifo fifo;
    juce::AudioBuffer<float> buffer;
    const double sampleRate;
    std::atomic<juce::int64> written{ 0 };
    std::atomic<bool> failed{ false };
    std::atomic<juce::int64> dropped{ 0 };
    juce::int64 headerUpdateEvery = 0; // samples; these two are the recorder thread's own
    juce::int64 nextHeaderUpdate = 0;

    JUCE_DECLARE_NON_COPYABLE (RecordingWriter)
};
