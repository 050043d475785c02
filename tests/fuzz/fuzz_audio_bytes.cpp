// libFuzzer target for the shared format manager: any bytes as an audio file
// (WAV, AIFF, FLAC, Ogg, then FFmpeg's probe for MP3, MP4, CAF, Opus, ...).
// A reader that opens is read at its start, its middle and across its end,
// the way the analysis and a deck read it.
//
//   CC=clang CXX=clang++ TUNELARK_TARGETS=fuzz_audio_bytes \
//       tools/build build-fuzz -DTUNELARK_FUZZ=ON -DTUNELARK_BENCH=OFF
//   build-fuzz/tests/fuzz/fuzz_audio_bytes -max_total_time=600 -max_len=65536 corpus/
//
// Small files of every accepted format make a good corpus, e.g.
//   for f in wav aiff flac ogg mp3 m4a caf opus; do
//       ffmpeg -f lavfi -i sine=d=0.2 corpus/sine.$f; done

#include "library/FormatManager.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto stream = std::make_unique<juce::MemoryInputStream> (data, size, false);
    std::unique_ptr<juce::AudioFormatReader> reader (tunelark::sharedFormatManager().createReaderFor (std::move (stream)));
    if (reader == nullptr)
        return 0;

    // What the manager promises of every reader it gives.
    if (reader->lengthInSamples < 0 || reader->lengthInSamples > tunelark::maxReadableFrames || reader->numChannels == 0
        || reader->numChannels > (unsigned int) tunelark::maxReadableChannels || !(reader->sampleRate > 0))
        std::abort();

    constexpr int chunk = 4096;
    juce::AudioBuffer<float> buffer (2, chunk);
    const auto length = reader->lengthInSamples;
    for (const auto start : { (juce::int64) 0, length / 2, length - chunk / 2 })
        reader->read (&buffer, 0, chunk, start, true, true);
    return 0;
}
