// Sets that a quit signal, a crash or a kill interrupted: the program itself
// finishing on SIGTERM, and the next start finishing what a kill left.

#include "decks/RecordingRecovery.h"
#include "decks/DecksHarness.h"
#include "library/FolderEntries.h"
#include "library/Library.h"
#include "support/JackServer.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

using namespace deckstest;

namespace
{
// The data sizes a JUCE-written WAV declares, and the frames a plain JUCE
// reader (which believes them) gives.
struct Declared
{
    juce::uint32 riff = 0, data = 0;
    juce::int64 frames = -1;
};

Declared declaredSizes (const juce::File& wav)
{
    Declared d;
    juce::FileInputStream in (wav);
    if (!in.openedOk())
        return d;
    in.setPosition (4);
    d.riff = (juce::uint32) in.readInt();
    juce::MemoryBlock text;
    wav.loadFileAsData (text);
    for (size_t i = 12; i + 8 <= text.getSize(); ++i)
        if (std::memcmp ((const char*) text.getData() + i, "data", 4) == 0)
        {
            d.data = (juce::uint32) juce::ByteOrder::littleEndianInt ((const char*) text.getData() + i + 4);
            break;
        }
    juce::WavAudioFormat format;
    if (std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true)); reader)
        d.frames = reader->lengthInSamples;
    return d;
}

// A 24-bit stereo WAV as a killed recorder leaves it: audio on disk, sizes
// in the header that never caught up, and half a frame at the end.
juce::File writeCrashLeftWav (const juce::File& file, int frames)
{
    EXPECT_TRUE (testsupport::writeWav (file, testsupport::makeSines (44100, frames, { 440.0, 660.0 }), 44100, 24));
    {
        juce::FileOutputStream out (file);
        out.setPosition (4);
        out.writeInt (0);
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        for (size_t i = 12; i + 8 <= bytes.getSize(); ++i)
            if (std::memcmp ((const char*) bytes.getData() + i, "data", 4) == 0)
            {
                out.setPosition ((juce::int64) i + 4);
                out.writeInt (0);
                break;
            }
        out.setPosition (file.getSize());
        out.write ("\x01\x02\x03", 3);
    }
    return file;
}

juce::AlertWindow* errorBox()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            return alert;
    return nullptr;
}
} // namespace

class RecordingRecovery : public DecksTest
{
};

// The next start finishes what a kill left: the header says what the file
// holds, the name loses ".partial", a taken name isn't overwritten, and a
// file another running instance still writes is left to it. The user is told
// once, with the recording's date and new name.
TEST_F (RecordingRecovery, TheNextStartFinishesAKilledSetAndSaysSoOnce)
{
    juce::String noDisplay;
    if (testsupport::processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    const auto folder = LiveDecks::recordingsFolder();
    ASSERT_TRUE (folder.createDirectory());
    const auto killed = writeCrashLeftWav (folder.getChildFile ("Tunelark set 2026-03-04 21.05.00.partial.wav"), 44100);
    const auto taken = writeCrashLeftWav (folder.getChildFile ("Tunelark set 2026-03-05 22.00.00.partial.wav"), 1000);
    ASSERT_TRUE (folder.getChildFile ("Tunelark set 2026-03-05 22.00.00.wav").replaceWithText ("someone else's"));
    const auto live = writeCrashLeftWav (folder.getChildFile ("Tunelark set live.partial.wav"), 100);
    // A file another system named in its own encoding, copied in by the
    // user: never one of ours, whatever its ending.
    const auto foreign = folder.getFullPathName().toStdString() + "/Vieux set \xe9t\xe9.partial.wav";
    ASSERT_TRUE (writeCrashLeftWav (folder.getChildFile ("foreign.partial.wav"), 100).existsAsFile());
    ASSERT_EQ (::rename (folder.getChildFile ("foreign.partial.wav").getFullPathName().toRawUTF8(), foreign.c_str()), 0);
    // The tracklists written as those sets went.
    ASSERT_TRUE (folder.getChildFile ("Tunelark set 2026-03-04 21.05.00.partial.txt").replaceWithText ("00:00 A - B\r\n"));
    ASSERT_TRUE (folder.getChildFile ("Tunelark set 2026-03-05 22.00.00.partial.txt").replaceWithText ("00:00 C - D\r\n"));
    ASSERT_TRUE (folder.getChildFile ("Tunelark set live.partial.txt").replaceWithText ("00:00 E - F\r\n"));
    const auto when = juce::Time (2026, 2, 4, 21, 40, 0);
    ASSERT_TRUE (killed.setLastModificationTime (when));
    ASSERT_TRUE (taken.setLastModificationTime (juce::Time (2026, 2, 5, 22, 10, 0)));
    const int held = tunelark::holdRecording (live);
    ASSERT_GE (held, 0);
    EXPECT_LT (tunelark::holdRecording (live), 0) << "a held recording can't be held twice";

    decks.reset();
    decks = std::make_unique<LiveDecks> (*state);
    decks->stopTimer();

    const auto finished = folder.getChildFile ("Tunelark set 2026-03-04 21.05.00.wav");
    ASSERT_TRUE (finished.existsAsFile());
    EXPECT_FALSE (killed.exists());
    const auto d = declaredSizes (finished);
    EXPECT_EQ (d.frames, 44100);
    EXPECT_EQ ((juce::int64) d.data, 44100 * 6);
    EXPECT_EQ ((juce::int64) d.riff, finished.getSize() - 8);

    EXPECT_FALSE (taken.exists());
    EXPECT_EQ (folder.getChildFile ("Tunelark set 2026-03-05 22.00.00.wav").loadFileAsString(), "someone else's");
    const auto second = folder.getChildFile ("Tunelark set 2026-03-05 22.00.00_2.wav");
    EXPECT_EQ (declaredSizes (second).frames, 1000);

    EXPECT_EQ (finished.withFileExtension ("txt").loadFileAsString(), "00:00 A - B\r\n");
    EXPECT_EQ (second.withFileExtension ("txt").loadFileAsString(), "00:00 C - D\r\n");
    EXPECT_FALSE (folder.getChildFile ("Tunelark set 2026-03-05 22.00.00.txt").exists()) << "the tracklist follows its recording's name";
    int partialLists = 0; // the folder holds a name the framework's listing can't read
    tunelark::forEachEntry (folder,
                            [&] (const tunelark::FolderEntry& entry)
                            {
                                partialLists += entry.shownName().endsWith (".partial.txt") ? 1 : 0;
                                return true;
                            });
    EXPECT_EQ (partialLists, 1);

    EXPECT_TRUE (live.existsAsFile()) << "another instance's set was taken";
    EXPECT_TRUE (live.withFileExtension ("txt").existsAsFile()) << "another instance's tracklist was taken";
    EXPECT_EQ (declaredSizes (live).data, 0u);
    EXPECT_EQ (::access (foreign.c_str(), F_OK), 0) << "left where it was";
    tunelark::releaseRecording (held);

    // Told where they are, as news rather than as a failure.
    ASSERT_TRUE (testsupport::pumpUntil ([] { return errorBox() != nullptr; }, 5000));
    EXPECT_EQ (errorBox()->getName(), "Recordings recovered");
    EXPECT_EQ (errorBox()->getAlertType(), juce::MessageBoxIconType::InfoIcon);
    const auto where = folder.getFullPathName();
    EXPECT_TRUE (errorBox()->getDescription().endsWith (
        "A recording from 2026-03-04 21:40 was recovered: Tunelark set 2026-03-04 21.05.00.wav and its tracklist are in " + where +
        ".\nA recording from 2026-03-05 22:10 was recovered: Tunelark set 2026-03-05 22.00.00_2.wav and its tracklist are in " + where +
        "."))
        << errorBox()->getDescription();
    errorBox()->exitModalState (0);
    testsupport::pumpUntil ([] { return errorBox() == nullptr; }, 5000);

    // Told once: a start with nothing left to recover says nothing.
    live.deleteFile();
    decks.reset();
    decks = std::make_unique<LiveDecks> (*state);
    decks->stopTimer();
    testsupport::pumpFor (300);
    EXPECT_EQ (errorBox(), nullptr);
}

// A file past 4 GB can't say its size in a RIFF header: it becomes RF64 in
// the room JUCE's writer keeps for that, and the audio stays where it was.
TEST (RecordingHeader, PastFourGigabytesTheHeaderBecomesRf64)
{
    testsupport::TempFolder temp;
    const auto file = temp.file ("long.partial.wav");
    ASSERT_TRUE (testsupport::writeWav (file, testsupport::makeSines (44100, 10, { 440.0, 660.0 }), 44100, 24));
    juce::WavAudioFormat format;
    const auto firstFrames = [&]
    {
        std::vector<float> samples (20, -9.0f);
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
        if (reader != nullptr)
        {
            float* channels[]{ samples.data(), samples.data() + 10 };
            reader->read (channels, 2, 0, 10);
        }
        return samples;
    };
    const auto before = firstFrames();
    const auto dataStart = file.getSize() - 10 * 6;
    const juce::int64 frames = 0x100000000LL / 6 + 5;
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) (dataStart + frames * 6)), 0);

    ASSERT_TRUE (tunelark::bringWavHeaderUpToDate (file));
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, frames);
    reader.reset();
    EXPECT_EQ (firstFrames(), before);
}

// The program itself recording a set on a JACK dummy device: SIGTERM (a
// logout) ends it as a quit does, with the WAV finished and its tracklist
// beside it; SIGKILL leaves a partial file that the next start recovers.
TEST (Program, ASetRecordingSurvivesSigtermAndSigkill)
{
    if (!testsupport::haveProgram ("Xvfb") || !testsupport::haveProgram ("jackd"))
        GTEST_SKIP() << "needs Xvfb and jackd (tools/setup installs both)";
    testsupport::ScopedDisplay display;
    ASSERT_TRUE (display.isRunning());
    const testsupport::ScopedJackServer jack;
    ASSERT_TRUE (jack.isUp()) << jack.whyNot();

    const testsupport::ScopedDataFolder data;
    testsupport::TempFolder music, logs;
    {
        tunelark::Library library;
        tunelark::Track t;
        t.id = "a";
        t.artist = "Artist";
        t.title = "Heard";
        t.path = writeTrack (
                     music.file ("a.wav"), 30.0, [] (int) { return 0.2f; }, [] (int) { return 0.2f; })
                     .getFullPathName();
        t.duration = 30.0;
        t.bpm = 120.0;
        t.analysis = tunelark::AnalysisState::done;
        t.stemStatus = tunelark::StemStatus::failed;
        library.tracks.push_back (t);
        ASSERT_TRUE (library.save()) << library.saveError();
    }
    ASSERT_TRUE (testsupport::writeJackDeviceState (data.folder()));
    const auto voice = writeTrack (
        music.file ("voice.wav"), 2.0, [] (int) { return 0.0f; }, [] (int) { return 0.0f; });
    const auto folder = data.folder().getChildFile ("Tunelark Recordings");

    const auto recordThenSignal = [&] (int sig, const juce::String& run)
    {
        const auto log = logs.file (run + ".txt"), pidFile = logs.file (run + ".pid");
        testsupport::ScopedProcess app;
        const bool started = app.process.start (
            display.command ({ "TUNELARK_DATA=" + data.folder().getFullPathName(), "TUNELARK_SCREEN=decks", "TUNELARK_WINDOW=1440x900",
                               "TUNELARK_SMOKE=1", "TUNELARK_LOAD_A=" + music.file ("a.wav").getFullPathName(),
                               "TUNELARK_DEMO_MIC=" + voice.getFullPathName(), "TUNELARK_DEMO_MIC_RECORD=600", "sh", "-c",
                               "echo $$ > \"$2\"; exec \"$0\" > \"$1\" 2>&1", TUNELARK_BINARY, log.getFullPathName(),
                               pidFile.getFullPathName() }),
            0);
        EXPECT_TRUE (started);
        // Recording, and the deck heard for a while.
        const bool going = testsupport::pumpUntil (
            [&]
            {
                const auto partials = folder.findChildFiles (juce::File::findFiles, false, "*.partial.wav");
                return !app.process.isRunning() ||
                       (log.loadFileAsString().contains ("SMOKE ") && partials.size() == 1 && partials[0].getSize() > 400000);
            },
            60000);
        EXPECT_TRUE (going && app.process.isRunning()) << log.loadFileAsString();
        testsupport::pumpFor (1500);
        const auto pid = pidFile.loadFileAsString().trim().getIntValue();
        EXPECT_GT (pid, 0);
        if (pid > 0)
            testsupport::signalProgram (pid, sig);
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return !app.process.isRunning(); }, 30000)) << "still running after the signal";
        return log.loadFileAsString();
    };

    const auto text = recordThenSignal (SIGTERM, "term");
    EXPECT_TRUE (text.contains ("[app] asked to quit by a signal")) << text;
    EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, false, "*.partial.wav").isEmpty()) << text;
    const auto sets = folder.findChildFiles (juce::File::findFiles, false, "*.wav");
    ASSERT_EQ (sets.size(), 1) << text;
    const auto d = declaredSizes (sets[0]);
    EXPECT_GT (d.frames, 44100);
    EXPECT_EQ ((juce::int64) d.riff, sets[0].getSize() - 8) << "the header was never finished";
    const auto tracklist = sets[0].withFileExtension ("txt").loadFileAsString();
    EXPECT_TRUE (tracklist.startsWith ("00:0") && tracklist.endsWith (juce::String::fromUTF8 (" Artist \xe2\x80\x93 Heard\r\n")))
        << tracklist;
    sets[0].deleteFile();
    sets[0].withFileExtension ("txt").deleteFile();

    recordThenSignal (SIGKILL, "kill");
    const auto partials = folder.findChildFiles (juce::File::findFiles, false, "*.partial.wav");
    ASSERT_EQ (partials.size(), 1);
    const auto told = tunelark::recoverUnfinishedRecordings (folder);
    ASSERT_EQ (told.size(), 1);
    const auto recovered = folder.getChildFile (partials[0].getFileName().replace (".partial.wav", ".wav"));
    EXPECT_TRUE (told[0].startsWith ("A recording from ")) << told[0];
    EXPECT_TRUE (told[0].endsWith (" was recovered: " + recovered.getFileName() + " and its tracklist are in " +
                                   folder.getFullPathName() + "."))
        << told[0];
    // The line written when the track was first heard outlived the kill.
    const auto killedList = recovered.withFileExtension ("txt").loadFileAsString();
    EXPECT_TRUE (killedList.startsWith ("00:0") && killedList.endsWith (juce::String::fromUTF8 (" Artist \xe2\x80\x93 Heard\r\n")))
        << killedList;
    const auto r = declaredSizes (recovered);
    EXPECT_EQ ((juce::int64) r.riff, recovered.getSize() - 8);
    EXPECT_EQ (r.frames * 6, (juce::int64) r.data);
    EXPECT_GT (r.frames, 44100);
}
