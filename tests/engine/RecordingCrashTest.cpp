// A set recording outlives the program: the recorder thread keeps the WAV's
// header up to date while the audio thread records, so a file left by a
// crash says how much it holds, and holds it sample for sample.

#include "engine/EngineHarness.h"
#include "library/FormatManager.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace enginetest;

namespace
{
constexpr double rate = 44100.0;
constexpr int chunk = 512;

// Two chirps that never repeat, one a side, so a shifted frame shows.
class ChirpSource : public juce::AudioSource
{
public:
    void prepareToPlay (int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        for (int i = 0; i < info.numSamples; ++i, ++frame)
        {
            const double t = (double) frame / rate;
            const auto left = (float) (0.4 * std::sin (juce::MathConstants<double>::twoPi * (200.0 * t + 20.0 * t * t)));
            const auto right = (float) (0.3 * std::sin (juce::MathConstants<double>::twoPi * (350.0 * t + 7.0 * t * t)));
            info.buffer->setSample (0, info.startSample + i, left);
            if (info.buffer->getNumChannels() > 1)
                info.buffer->setSample (1, info.startSample + i, right);
        }
    }

private:
    juce::int64 frame = 0;
};

// Starts a set recording the way the live decks do: a 24-bit stereo WAV
// writer on a buffered file stream, behind the engine's RecordingWriter.
bool startRecording (DeckEngine& engine, const juce::File& file)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);
    if (!stream->openedOk())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    engine.recorderThread.startThread();
    engine.recorder = std::make_unique<RecordingWriter> (std::move (writer), engine.recorderThread, 262144);
    engine.liveRecorder.exchange (engine.recorder.get());
    return true;
}

// The chirp through the engine, recorded; every chunk the recorder got is
// kept here too, as the recording bus's tap saw it.
struct Recording
{
    Recording()
    {
        host.engine.addSource (&chirp);
        host.engine.setTap (1,
                            [this] (const juce::AudioBuffer<float>& bus, juce::int64)
                            {
                                for (int c = 0; c < 2; ++c)
                                    std::copy (bus.getReadPointer (c), bus.getReadPointer (c) + bus.getNumSamples(),
                                               tapped[(size_t) c].begin());
                                tappedCount = bus.getNumSamples();
                            });
    }

    // One chunk; its audio lands in tapped.
    void run() { host.run (chunk); }

    // (The engine goes first, while its source and its tap's buffers still exist.)
    ChirpSource chirp;
    std::array<std::vector<float>, 2> tapped{ std::vector<float> (chunk), std::vector<float> (chunk) };
    int tappedCount = 0;
    OfflineEngine host;
};

// The file as the shared manager reads it, and as sox does.
struct FileView
{
    juce::int64 managerFrames = -1, soxFrames = -1;
    juce::AudioBuffer<float> audio;
};

FileView look (const juce::File& file)
{
    FileView view;
    if (std::unique_ptr<juce::AudioFormatReader> reader (tunelark::sharedFormatManager().createReaderFor (file)); reader != nullptr)
    {
        view.managerFrames = reader->lengthInSamples;
        view.audio.setSize (2, (int) reader->lengthInSamples);
        reader->read (&view.audio, 0, view.audio.getNumSamples(), 0, true, true);
    }
    juce::String output;
    if (testsupport::runProgram ({ "soxi", "-s", file.getFullPathName() }, &output, 20000))
        view.soxFrames = output.trim().getLargeIntValue();
    return view;
}

// Asserts the file's audio is the reference, frame for frame, to 24 bits.
void expectSameAudio (const juce::AudioBuffer<float>& audio, const std::vector<float>& interleaved)
{
    ASSERT_LE ((size_t) audio.getNumSamples() * 2, interleaved.size());
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            ASSERT_NEAR (audio.getSample (c, i), interleaved[(size_t) i * 2 + (size_t) c], 1.01 / 8388608.0)
                << "frame " << i << ", channel " << c;
}

bool waitFor (const std::function<bool()>& condition, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (!condition() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (2);
    return condition();
}
} // namespace

class RecordingCrash : public EngineTest
{
};

// A child records 20 s of a set, paced like a fast device, and is killed
// without warning. What it leaves is a WAV that sox and the program read as
// at least 15 s of exactly what was recorded.
TEST_F (RecordingCrash, AKilledRecorderLeavesAPlayableFileOfAllButTheLastSeconds)
{
    if (!testsupport::haveProgram ("soxi"))
        GTEST_SKIP() << "sox is not installed (tools/setup installs it)";
    const auto partial = temp.file ("Tunelark set.partial.wav");
    const auto reference = temp.file ("reference.f32");
    int ready[2];
    ASSERT_EQ (pipe (ready), 0);

    // Forked before anything here starts a thread.
    const auto child = fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        close (ready[0]);
        Recording set;
        const int refFd = open (reference.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (refFd < 0 || !startRecording (set.host.engine, partial))
            _exit (2);
        rtguard::reset();
        std::vector<float> interleaved ((size_t) chunk * 2);
        for (juce::int64 done = 0; done < (juce::int64) (20 * rate); done += chunk)
        {
            set.run();
            if (set.tappedCount != chunk)
                _exit (3);
            for (int i = 0; i < chunk; ++i)
                for (int c = 0; c < 2; ++c)
                    interleaved[(size_t) i * 2 + (size_t) c] = set.tapped[(size_t) c][(size_t) i];
            if (write (refFd, interleaved.data(), interleaved.size() * sizeof (float)) != (ssize_t) (interleaved.size() * sizeof (float)))
                _exit (4);
            juce::Thread::sleep (2); // about five times real time
        }
        // A disk that keeps up has written all but the last moments by now.
        const auto recorded = set.host.engine.recordedSamples.load();
        waitFor ([&] { return set.host.engine.recorder->samplesWritten() + (juce::int64) (rate / 2) >= recorded; }, 10000);

        // The guard's verdict on every callback, then nothing more: the parent
        // kills the process while the recording still runs.
        const auto c = rtguard::counts();
        const int counts[4] = { c.allocations, c.frees, c.locks, (int) recorded };
        if (write (ready[1], counts, sizeof (counts)) != (ssize_t) sizeof (counts))
            _exit (5);
        for (;;)
            pause();
    }

    close (ready[1]);
    int counts[4] = { -1, -1, -1, -1 };
    pollfd wait{ ready[0], POLLIN, 0 };
    const bool told = poll (&wait, 1, 120000) == 1 && read (ready[0], counts, sizeof (counts)) == (ssize_t) sizeof (counts);
    close (ready[0]);
    kill (child, SIGKILL);
    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
    ASSERT_TRUE (told) << "the child ended before recording 20 s (status " << status << ")";
    ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL) << "status " << status;

    EXPECT_EQ (counts[0], 0) << "allocations on the audio thread";
    EXPECT_EQ (counts[1], 0) << "frees on the audio thread";
    EXPECT_EQ (counts[2], 0) << "locks on the audio thread";
    const juce::int64 recorded = counts[3];
    EXPECT_GE (recorded, (juce::int64) (20 * rate)) << "no chunk was dropped";

    juce::MemoryBlock refBytes;
    ASSERT_TRUE (reference.loadFileAsData (refBytes));
    std::vector<float> interleaved (refBytes.getSize() / sizeof (float));
    std::memcpy (interleaved.data(), refBytes.getData(), interleaved.size() * sizeof (float));
    ASSERT_EQ ((juce::int64) interleaved.size(), recorded * 2);

    const auto view = look (partial);
    EXPECT_GE (view.soxFrames, (juce::int64) (15 * rate));
    EXPECT_EQ (view.managerFrames, view.soxFrames) << "both read the length from the header";
    EXPECT_GE (view.managerFrames, (juce::int64) (15 * rate));
    EXPECT_LE (view.managerFrames, recorded);
    expectSameAudio (view.audio, interleaved);
}

// While a set is being recorded its file already says how much it holds, to
// within the few seconds between header updates; the audio thread meanwhile
// neither allocates nor locks (the fixture's guard).
TEST_F (RecordingCrash, TheHeaderKeepsUpWhileTheSetIsRecorded)
{
    if (!testsupport::haveProgram ("soxi"))
        GTEST_SKIP() << "sox is not installed (tools/setup installs it)";
    const auto file = temp.file ("live.wav");
    Recording set;
    ASSERT_TRUE (startRecording (set.host.engine, file));
    auto& writer = *set.host.engine.recorder;

    std::vector<float> interleaved;
    const auto seconds = 3 * RecordingWriter::headerUpdateSeconds + 0.5;
    for (juce::int64 done = 0; done < (juce::int64) (seconds * rate); done += chunk)
    {
        set.run();
        for (int i = 0; i < chunk; ++i)
            for (int c = 0; c < 2; ++c)
                interleaved.push_back (set.tapped[(size_t) c][(size_t) i]);
        // Never ahead of the recorder by more than its FIFO holds.
        ASSERT_TRUE (waitFor ([&] { return writer.samplesWritten() + 100000 > done; }));
    }
    const auto recorded = (juce::int64) interleaved.size() / 2;
    ASSERT_TRUE (waitFor ([&] { return writer.samplesWritten() == recorded; }));

    // The last update came at the last whole interval of audio written.
    const auto interval = (juce::int64) (RecordingWriter::headerUpdateSeconds * rate);
    ASSERT_TRUE (waitFor ([&] { return look (file).soxFrames >= interval * 3; }));
    const auto view = look (file);
    EXPECT_LE (view.soxFrames, recorded);
    EXPECT_EQ (view.managerFrames, view.soxFrames);
    expectSameAudio (view.audio, interleaved);

    // Stopping writes the rest and the final header.
    set.host.engine.liveRecorder.exchange (nullptr);
    set.host.engine.recorder.reset();
    const auto done = look (file);
    EXPECT_EQ (done.soxFrames, recorded);
    EXPECT_EQ (done.managerFrames, recorded);
    expectSameAudio (done.audio, interleaved);
}
