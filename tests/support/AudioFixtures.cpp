/*
 * Makes test audio in memory, carries it to and from files, and fills a library with tone tracks.
 * Generated buffers go through writeWav to disk, and readWhole brings a file back through the
 * program's own shared format manager. The AIFF bytes are put together by hand instead, so that a
 * header can claim more than its data holds. File helpers report failure by false or an empty
 * buffer, while writeToneLibrary records it as a failed test expectation.
 */
#include "support/AudioFixtures.h"

#include "library/FormatManager.h"
#include "library/Library.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace testsupport
{
// The number of frequencies sets the number of channels: { 220, 330 } gives 220 Hz on the left and
// 330 Hz on the right.
juce::AudioBuffer<float> makeSines (double sampleRate, int frames, const std::vector<double>& frequencies, float level)
{
    juce::AudioBuffer<float> audio ((int) frequencies.size(), frames);
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample (c, i, level * (float) std::sin (juce::MathConstants<double>::twoPi * frequencies[(size_t) c] * i / sampleRate));
    return audio;
}

juce::AudioBuffer<float> makeBarClicks (double sampleRate, int frames)
{
    juce::AudioBuffer<float> clicks (2, frames);
    clicks.clear();
    // Each start is worked out from the bar number, so rounding doesn't add up over the bars. At
    // 44100 Hz, 176400 frames get clicks at 0 and 88200; a third would start at the end and is
    // left out.
    for (int bar = 0; bar * 2 * sampleRate < frames; ++bar)
        for (int i = 0; i < 64; ++i)
            for (int ch = 0; ch < 2; ++ch)
                clicks.setSample (ch, (int) (bar * 2 * sampleRate) + i, 0.8f);
    return clicks;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits)
{
    // JUCE's file output stream appends to an existing file, so old contents would stay in front
    // of the new header.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned) audio.getNumChannels(), bits, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer owns the stream once it exists. Released earlier, the stream would leak when no
    // writer is made; kept, it would be deleted twice.
    stream.release();
    // The writer is destroyed on return, which completes the WAV header and closes the file.
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

bool ffmpegConvert (const juce::File& input, const juce::File& output, const juce::StringArray& arguments)
{
    juce::StringArray command { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", input.getFullPathName() };
    // Placed after the input and before the output, the extra arguments act as ffmpeg's output
    // options.
    command.addArray (arguments);
    command.add (output.getFullPathName());
    return runProgram (command) && output.existsAsFile();
}

juce::AudioBuffer<float> readWhole (const juce::File& file, double* sampleRate)
{
    std::unique_ptr<juce::AudioFormatReader> reader (tunelark::sharedFormatManager().createReaderFor (file));
    // On this path the caller's sampleRate is left untouched.
    if (reader == nullptr || reader->lengthInSamples <= 0)
        return {};
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate;
    return audio;
}

juce::MemoryBlock aiffBytes (int channels, juce::uint32 claimedFrames, int bits, int soundBytes)
{
    juce::MemoryOutputStream body;
    body.write ("AIFFCOMM", 8);
    // The COMM size: 2 bytes of channels, 4 of frames, 2 of bits and 10 of rate.
    body.writeIntBigEndian (18);
    body.writeShortBigEndian ((short) channels);
    body.writeIntBigEndian ((int) claimedFrames);
    body.writeShortBigEndian ((short) bits);
    const juce::uint8 rate44100[]{ 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
    body.write (rate44100, sizeof rate44100);
    // Zero still writes an SSND chunk, one with no sound in it; only a negative count leaves the
    // chunk out.
    if (soundBytes >= 0)
    {
        body.write ("SSND", 4);
        // The size takes in the two 4-byte zero fields that follow: 100 sound bytes give 108.
        body.writeIntBigEndian (8 + soundBytes);
        body.writeIntBigEndian (0);
        body.writeIntBigEndian (0);
        for (int i = 0; i < soundBytes; ++i)
            body.writeByte ((char) (i * 37));
    }
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    // The body is built first because its size comes before it. With 100 sound bytes it is 30
    // bytes up to the end of COMM plus 116 of SSND, 146 in all.
    out.writeIntBigEndian ((int) body.getDataSize());
    out << body.getMemoryBlock();
    return out.getMemoryBlock();
}
void writeToneLibrary (const juce::File& folder, int count, double seconds)
{
    tunelark::Library library;
    for (int i = 0; i < count; ++i)
    {
        const auto file = folder.getChildFile ("Tone " + juce::String (i + 1) + ".wav");
        // The left tone tells the tracks apart (220 Hz, 440 Hz, 660 Hz and so on), while the right
        // stays at 330 Hz.
        EXPECT_TRUE (writeWav (file, makeSines (44100.0, (int) (44100 * seconds), { 220.0 * (i + 1), 330.0 }), 44100.0));
        tunelark::Track t;
        t.id = "tone" + juce::String (i + 1);
        t.title = "Tone " + juce::String (i + 1);
        t.artist = "Lark";
        t.path = file.getFullPathName();
        t.duration = seconds;
        t.bpm = 124.0;
        t.analysis = tunelark::AnalysisState::done;
        t.stemStatus = tunelark::StemStatus::failed;
        library.tracks.push_back (t);
    }
    EXPECT_TRUE (library.save()) << library.saveError();
}
} // namespace testsupport
