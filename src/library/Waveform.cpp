/*
 * Converts a waveform to and from its cache file, a 12-byte header followed by three bands of
 * floats. Both readers pass the header through readDouble, usableRate and pointsIn before touching
 * a band, so they agree on what counts as damaged; one works from memory, the other from a stream.
 * writeWaveformFile takes its bytes from waveformBytes and moves a finished temporary file over
 * the target.
 */
#include "library/Waveform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tunelark
{
namespace
{
    constexpr size_t headerSize = 12;

    double readDouble (const juce::uint8* p)
    {
        juce::uint64 bits = juce::ByteOrder::littleEndianInt64 (p);
        double value;
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }

    void readFloats (const juce::uint8* p, std::vector<float>& out, size_t count)
    {
        out.resize (count);
        std::memcpy (out.data(), p, count * sizeof (float));
        if constexpr (juce::ByteOrder::isBigEndian())
            for (auto& value : out)
            {
                juce::uint32 bits;
                std::memcpy (&bits, &value, sizeof (bits));
                bits = juce::ByteOrder::swap (bits);
                std::memcpy (&value, &bits, sizeof (bits));
            }
    }

    // How many points the file declares and holds in full; 0 for none or a bad count.
    size_t pointsIn (const juce::uint8* header, juce::int64 totalSize)
    {
        const auto n = (juce::int32) juce::ByteOrder::littleEndianInt (header + 8);
        // The sum is done in 64 bits since 12 times a large count overflows 32. A count of 100
        // needs 12 + 1200 = 1212 bytes; with 1211 the answer is 0 rather than a partial band.
        if (n <= 0 || totalSize < (juce::int64) headerSize + 12 * (juce::int64) n)
            return 0;
        return (size_t) n;
    }

    bool usableRate (double rate)
    {
        // Infinity is above 0, so the comparison alone would let it through.
        return std::isfinite (rate) && rate > 0;
    }
} // namespace

Waveform parseWaveform (const void* data, size_t size)
{
    Waveform waveform;
    if (data == nullptr || size < headerSize)
        return waveform;

    const auto* bytes = static_cast<const juce::uint8*> (data);
    const auto rate = readDouble (bytes);
    if (!usableRate (rate))
        return waveform;
    waveform.pointsPerSecond = rate;

    if (const auto n = pointsIn (bytes, (juce::int64) size); n > 0)
    {
        readFloats (bytes + headerSize, waveform.low, n);
        readFloats (bytes + headerSize + 4 * n, waveform.mid, n);
        readFloats (bytes + headerSize + 8 * n, waveform.high, n);
    }
    return waveform;
}

Waveform readWaveformFile (const juce::File& file)
{
    Waveform waveform;
    juce::FileInputStream in (file);
    if (!in.openedOk())
        return waveform;

    // Only the header and the bands are read, so a stray huge file costs nothing.
    const auto total = in.getTotalLength();
    juce::uint8 header[headerSize];
    if (total < (juce::int64) headerSize || in.read (header, (int) headerSize) != (int) headerSize)
        return waveform;

    const auto rate = readDouble (header);
    if (!usableRate (rate))
        return waveform;
    waveform.pointsPerSecond = rate;

    const auto n = pointsIn (header, total);
    if (n == 0)
        return waveform;

    juce::HeapBlock<juce::uint8> bands (12 * n);
    const auto wanted = 12 * n;
    size_t got = 0;
    // A read may return fewer bytes than asked for and takes its length as an int, so the bands
    // are gathered in chunks of at most 2^30 bytes. The waveform's own vectors are filled only
    // once everything has arrived.
    while (got < wanted)
    {
        const auto chunk = (int) std::min (wanted - got, (size_t) 1 << 30);
        const auto read = in.read (bands.get() + got, chunk);
        if (read <= 0)
            return waveform; // the file shrank under us: keep the rate, no points
        got += (size_t) read;
    }
    readFloats (bands.get(), waveform.low, n);
    readFloats (bands.get() + 4 * n, waveform.mid, n);
    readFloats (bands.get() + 8 * n, waveform.high, n);
    return waveform;
}

juce::MemoryBlock waveformBytes (const Waveform& waveform)
{
    // The header holds the count as an int32, hence the cap. One count for all three bands keeps
    // the offsets that the readers work out from n right.
    const auto n =
        std::min ({ waveform.low.size(), waveform.mid.size(), waveform.high.size(), (size_t) std::numeric_limits<juce::int32>::max() });
    juce::MemoryOutputStream out (headerSize + 12 * n);
    out.writeDouble (waveform.pointsPerSecond); // the streams write little-endian
    out.writeInt ((int) n);
    for (const auto* band : { &waveform.low, &waveform.mid, &waveform.high })
        for (size_t i = 0; i < n; ++i)
            out.writeFloat ((*band)[i]);
    return out.getMemoryBlock();
}

bool writeWaveformFile (const juce::File& file, const Waveform& waveform)
{
    if (file == juce::File() || !file.getParentDirectory().createDirectory())
        return false;
    const auto bytes = waveformBytes (waveform);
    // Its destructor deletes the temporary file if it is still there, so each early return below
    // leaves the old target as it was.
    juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temp.getFile());
        if (out.failedToOpen() || !out.write (bytes.getData(), bytes.getSize()))
            return false;
        // Buffered bytes are written out here so that a failure shows in the status; the end of
        // the block then closes the stream before the file is measured and moved.
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    // A short write on a full disk must not replace a whole file.
    if (temp.getFile().getSize() != (juce::int64) bytes.getSize())
        return false;
    return temp.overwriteTargetFileWithTemporary();
}
} // namespace tunelark
