// Putting a 30-second 48 kHz stereo file on a 44.1 kHz sound pad: the time
// it holds the message thread (decode and resampling), beside sox
// resampling the same file in the same run.

#include "Bench.h"
#include "performance/SoundPads.h"

#include <juce_audio_formats/juce_audio_formats.h>

// Writes a noisy stereo tone to a 16-bit WAV in a temporary folder, times SoundPads::loadFile
// putting it on pad 0, then times sox on the same file and reports both with their ratio. A failed
// load ends the program with 1 before sox is started. The folder is emptied at the start, so files
// from an earlier run cannot interfere.
int main()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tunelark-bench-pads");
    folder.deleteRecursively();
    folder.createDirectory();

    const double rate = 48000;
    const int frames = (int) (rate * 30);
    juce::AudioBuffer<float> audio (2, frames);
    // The fixed seed gives the same noise on every run.
    juce::Random random (5);
    for (int i = 0; i < frames; ++i)
    {
        const float tone = 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 330.0 * i / rate);
        audio.setSample (0, i, tone + 0.05f * (random.nextFloat() - 0.5f));
        audio.setSample (1, i, -tone + 0.05f * (random.nextFloat() - 0.5f));
    }
    const auto file = folder.getChildFile ("pad.wav");
    {
        // The writer takes over the stream, and its destruction at the end of this block completes
        // the file before loadFile reads it.
        juce::WavAudioFormat wav;
        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.release(), rate, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
    }

    zimo::SoundPads pads (44100);
    juce::String error;
    const auto ours = bench::measure (3, [&] { error = pads.loadFile (file, 0); });
    if (error.isNotEmpty())
    {
        std::printf ("loadFile failed: %s\n", error.toRawUTF8());
        return 1;
    }
    const auto peer = bench::measureProgram (
        3, { "sox", file.getFullPathName(), "-r", "44100", folder.getChildFile ("sox.wav").getFullPathName() });

    bench::report ("loadFile 30 s 48 kHz stereo onto 44.1 kHz, wall", ours.wallSeconds, "s");
    bench::report ("loadFile 30 s 48 kHz stereo onto 44.1 kHz, CPU", ours.cpuSeconds, "s");
    bench::report ("sox resampling the same file, wall", peer, "s");
    // Guards the division: without a positive sox time no ratio is printed.
    if (peer > 0)
        bench::report ("time ratio loadFile/sox, wall", ours.wallSeconds / peer, "x");
    folder.deleteRecursively();
    return 0;
}
