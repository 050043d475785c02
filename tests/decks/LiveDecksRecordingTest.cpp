// The set recording on the offline harness: the WAV as sox reads it, the
// tracklist beside it, a writer that can't keep up, and a device that comes
// back at another rate in the middle of a set.

#include "decks/DecksHarness.h"

using namespace deckstest;

namespace
{
// What soxi says about one property of a file ("-r", "-c", "-b", "-s").
juce::String soxi (const juce::File& file, const char* what)
{
    juce::String output;
    if (!testsupport::runProgram ({ "soxi", what, file.getFullPathName() }, &output, 20000))
        return "soxi failed: " + output;
    return output.trim();
}

// Holds the recorder thread, as a disk that has stopped answering would.
struct StalledDisk : juce::TimeSliceClient
{
    int useTimeSlice() override
    {
        entered = true;
        release.wait (20000);
        return 1000;
    }
    juce::WaitableEvent release;
    std::atomic<bool> entered{ false };
};

// A disk that takes nothing.
struct RefusingWriter : juce::AudioFormatWriter
{
    RefusingWriter() : juce::AudioFormatWriter (nullptr, "Refusing", 44100.0, 2, 24) {}
    bool write (const int**, int) override { return false; }
};

juce::AlertWindow* errorBox()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            return alert;
    return nullptr;
}

bool waitFor (const std::function<bool()>& condition)
{
    for (int i = 0; i < 20000 && !condition(); ++i)
        juce::Thread::sleep (1);
    return condition();
}
} // namespace

class SetRecording : public DecksTest
{
protected:
    juce::File textFor (const juce::File& wav) { return wav.withFileExtension ("txt"); }

    void named (const juce::String& id, const juce::String& artist, const juce::String& title)
    {
        track (id).artist = artist;
        track (id).title = title;
    }
};

// The file is a 24-bit stereo WAV at the engine's rate holding exactly what
// was counted, the master as it went out; the tracklist lists each track once,
// at its first hearing, in minutes that run past an hour.
TEST_F (SetRecording, WritesTheMasterToA24BitWavWithATracklistOfTheTracksHeard)
{
    addTrack ("a", 30.0, 120.0, 0, 0.25f);
    addTrack ("b", 30.0, 120.0, 0, 0.4f);
    addTrack ("gone", 30.0, 120.0);
    named ("a", "Artist A", "Title A");
    named ("b", juce::String::fromUTF8 ("Bj\xc3\xb6rk"), "Title B");
    plainPlayback();
    loadAndWait ("a", 0);
    playNow (0);

    int saved = 0;
    decks->onRecordingSaved = [&] { ++saved; };
    decks->toggleRecording();
    ASSERT_TRUE (decks->isRecording());
    const auto wav = decks->recordingFile;
    EXPECT_EQ (wav.getParentDirectory(), data.folder().getChildFile ("Tunelark Recordings"));
    EXPECT_TRUE (wav.getFileName().startsWith ("Tunelark set ")) << wav.getFileName();

    juce::int64 rendered = 0;
    for (int i = 0; i < 40; ++i, rendered += 512)
        run();

    // Deck B takes over 4 min 7 s in; deck A is pulled down.
    loadAndWait ("b", 1);
    rendered += 512;
    playNow (1);
    rendered += 512;
    shown (0).volume = 0.02;
    decks->pushChannel (0);
    hiRes = decks->recordingStartMs + 247000.4 - 1001;
    tick (1001);

    // A track that comes back later isn't listed again; one first heard
    // after an hour is listed in minutes.
    shown (0).volume = 1.0;
    shown (1).volume = 0.0;
    decks->pushChannel (0);
    decks->pushChannel (1);
    tick (1001);
    EXPECT_EQ (decks->recordingTracklist.size(), 2u);
    decks->loadNow ("gone", 1, false);
    ASSERT_TRUE (waitDecoded (1));
    run();
    rendered += 512;
    playNow (1);
    rendered += 512;
    shown (0).volume = 0.0;
    shown (1).volume = 1.0;
    decks->pushChannel (0);
    decks->pushChannel (1);
    hiRes = decks->recordingStartMs + 4530000 - 1001;
    tick (1001);
    state->library.tracks.erase (state->library.tracks.begin() + 2); // "gone" leaves the library

    ASSERT_EQ (decks->recordingTracklist.size(), 3u);
    EXPECT_EQ (decks->recordingTracklist[0].trackId, "a");
    EXPECT_EQ (decks->recordingTracklist[0].seconds, 0.0);
    EXPECT_EQ (decks->recordingTracklist[2].trackId, "gone");

    const auto lastChunk = out;
    decks->toggleRecording();
    EXPECT_FALSE (decks->isRecording());
    EXPECT_EQ (saved, 1);
    EXPECT_EQ (decks->recordingFile, wav);

    // Whole and in place, nothing left under the working name.
    ASSERT_TRUE (wav.existsAsFile());
    EXPECT_EQ (wav.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.partial.wav").size(), 0);
    EXPECT_EQ (soxi (wav, "-r"), "44100");
    EXPECT_EQ (soxi (wav, "-c"), "2");
    EXPECT_EQ (soxi (wav, "-b"), "24");
    EXPECT_EQ (soxi (wav, "-s"), juce::String (rendered));
    EXPECT_EQ (engine().recordedSamples.load(), rendered);
    EXPECT_DOUBLE_EQ (decks->recordedSeconds(), rendered / 44100.0);

    const auto audio = testsupport::readWhole (wav);
    ASSERT_EQ (audio.getNumSamples(), (int) rendered);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_NEAR (audio.getSample (ch, (int) rendered - 512 + i), lastChunk[(size_t) ch][(size_t) i], 1.0 / 8388608.0 * 1.01);
    EXPECT_GT (audio.getMagnitude (0, 0, 512), 0.2f);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (textFor (wav).loadFileAsData (bytes));
    const auto expected = juce::String ("00:00 Artist A ") + juce::String::fromUTF8 ("\xe2\x80\x93") + " Title A\r\n04:07 " +
                          juce::String::fromUTF8 ("Bj\xc3\xb6rk \xe2\x80\x93") + " Title B\r\n";
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes.getData(), (int) bytes.getSize()), expected);
    EXPECT_NE (*(const unsigned char*) bytes.getData(), 0xEF) << "no byte-order mark";
}

TEST_F (SetRecording, TheTracklistWritesMinutesPastAnHour)
{
    addTrack ("a", 30.0, 120.0);
    named ("a", "A", "T");
    decks->recordingTracklist = { { "a", 4530.9 } };
    EXPECT_EQ (decks->tracklistText(), juce::String ("75:30 A ") + juce::String::fromUTF8 ("\xe2\x80\x93") + " T\n");
}

// The tracklist is on the disk while the set goes, a line as each track is
// first heard, so a kill loses none of it; the stop puts it in place.
TEST_F (SetRecording, TheTracklistIsOnTheDiskAsTheSetGoes)
{
    addTrack ("a", 30.0, 120.0, 0, 0.25f);
    addTrack ("b", 30.0, 120.0, 0, 0.4f);
    named ("a", "Artist A", "Title A");
    named ("b", "Artist B", "Title B");
    plainPlayback();
    loadAndWait ("a", 0);
    playNow (0);

    decks->toggleRecording();
    ASSERT_TRUE (decks->isRecording());
    const auto wav = decks->recordingFile;
    const auto partial = wav.getSiblingFile (wav.getFileNameWithoutExtension() + ".partial.txt");
    const auto dash = juce::String::fromUTF8 (" \xe2\x80\x93 ");
    const auto first = "00:00 Artist A" + dash + "Title A\r\n";
    EXPECT_EQ (partial.loadFileAsString(), first);
    EXPECT_FALSE (textFor (wav).exists());

    loadAndWait ("b", 1);
    playNow (1);
    shown (0).volume = 0.0;
    decks->pushChannel (0);
    hiRes = decks->recordingStartMs + 65000.0 - 1001;
    tick (1001);
    const auto both = first + "01:05 Artist B" + dash + "Title B\r\n";
    EXPECT_EQ (partial.loadFileAsString(), both);
    for (const auto& file : wav.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false, ".*"))
        ADD_FAILURE() << "left behind: " << file.getFileName();

    decks->toggleRecording();
    EXPECT_FALSE (partial.exists());
    EXPECT_EQ (textFor (wav).loadFileAsString(), both);
}

// A second set started in the same second gets its own file; a set in which
// nothing was heard has no tracklist.
TEST_F (SetRecording, ASecondSetInTheSameSecondGetsItsOwnFileAndASilentSetNoTracklist)
{
    const auto folder = LiveDecks::recordingsFolder();
    ASSERT_TRUE (folder.createDirectory());
    const auto now = juce::Time::getCurrentTime();
    for (int s = 0; s <= 3; ++s)
    {
        const auto t = now + juce::RelativeTime::seconds (s);
        ASSERT_TRUE (folder.getChildFile ("Tunelark set " + t.formatted ("%Y-%m-%d %H.%M.%S") + ".wav").create());
    }

    decks->toggleRecording();
    for (int i = 0; i < 4; ++i)
        run();
    decks->toggleRecording();
    EXPECT_TRUE (decks->recordingFile.getFileName().endsWith ("_2.wav")) << decks->recordingFile.getFileName();
    EXPECT_EQ (soxi (decks->recordingFile, "-s"), "2048");
    EXPECT_FALSE (textFor (decks->recordingFile).exists());
    EXPECT_TRUE (decks->recordingTracklist.empty());
}

// With the disk stalled the FIFO fills and chunks are dropped whole; what is
// counted as recorded is exactly what reaches the file.
TEST_F (SetRecording, AWriterThatCantKeepUpDropsWholeChunksAndCountsOnlyWhatItKept)
{
    addTrack ("a", 30.0, 120.0);
    plainPlayback();
    loadAndWait ("a", 0);
    playNow (0);
    decks->toggleRecording();
    ASSERT_TRUE (decks->isRecording());

    StalledDisk disk;
    engine().recorderThread.addTimeSliceClient (&disk);
    ASSERT_TRUE (waitFor ([&] { return disk.entered.load(); }));

    const int chunks = 1200; // 614400 samples against a FIFO of 262144
    for (int i = 0; i < chunks; ++i)
        run();
    const auto counted = engine().recordedSamples.load();
    EXPECT_LT (counted, 262144);
    EXPECT_GT (counted, 262144 - 2 * 512);
    EXPECT_EQ (counted % 512, 0);

    disk.release.signal();
    engine().recorderThread.removeTimeSliceClient (&disk);
    ASSERT_TRUE (waitFor ([&] { return engine().liveRecorder.load()->samplesWritten() == counted; }));
    for (int i = 0; i < 10; ++i)
        run(); // room again
    const auto total = engine().recordedSamples.load();
    EXPECT_EQ (total, counted + 10 * 512);

    decks->toggleRecording();
    EXPECT_EQ (soxi (decks->recordingFile, "-s"), juce::String (total));
    EXPECT_DOUBLE_EQ (decks->recordedSeconds(), total / 44100.0);
}

// The device comes back at 48 kHz: the 44.1 kHz file keeps what was written
// at its rate, with its tracklist, and the set goes on in a new 48 kHz file.
TEST_F (SetRecording, ADeviceThatComesBackAtAnotherRateContinuesTheSetInANewFile)
{
    addTrack ("a", 30.0, 120.0);
    named ("a", "A", "T");
    plainPlayback();
    loadAndWait ("a", 0);
    playNow (0);
    int saved = 0;
    decks->onRecordingSaved = [&] { ++saved; };
    decks->toggleRecording();
    const auto first = decks->recordingFile;
    for (int i = 0; i < 10; ++i)
        run();

    engine().audioDeviceStopped();
    tick(); // no device: nothing to move on to
    EXPECT_EQ (decks->recordingFile, first);
    device.sampleRate = 48000;
    engine().audioDeviceAboutToStart (&device);
    for (int i = 0; i < 3; ++i)
        run(); // before the controller notices: at the new rate, so not for the old file
    EXPECT_EQ (engine().recordedSamples.load(), 10 * 512);

    tick();
    ASSERT_TRUE (decks->isRecording());
    const auto second = decks->recordingFile;
    EXPECT_NE (second, first);
    EXPECT_EQ (saved, 1);
    EXPECT_TRUE (shown (0).status.contains ("48000 Hz")) << shown (0).status;
    for (int i = 0; i < 4; ++i)
        run();
    decks->toggleRecording();
    EXPECT_EQ (saved, 2);

    EXPECT_EQ (soxi (first, "-r"), "44100");
    EXPECT_EQ (soxi (first, "-s"), juce::String (10 * 512));
    EXPECT_EQ (soxi (second, "-r"), "48000");
    EXPECT_EQ (soxi (second, "-b"), "24");
    EXPECT_EQ (soxi (second, "-s"), juce::String (4 * 512));
    const auto line = juce::String ("00:00 A ") + juce::String::fromUTF8 ("\xe2\x80\x93") + " T\r\n";
    EXPECT_EQ (textFor (first).loadFileAsString(), line);
    EXPECT_EQ (textFor (second).loadFileAsString(), line);
}

// Leaving the decks finishes a running set: the file is moved into place whole.
TEST_F (SetRecording, ClosingTheDecksFinishesTheSet)
{
    decks->toggleRecording();
    for (int i = 0; i < 2; ++i)
        run();
    const auto wav = decks->recordingFile;
    decks.reset();
    EXPECT_EQ (engine().liveRecorder.load(), nullptr);
    EXPECT_EQ (soxi (wav, "-s"), "1024");
    decks = std::make_unique<LiveDecks> (*state);
    decks->stopTimer();
}

// A recording that can't start, or whose disk stops taking the audio, says so
// and leaves the engine idle.
TEST_F (SetRecording, AFolderThatCantBeMadeOrADiskThatRefusesTheAudioIsReported)
{
    juce::String noDisplay;
    if (testsupport::processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    const auto closeBox = []
    {
        errorBox()->exitModalState (0);
        testsupport::pumpUntil ([] { return errorBox() == nullptr; }, 5000);
    };

    // A file where the folder should be.
    ASSERT_TRUE (LiveDecks::recordingsFolder().create());
    decks->toggleRecording();
    EXPECT_FALSE (decks->isRecording());
    ASSERT_TRUE (testsupport::pumpUntil ([] { return errorBox() != nullptr; }, 5000));
    EXPECT_TRUE (errorBox()->getDescription().contains ("Couldn't start recording to " + LiveDecks::recordingsFolder().getFullPathName()))
        << errorBox()->getDescription();
    closeBox();

    ASSERT_TRUE (LiveDecks::recordingsFolder().deleteFile());
    decks->toggleRecording();
    ASSERT_TRUE (decks->isRecording());
    auto refusing = std::make_unique<RecordingWriter> (std::make_unique<RefusingWriter>(), engine().recorderThread, 262144);
    engine().liveRecorder.exchange (refusing.get());
    engine().recorder = std::move (refusing);
    run();
    ASSERT_TRUE (waitFor ([&] { return engine().liveRecorder.load()->hasFailed(); }));
    tick();
    EXPECT_FALSE (decks->isRecording());
    ASSERT_TRUE (testsupport::pumpUntil ([] { return errorBox() != nullptr; }, 5000));
    EXPECT_TRUE (errorBox()->getDescription().contains ("The recording stopped: " + decks->recordingFile.getFullPathName() +
                                                        " couldn't be written (is the drive full?)"))
        << errorBox()->getDescription();
    closeBox();
}
