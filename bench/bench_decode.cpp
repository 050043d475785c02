// Decoding speed through the shared format manager, per format, against the
// ffmpeg command-line decoder on the same file in the same run.

#include "Bench.h"
#include "ToneSource.h"
#include "library/FormatManager.h"
#include "platform/ChildProgram.h"

#include <juce_audio_formats/juce_audio_formats.h>

// Each format goes through three steps in turn: encode the shared tone source once, outside the
// timing, then time this program's reader over the file, then time ffmpeg over the same file, so
// both decoders read identical bytes.
int main()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tunelark-bench-decode");
    folder.deleteRecursively();
    folder.createDirectory();
    const auto source = bench::writeToneSource (folder);

    // An empty argument list means the source WAV is used as it is. The alac entry names its
    // container with -f because ffmpeg can't infer one from that extension, and opus is resampled
    // because libopus doesn't take 44.1 kHz.
    const std::vector<std::pair<const char*, juce::StringArray>> formats{
        { "wav", {} },
        { "flac", { "-c:a", "flac" } },
        { "mp3", { "-c:a", "libmp3lame", "-b:a", "256k" } },
        { "ogg", { "-c:a", "libvorbis" } },
        { "m4a", { "-c:a", "aac", "-b:a", "256k" } },
        { "alac", { "-c:a", "alac", "-f", "ipod" } },
        { "opus", { "-c:a", "libopus", "-ar", "48000" } },
    };

    for (const auto& [extension, arguments] : formats)
    {
        auto file = source;
        if (!arguments.isEmpty())
        {
            file = folder.getChildFile (juce::String ("bench.") + extension);
            juce::StringArray command{ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", source.getFullPathName() };
            command.addArray (arguments);
            command.add (file.getFullPathName());
            tunelark::ChildProgram encoder;
            encoder.start (command, 0);
            encoder.waitForProcessToFinish (-1);
        }

        double seconds = 0;
        const auto ours =
            bench::measure (3,
                            [&]
                            {
                                // Opening the reader is part of the timed work, as ffmpeg too has
                                // to open and probe the file on each run.
                                std::unique_ptr<juce::AudioFormatReader> reader (tunelark::sharedFormatManager().createReaderFor (file));
                                // With no reader for the format, seconds stays 0 and the row
                                // prints 0.0 x for both decoders.
                                if (reader == nullptr)
                                    return;
                                seconds = (double) reader->lengthInSamples / reader->sampleRate;
                                juce::AudioBuffer<float> chunk ((int) reader->numChannels, 32768);
                                // The last chunk may run past the end, where the reader fills in
                                // silence: 100000 samples take four reads, the last starting at
                                // 98304 with 1696 real samples.
                                for (juce::int64 at = 0; at < reader->lengthInSamples; at += chunk.getNumSamples())
                                    reader->read (&chunk, 0, chunk.getNumSamples(), at, true, true);
                            });
        // Raw 32-bit float sent to /dev/null keeps encoding and disk writes out of ffmpeg's time.
        const auto peer = bench::measureProgram (
            3, { "ffmpeg", "-nostdin", "-loglevel", "error", "-i", file.getFullPathName(), "-f", "f32le", "-y", "/dev/null" });

        // 300 s of audio decoded in 0.5 s of CPU prints as 600.0 x; a time ratio below 1 means
        // this program took less time than ffmpeg.
        std::printf ("%-6s audio per second of CPU: ours %8.1f x   ffmpeg %8.1f x   time ratio ours/ffmpeg %.2f\n", extension,
                     seconds / ours.cpuSeconds, seconds / peer, ours.wallSeconds / peer);
    }
    folder.deleteRecursively();
    return 0;
}
