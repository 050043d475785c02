#pragma once

// Eight floats in one AVX register, for the loops the stretcher and its
// transform run eight lanes wide where the processor has AVX. Only the plain
// operations, without fused multiply-adds, so a wide loop rounds exactly as
// its four-lane and scalar forms do. Everything here is compiled for AVX and
// may only run where available() says so.

#include "engine/Float4.h"

#if TUNELARK_FLOAT4_SSE && defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define TUNELARK_FLOAT8_AVX 1
#include <immintrin.h>

namespace tunelark::simd8
{
inline bool available() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx") != 0;
}

#pragma GCC push_options
#pragma GCC target("avx")
struct Float8
{
    __m256 v;
};

inline Float8 operator+ (Float8 a, Float8 b) noexcept
{
    return { _mm256_add_ps (a.v, b.v) };
}
inline Float8 operator- (Float8 a, Float8 b) noexcept
{
    return { _mm256_sub_ps (a.v, b.v) };
}
inline Float8 operator* (Float8 a, Float8 b) noexcept
{
    return { _mm256_mul_ps (a.v, b.v) };
}
inline Float8 operator- (Float8 a) noexcept
{
    return { _mm256_xor_ps (a.v, _mm256_set1_ps (-0.0f)) };
}
inline Float8 load (const float* p) noexcept
{
    return { _mm256_loadu_ps (p) };
}
inline void store (float* p, Float8 a) noexcept
{
    _mm256_storeu_ps (p, a.v);
}
inline Float8 broadcast (float x) noexcept
{
    return { _mm256_set1_ps (x) };
}
#pragma GCC pop_options
} // namespace tunelark::simd8
#else
#define TUNELARK_FLOAT8_AVX 0
#endif
