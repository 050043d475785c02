// Free-running WAV recordings of the pads and of the groove. The engines feed
// a lock-free writer on the audio thread; the studio's recorder thread
// writes the file, which is named "<name>.partial.wav" until it is stopped.

#include "sampler/studio/SamplerStudio.h"

#include "app/AppState.h"
#include "engine/DeckEngine.h"
#include "engine/RecordingWriter.h"
#include "library/DataFolder.h"
#include "sampler/studio/StudioUsage.h"

#include <cmath>

namespace
{
constexpr int recordingFifo = 131072;

juce::File recordingFolder (bool groove)
{
    const auto data = tunelark::appDataFolder();
    return groove ? data.getChildFile ("Groove").getChildFile ("Exports") : data.getChildFile ("Sampler").getChildFile ("Recordings");
}
} // namespace

bool SamplerStudio::isRecording (bool groove) const
{
    return (groove ? grooveRecording : padRecording) != nullptr;
}

void SamplerStudio::toggleRecording (bool groove)
{
    auto& slot = groove ? grooveRecording : padRecording;
    auto& target = groove ? grooveEngine.recorder : padEngine.recorder;
    auto& file = recordingFiles[groove ? 1 : 0];

    if (slot == nullptr)
    {
        // Names resolve to the second: a second start within it, or a name an
        // unfinished recording holds, takes the next free " (n)".
        const auto folder = recordingFolder (groove);
        const auto base =
            juce::String (groove ? "Groove" : "Pads") + " recording " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H.%M.%S");
        file = folder.getChildFile (base + ".wav");
        for (int n = 2; file.exists() || partialRecordingFile (file).exists(); ++n)
            file = folder.getChildFile (base + " (" + juce::String (n) + ").wav");

        folder.createDirectory();
        const auto partial = partialRecordingFile (file);
        auto stream = std::make_unique<juce::FileOutputStream> (partial, 32768);
        std::unique_ptr<juce::AudioFormatWriter> writer;
        if (stream->openedOk())
        {
            juce::WavAudioFormat wav;
            writer.reset (wav.createWriterFor (stream.get(), recordingRate (state.engine), 2, 24, {}, 0));
            if (writer != nullptr)
                stream.release(); // the writer owns it now
        }
        if (writer == nullptr)
        {
            stream.reset();
            partial.deleteFile();
            tell ("Couldn't create " + file.getFullPathName());
            return;
        }
        slot = std::make_unique<RecordingWriter> (std::move (writer), recorderThread, recordingFifo);
        target.exchange (slot.get());
        sendStudioUsage (groove ? "groove_record" : "pads_record");
        sendChangeMessage();
        return;
    }

    target.exchange (nullptr);
    // Deleted only once no callback can still be writing into it.
    while (!state.engine.waitForCallbacks())
        juce::Thread::sleep (1);
    const auto dropped = slot->samplesDropped();
    const auto rate = slot->getSampleRate();
    slot.reset(); // writes out what is buffered and finishes the header

    const auto partial = partialRecordingFile (file);
    if (partial.existsAsFile() && !partial.moveFileTo (file))
    {
        tell ("The recording couldn't be renamed: it stays at " + partial.getFullPathName());
        sendChangeMessage();
        return;
    }
    if (file.existsAsFile() && file.getSize() > 1000)
    {
        state.library.importFiles ({ file });
        auto text = file.getFileName() + " is in your library.";
        if (dropped > 0)
            text << " " << juce::String (dropped / rate, 1) << " s of audio were lost because the disk couldn't keep up.";
        if (showNotice)
            showNotice ("Recording saved", text);
    }
    sendChangeMessage();
}

void SamplerStudio::watchRecordings()
{
    for (const bool groove : { false, true })
    {
        const auto& slot = groove ? grooveRecording : padRecording;
        if (slot == nullptr || !slot->hasFailed())
            continue;
        // The disk refused the audio: what was written is kept (and imported).
        const auto file = recordingFiles[groove ? 1 : 0];
        toggleRecording (groove);
        tell ("The recording stopped: " + file.getFullPathName() + " couldn't be written (is the drive full?)");
    }
}
