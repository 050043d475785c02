// Free-running recordings of the pads and the groove: the files, their
// names, what they hold, and a disk that falls behind or refuses them.

#include "StudioHarness.h"

#include "library/DataFolder.h"
#include "sampler/engine/GrooveArranger.h"
#include "support/RealtimeGuard.h"

#include <atomic>
#include <cmath>
#include <csignal>
#include <sys/resource.h>

namespace
{
// Starts and stops recordings with toggleRecording, where false means the pads and true the
// groove, and compares the WAV files with what the engines put out. The engines are fed block by
// block from the test's thread while the studio's recorder thread writes to disk. A file carries a
// .partial.wav name until the second toggle finishes it. Notices and messages go to static hooks,
// which the fixture swaps for lists the tests can read. The later cases make the disk slow or
// unwilling and count what the feed costs the audio thread.
juce::File padsFolder()
{
    return tunelark::appDataFolder().getChildFile ("Sampler").getChildFile ("Recordings");
}

juce::File grooveFolder()
{
    return tunelark::appDataFolder().getChildFile ("Groove").getChildFile ("Exports");
}

// Keeps the recorder thread busy until released, as a stalled disk would.
struct Staller : juce::TimeSliceClient
{
    // A time slice thread calls its clients one at a time, so while this call doesn't return, no
    // recording on the same thread gets to write.
    int useTimeSlice() override
    {
        while (!released.load())
            juce::Thread::sleep (1);
        // A negative result tells the thread to drop this client.
        return -1;
    }
    // Set by the test's thread and read on the recorder thread.
    std::atomic<bool> released{ false };
};
} // namespace

class StudioRecordingsTest : public studiotest::StudioTest
{
protected:
    // The hooks are static and outlive the fixture. The new ones capture this, so TearDown must
    // put the old ones back or the next caller would reach a destroyed object.
    void SetUp() override
    {
        StudioTest::SetUp();
        savedNotice = SamplerStudio::showNotice;
        savedMessage = SamplerStudio::showMessage;
        SamplerStudio::showNotice = [this] (const juce::String& title, const juce::String& text) { notices.add (title + ": " + text); };
        SamplerStudio::showMessage = [this] (const juce::String& m) { messages.add (m); };
    }

    void TearDown() override
    {
        SamplerStudio::showNotice = savedNotice;
        SamplerStudio::showMessage = savedMessage;
        StudioTest::TearDown();
    }

    // One pad playing a steady tone, fed to the pad engine block by block;
    // what it mixed is kept.
    void playPads (int blocks, juce::AudioBuffer<float>* heard = nullptr)
    {
        juce::AudioBuffer<float> out (2, 512);
        for (int b = 0; b < blocks; ++b)
        {
            out.clear();
            studio->padEngine.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 512));
            if (heard != nullptr)
            {
                const int at = heard->getNumSamples();
                // The last argument keeps the samples already collected while the buffer grows.
                heard->setSize (2, at + 512, true);
                for (int ch = 0; ch < 2; ++ch)
                    heard->copyFrom (ch, at, out, ch, 0, 512);
            }
        }
    }

    // The sample is 48000 long, about 93 blocks of 512, so the 40 blocks compared with the file
    // can stay within it.
    void soundingPad()
    {
        giveSound (0, 0);
        studio->padEngine.trigger (0, 1.0f, 0);
    }

    // Expects soxi to be installed, so callers check for the programs first.
    static juce::String soxi (const juce::String& option, const juce::File& file)
    {
        juce::String out;
        EXPECT_TRUE (testsupport::runProgram ({ "soxi", option, file.getFullPathName() }, &out));
        return out.trim();
    }

    // The groove engine playing a 441 Hz tone on lane 0, at the device's rate.
    void grooveTone()
    {
        using namespace tunelark::sampler;
        grooveAudio.sampleRate = 48000;
        grooveAudio.buffer.setSize (2, 96000);
        for (int i = 0; i < 96000; ++i)
            for (int ch = 0; ch < 2; ++ch)
                grooveAudio.buffer.setSample (ch, i, 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * 441.0 * i / 48000.0));
        Groove groove;
        groove.bars = 1;
        groove.phrases = { Phrase{ "a", "A", "a.wav", 120, 1, 1.0, {} } };
        groove.tracks[0].clips.push_back (Clip{ "a", 0, 1 });
        PhraseCache cache;
        std::unique_ptr<GrooveEngine::Arrangement> arrangement;
        // The arrangement is built from a pointer to grooveAudio, which is why that is a member
        // and not a local: it has to be there after this method returns.
        buildArrangement (cache, arrangement, groove, 48000, [this] (const Phrase&) { return &grooveAudio; }, { -1, false, false });
        ASSERT_NE (arrangement, nullptr);
        auto& engine = studio->grooveEngine;
        // The arrangement and the start request are in place before playing is switched on, so the
        // first block finds both.
        engine.setArrangement (arrangement);
        engine.startRequest = 0;
        engine.playing = true;
    }

    // Blocks of the groove engine as the deck engine's clock moves on.
    void playGroove (int blocks, juce::AudioBuffer<float>& heard)
    {
        juce::AudioBuffer<float> out (2, 512);
        for (int b = 0; b < blocks; ++b)
        {
            // Moved before each block, to 0, 512, 1024 and so on. A second call would begin at 0
            // again.
            state->engine.chunkPosition = (juce::int64) b * 512;
            out.clear();
            studio->grooveEngine.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 512));
            const int at = heard.getNumSamples();
            heard.setSize (2, at + 512, true);
            for (int ch = 0; ch < 2; ++ch)
                heard.copyFrom (ch, at, out, ch, 0, 512);
        }
    }

    // The file is 48 kHz, 2 channels, 24 bits, holds these samples, and
    // sox's peak and RMS levels are those of the samples.
    void expectHolds (const juce::File& file, const juce::AudioBuffer<float>& heard)
    {
        juce::WavAudioFormat wav;
        // The reader takes over the stream; the true has it deleted even if no reader can be made.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> read (2, (int) reader->lengthInSamples);
        reader->read (&read, 0, read.getNumSamples(), 0, true, true);
        // Equal lengths mean that no block was dropped and none was added at the end.
        ASSERT_EQ (read.getNumSamples(), heard.getNumSamples()) << file.getFileName();
        float most = 0, peak = 0;
        double squares = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < read.getNumSamples(); ++i)
            {
                const float v = heard.getSample (ch, i);
                most = std::max (most, std::abs (read.getSample (ch, i) - v));
                peak = std::max (peak, std::abs (v));
                squares += (double) v * v;
            }
        // Two silent buffers would match as well, so there has to be some signal.
        EXPECT_GT (peak, 0.001f) << file.getFileName();
        // One step of 24-bit audio is 2^-23, about 1.2e-7, so this allows roughly eight steps of
        // rounding.
        EXPECT_LT (most, 1.0e-6f) << file.getFileName();

        // The samples have been compared by now; without sox only the second opinion is left out.
        if (!testsupport::haveProgram ("sox"))
            return;
        EXPECT_EQ (soxi ("-r", file), "48000");
        EXPECT_EQ (soxi ("-c", file), "2");
        EXPECT_EQ (soxi ("-b", file), "24");
        EXPECT_EQ (soxi ("-s", file), juce::String (heard.getNumSamples()));
        juce::String stats;
        ASSERT_TRUE (testsupport::runProgram ({ "sox", file.getFullPathName(), "-n", "stats" }, &stats));
        const auto overall = [&stats] (const char* row)
        {
            // sox prints the overall figure first in a row and the channels after it, so the first
            // number after the label is the one wanted.
            return stats.fromFirstOccurrenceOf (row, false, false).trim().upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
        };
        EXPECT_NEAR (overall ("Pk lev dB"), 20 * std::log10 (peak), 0.01) << stats;
        // 10 * log10 of the mean square equals 20 * log10 of the RMS; the 2.0 counts both
        // channels.
        EXPECT_NEAR (overall ("RMS lev dB"), 10 * std::log10 (squares / (2.0 * heard.getNumSamples())), 0.01) << stats;
    }

    tunelark::sampler::Audio grooveAudio;

    bool inLibrary (const juce::File& file) const
    {
        for (const auto& track : state->library.tracks)
            if (track.path == file.getFullPathName())
                return true;
        return false;
    }

    juce::StringArray notices, messages;

private:
    std::function<void (const juce::String&, const juce::String&)> savedNotice;
    std::function<void (const juce::String&)> savedMessage;
};

TEST_F (StudioRecordingsTest, PadsAndGrooveRecordAtOnceIntoTheLibrary)
{
    soundingPad();
    grooveTone();
    // Both start before any block is mixed, so each file and the buffer kept beside it begin at
    // the same sample.
    studio->toggleRecording (false);
    studio->toggleRecording (true);
    ASSERT_TRUE (studio->isRecording (false));
    ASSERT_TRUE (studio->isRecording (true));
    const auto padsFile = studio->recordingFiles[0];
    const auto grooveFile = studio->recordingFiles[1];
    EXPECT_EQ (padsFile.getParentDirectory(), padsFolder());
    EXPECT_EQ (grooveFile.getParentDirectory(), grooveFolder());
    // The 2 is the first digit of the year in the time stamp.
    EXPECT_TRUE (padsFile.getFileName().startsWith ("Pads recording 2")) << padsFile.getFileName();
    EXPECT_TRUE (grooveFile.getFileName().startsWith ("Groove recording 2")) << grooveFile.getFileName();
    // Unfinished files say so until they are stopped.
    EXPECT_TRUE (padsFolder().getChildFile (padsFile.getFileNameWithoutExtension() + ".partial.wav").existsAsFile());
    EXPECT_FALSE (padsFile.exists());

    juce::AudioBuffer<float> heard (2, 0), grooveHeard (2, 0);
    playPads (40, &heard);
    playGroove (30, grooveHeard);

    studio->toggleRecording (false);
    EXPECT_FALSE (studio->isRecording (false));
    EXPECT_TRUE (studio->isRecording (true)); // stopping one leaves the other running
    ASSERT_TRUE (padsFile.existsAsFile());
    // One file in the folder means that the partial one is gone and not left beside the finished
    // one.
    EXPECT_EQ (padsFolder().findChildFiles (juce::File::findFiles, false).size(), 1);
    EXPECT_EQ (notices.joinIntoString ("|"), "Recording saved: " + padsFile.getFileName() + " is in your library.");
    EXPECT_TRUE (inLibrary (padsFile));

    studio->toggleRecording (true);
    ASSERT_TRUE (grooveFile.existsAsFile());
    EXPECT_TRUE (inLibrary (grooveFile));
    EXPECT_EQ (notices.size(), 2);

    // Each file holds what its engine put out, to 24 bits, and sox reads it so.
    expectHolds (padsFile, heard);
    expectHolds (grooveFile, grooveHeard);
}

TEST_F (StudioRecordingsTest, ASecondStartInTheSameSecondGetsANameOfItsOwn)
{
    // Whatever second the start falls in, its name is taken already.
    const auto nowTime = juce::Time::getCurrentTime();
    ASSERT_TRUE (padsFolder().createDirectory());
    // Takes the names of this second and the next two, in case the clock ticks over before the
    // recording starts.
    for (int s = 0; s < 3; ++s)
    {
        const auto stamp = (nowTime + juce::RelativeTime::seconds (s)).formatted ("%Y-%m-%d %H.%M.%S");
        ASSERT_TRUE (padsFolder().getChildFile ("Pads recording " + stamp + ".wav").replaceWithText ("earlier"));
    }
    studio->toggleRecording (false);
    const auto file = studio->recordingFiles[0];
    studio->toggleRecording (false);
    EXPECT_TRUE (file.getFileName().endsWith (" (2).wav")) << file.getFileName();

    // Stopped at once: a header alone stays on disk, not imported, no message.
    EXPECT_TRUE (file.existsAsFile());
    // Small enough to rule out audio; the feed test uses the same bound from the other side.
    EXPECT_LE (file.getSize(), 1000);
    EXPECT_FALSE (inLibrary (file));
    EXPECT_TRUE (notices.isEmpty());
    for (const auto& earlier : padsFolder().findChildFiles (juce::File::findFiles, false))
    {
        if (earlier != file)
        {
            EXPECT_EQ (earlier.loadFileAsString(), "earlier");
        }
    }
}

TEST_F (StudioRecordingsTest, WithoutADeviceTheFileIs44100)
{
    state->engine.audioDeviceStopped();
    studio->toggleRecording (false);
    const auto file = studio->recordingFiles[0];
    studio->toggleRecording (false);
    // The device comes back before the possible skip, so TearDown finds the engine as SetUp left
    // it.
    state->engine.audioDeviceAboutToStart (&device);
    if (!testsupport::haveProgram ("soxi"))
        GTEST_SKIP() << "soxi isn't installed";
    EXPECT_EQ (soxi ("-r", file), "44100");
}

TEST_F (StudioRecordingsTest, AudioLostToAStalledDiskIsTold)
{
    soundingPad();
    Staller staller;
    studio->recorderThread.addTimeSliceClient (&staller);
    juce::Thread::sleep (50); // the thread is inside the stall before the recording starts
    studio->toggleRecording (false);
    // At least 73728 samples, about 1.5 s at 48 kHz, find no room.
    playPads (400); // 204800 samples into a FIFO of 131072
    // Must come before the removal, which waits for a running call of the client to end and would
    // otherwise wait forever.
    staller.released = true;
    studio->recorderThread.removeTimeSliceClient (&staller);
    studio->toggleRecording (false);

    ASSERT_EQ (notices.size(), 1);
    EXPECT_TRUE (notices[0].contains (" is in your library. ")) << notices[0];
    EXPECT_TRUE (notices[0].endsWith (" s of audio were lost because the disk couldn't keep up.")) << notices[0];
}

TEST_F (StudioRecordingsTest, ADiskThatRefusesTheFileStopsTheRecording)
{
    soundingPad();
    // Going over the file size limit raises this signal, which by default ends the process. With
    // it ignored, the write fails with an error the recorder can notice.
    const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit oldLimit{};
    getrlimit (RLIMIT_FSIZE, &oldLimit);
    rlimit limit = oldLimit;
    // A limit in bytes. A frame takes 2 * 3 = 6 of them, so it is reached after about 10000
    // frames, or 20 blocks. Only the soft limit is lowered, so it can be raised again.
    limit.rlim_cur = 60000;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limit), 0);

    studio->toggleRecording (false);
    const auto file = studio->recordingFiles[0];
    const bool refused = testsupport::pumpUntil (
        [this]
        {
            playPads (8);
            // The studio's own timer may run while the test waits and drop the recording already,
            // so a null pointer counts as refused too.
            return studio->padRecording == nullptr || studio->padRecording->hasFailed();
        },
        5000);
    // The limit holds for the whole process, so it is lifted before an assertion can leave the
    // test.
    setrlimit (RLIMIT_FSIZE, &oldLimit);
    std::signal (SIGXFSZ, oldHandler);
    ASSERT_TRUE (refused);

    // Called directly so that the outcome doesn't hang on when the timer next fires.
    studio->timerCallback();
    EXPECT_FALSE (studio->isRecording (false));
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_TRUE (messages.contains ("The recording stopped: " + file.getFullPathName() + " couldn't be written (is the drive full?)"))
        << messages.joinIntoString ("|");
}

TEST_F (StudioRecordingsTest, TheFeedCostsTheAudioThreadNoHeapAndNoLocks)
{
    soundingPad();
    std::vector<float> left (512), right (512);
    float* outputs[2] = { left.data(), right.data() };
    const juce::AudioIODeviceCallbackContext context{};
    const auto run = [&]
    {
        // Marks this thread as the audio thread for the length of one callback, so the guard's
        // counts cover the callback and not the test around it.
        const rtguard::AudioThreadScope audioThread;
        state->engine.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, 512, context);
    };
    for (int i = 0; i < 8; ++i)
        run();

    studio->toggleRecording (false);
    studio->toggleRecording (true);
    // The first block after the start is left out of the counts; they are reset after it and cover
    // the 32 that follow.
    run();
    rtguard::reset();
    for (int i = 0; i < 32; ++i)
        run();
    const auto counts = rtguard::counts();
    EXPECT_EQ (counts.allocations, 0) << rtguard::lastCaller();
    EXPECT_EQ (counts.locks, 0) << rtguard::lastCaller();
    studio->toggleRecording (false);
    studio->toggleRecording (true);
    // More than a header was written, so the zero counts above come from a feed that was really
    // running.
    EXPECT_GT (studio->recordingFiles[0].getSize(), 1000);
}
