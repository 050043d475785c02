#pragma once

#include <cstddef>

namespace tunelark
{
// values[k] = std::log (1.0f + 100.0f * values[k]) for every k, bit for bit
// what that expression gives here, eight at a time on processors with AVX2
// and FMA. The vector path takes the C library's own steps and table for
// logf and is only used after a check at first use finds it agreeing with
// std::log; otherwise every value goes through std::log.
void logCompress (float* values, size_t count);

// Whether logCompress takes the vector path on this machine.
bool logCompressIsVectorised();
} // namespace tunelark
