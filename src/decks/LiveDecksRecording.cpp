// Recording the live set: what the audience hears goes to a 24-bit stereo
// WAV, and a text tracklist of the tracks heard goes beside it.

#include "decks/LiveDecks.h"

#include "app/AppState.h"
#include "app/Env.h"
#include "decks/RecordingRecovery.h"
#include "engine/DeckEngine.h"
#include "engine/RecordingWriter.h"
#include "library/Library.h"
#include "ui/ErrorBox.h"

#include <cmath>
#include <cstdio>
#include <utility>

juce::File LiveDecks::recordingsFolder()
{
    const auto data = tunelark::getEnv ("TUNELARK_DATA");
    const auto base = data.isNotEmpty() ? juce::File::getCurrentWorkingDirectory().getChildFile (data)
                                        : juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    return base.getChildFile ("Tunelark Recordings");
}

juce::String LiveDecks::shownFolder (const juce::File& folder)
{
    // The folder as the user knows it when it is the usual one; else where it really is.
    const auto usual = juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Tunelark Recordings");
    return folder == usual ? juce::String ("Music / Tunelark Recordings") : folder.getFullPathName();
}

namespace
{
// Marks the partial file of the set being recorded as this process's (the
// engine has one set recorder), so another instance leaves it alone.
int recordingHold = -1;
} // namespace

bool LiveDecks::isRecording() const
{
    return engine.liveRecorder.load() != nullptr;
}

double LiveDecks::recordedSeconds() const
{
    return engine.recordSampleRate > 0 ? (double) engine.recordedSamples.load() / engine.recordSampleRate : 0.0;
}

void LiveDecks::toggleRecording()
{
    if (isRecording())
    {
        finishRecording();
        announceRecording();
    }
    else
    {
        // Without a sound output nothing reaches the recorder: no file that
        // only looks like a recording.
        if (const auto problem = engine.outputProblem(); problem.isNotEmpty() && !engine.running.load())
        {
            tunelark::showNoticeBox (juce::MessageBoxOptions()
                                         .withIconType (juce::MessageBoxIconType::WarningIcon)
                                         .withTitle ("Can't record the set")
                                         .withMessage (problem)
                                         .withButton ("OK"));
            return;
        }
        startRecording();
    }
}

void LiveDecks::announceRecording()
{
    if (engine.recordedSamples.load() > 0)
    {
        if (onRecordingSaved)
            onRecordingSaved();
        return;
    }
    // Nothing was captured (the device went before the first sound): an
    // empty file isn't kept or announced as a recording.
    recordingFile.deleteFile();
    partialRecordingFile (recordingFile).deleteFile();
    recordingFile.withFileExtension ("txt").deleteFile();
    const auto problem = engine.outputProblem();
    tunelark::showNoticeBox (
        juce::MessageBoxOptions()
            .withIconType (juce::MessageBoxIconType::WarningIcon)
            .withTitle ("Nothing was recorded")
            .withMessage ("No sound reached the recorder, so no file was kept." + (problem.isNotEmpty() ? " " + problem : juce::String()))
            .withButton ("OK"));
}

bool LiveDecks::startRecording()
{
    const auto folder = recordingsFolder();
    const auto name = "Tunelark set " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H.%M.%S");
    auto file = folder.getNonexistentChildFile (name, ".wav", false);
    // An unfinished recording of the same name (another instance's) is left alone too.
    for (int n = 2; partialRecordingFile (file).exists() || tunelark::partialTracklistFile (file).exists(); ++n)
        file = folder.getNonexistentChildFile (name + "_" + juce::String (n), ".wav", false);

    engine.stopRecording();
    folder.createDirectory();

    const auto partial = partialRecordingFile (file);
    auto stream = std::make_unique<juce::FileOutputStream> (partial, 32768);
    if (stream->openedOk())
    {
        engine.recordSampleRate = recordingRate (engine);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), engine.recordSampleRate, 2, 24, {}, 0));
        if (writer != nullptr)
        {
            stream.release(); // the writer owns it now
            if (!engine.recorderThread.isThreadRunning())
                engine.recorderThread.startThread();
            engine.recordedSamples = 0;
            engine.recorder = std::make_unique<RecordingWriter> (std::move (writer), engine.recorderThread, 262144);
            engine.liveRecorder.exchange (engine.recorder.get());

            recordingFile = file;
            tunelark::releaseRecording (std::exchange (recordingHold, tunelark::holdRecording (partial)));
            recordingTracklist.clear();
            recordingStartMs = clock.hiResMilliseconds();
            for (int d = 0; d < 2; ++d)
                if (engine.decks[(size_t) d]->shownPlaying())
                    updateTracklist();
            return true;
        }
    }
    stream.reset();
    partial.deleteFile();
    showError ("Couldn't start recording to " + file.getFullPathName());
    return false;
}

void LiveDecks::finishRecording()
{
    // The writer is gone once this returns (unless a callback outlived the
    // hand-over wait), and with it the file is complete.
    engine.stopRecording();

    // The tracklist goes into place before the audio: until the partial
    // file is renamed, a kill leaves both for the next start to recover.
    const auto text = tracklistText();
    const auto partialList = tunelark::partialTracklistFile (recordingFile);
    const auto list = recordingFile.withFileExtension ("txt");
    if (text.isNotEmpty() && !tunelark::writeTracklistFile (list, text))
    {
        std::printf ("[decks] couldn't write the tracklist %s\n", list.getFullPathName().toRawUTF8());
        // What was written as the set went is better than none.
        if (partialList.existsAsFile() && !list.exists())
            partialList.moveFileTo (list);
    }
    partialList.deleteFile();

    const auto partial = partialRecordingFile (recordingFile);
    if (partial.existsAsFile() && !partial.moveFileTo (recordingFile))
        std::printf ("[decks] the recording stays at %s: it couldn't be renamed\n", partial.getFullPathName().toRawUTF8());
    tunelark::releaseRecording (std::exchange (recordingHold, -1));

    const double minutes = (clock.hiResMilliseconds() - recordingStartMs) / 60000.0;
    juce::NamedValueSet params;
    params.set ("minutes", juce::String ((juce::int64) std::llround (minutes)));
    params.set ("tracks", juce::String ((int) recordingTracklist.size()));
    sendEvent ("record_set", params);
}

juce::String LiveDecks::tracklistText() const
{
    juce::String text;
    for (const auto& entry : recordingTracklist)
    {
        const auto* track = appState.library.findTrack (entry.trackId);
        if (track == nullptr)
            continue;
        const auto whole = (juce::int64) std::floor (std::max (0.0, entry.seconds));
        text << juce::String (whole / 60).paddedLeft ('0', 2) << ":" << juce::String (whole % 60).paddedLeft ('0', 2) << " "
             << track->artist << juce::String::fromUTF8 (" \xe2\x80\x93 ") << track->title << "\n";
    }
    return text;
}

void LiveDecks::updateTracklist()
{
    if (!isRecording())
        return;
    const int deck = audibleDeck();
    if (deck < 0)
        return;
    const auto id = decks[(size_t) deck].trackId;
    for (const auto& entry : recordingTracklist)
        if (entry.trackId == id)
            return; // each track is listed once, where it was first heard
    recordingTracklist.push_back ({ id, (clock.hiResMilliseconds() - recordingStartMs) / 1000.0 });

    // Written as the set goes, so a kill or a crash loses no line of it.
    if (const auto text = tracklistText(); text.isNotEmpty())
        if (const auto file = tunelark::partialTracklistFile (recordingFile); !tunelark::writeTracklistFile (file, text))
            std::printf ("[decks] couldn't write the tracklist %s\n", file.getFullPathName().toRawUTF8());
}

// The recorder's state as the tick finds it. A disk that refuses the audio
// stops the set with what was written. A writer made for one rate can't take
// audio at another (its header would claim the wrong speed): when the device
// comes back at a new rate the set goes on in a new file, the old one keeping
// what was written, with its tracklist.
void LiveDecks::followRecorder()
{
    auto* writer = engine.liveRecorder.load();
    if (writer == nullptr)
        return;

    if (writer->hasFailed())
    {
        const auto file = recordingFile;
        finishRecording();
        if (engine.recordedSamples.load() > 0 && onRecordingSaved)
            onRecordingSaved();
        showError ("The recording stopped: " + file.getFullPathName() + " couldn't be written (is the drive full?)");
        return;
    }

    if (!engine.running.load())
        return;
    const double rate = engine.sampleRate.load();
    if (rate <= 0 || rate == writer->getSampleRate())
        return;

    finishRecording();
    announceRecording();
    if (startRecording())
        setStatus (0, "The audio device changed to " + juce::String (juce::roundToInt (rate)) + " Hz: the recording goes on in a new file");
}
