/*
 * Supplies one set of inline functions on a four-lane value in two interchangeable forms, chosen
 * at compile time through TUNELARK_FLOAT4_SSE. Values enter through the loads, gathers or
 * broadcast, pass through the operators and lane shuffles, and leave through store, interleave or
 * sum. Lane 0 belongs to the lowest address in both forms. A function changed in one branch needs
 * its twin in the other changed alike, since callers don't know which one they get.
 */
#pragma once

// Four floats in one register for the stretcher's hot loops: SSE on x86-64,
// plain arrays elsewhere. Loads and stores are unaligned.

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define TUNELARK_FLOAT4_SSE 1
#include <emmintrin.h>
#else
#define TUNELARK_FLOAT4_SSE 0
#include <cmath>
#endif

namespace tunelark::simd
{
#if TUNELARK_FLOAT4_SSE
struct Float4
{
    // A register here but an array in the other branch, so code meant for both has to reach the
    // lanes through the functions.
    __m128 v;
};

inline Float4 load (const float* p) noexcept
{
    return { _mm_loadu_ps (p) };
}
inline void store (float* p, Float4 a) noexcept
{
    _mm_storeu_ps (p, a.v);
}
inline Float4 broadcast (float x) noexcept
{
    return { _mm_set1_ps (x) };
}
inline Float4 zero4() noexcept
{
    return { _mm_setzero_ps() };
}
inline Float4 operator+ (Float4 a, Float4 b) noexcept
{
    return { _mm_add_ps (a.v, b.v) };
}
inline Float4 operator- (Float4 a, Float4 b) noexcept
{
    return { _mm_sub_ps (a.v, b.v) };
}
inline Float4 operator* (Float4 a, Float4 b) noexcept
{
    return { _mm_mul_ps (a.v, b.v) };
}
inline Float4 operator/ (Float4 a, Float4 b) noexcept
{
    return { _mm_div_ps (a.v, b.v) };
}
inline Float4 operator- (Float4 a) noexcept
{
    // Flipping the sign bit turns 0 into -0, as a scalar minus does; subtracting from zero would
    // give +0.
    return { _mm_xor_ps (a.v, _mm_set1_ps (-0.0f)) };
}
inline Float4 max4 (Float4 a, Float4 b) noexcept
{
    return { _mm_max_ps (a.v, b.v) };
}
inline Float4 sqrt4 (Float4 a) noexcept
{
    return { _mm_sqrt_ps (a.v) };
}
// Lanes in reverse order.
inline Float4 reverse (Float4 a) noexcept
{
    return { _mm_shuffle_ps (a.v, a.v, _MM_SHUFFLE (0, 1, 2, 3)) };
}
// a > b ? x : y, lane by lane.
inline Float4 selectGreater (Float4 a, Float4 b, Float4 x, Float4 y) noexcept
{
    // The mask is all ones where a > b and all zeros elsewhere. A comparison with NaN is false, so
    // such a lane takes y.
    const auto mask = _mm_cmpgt_ps (a.v, b.v);
    return { _mm_or_ps (_mm_and_ps (mask, x.v), _mm_andnot_ps (mask, y.v)) };
}
// Splits eight interleaved floats into the even and the odd ones.
inline void deinterleave (const float* p, Float4& even, Float4& odd) noexcept
{
    const auto lo = _mm_loadu_ps (p), hi = _mm_loadu_ps (p + 4);
    // Takes lanes 0 and 2 of each half, so even becomes p[0], p[2], p[4], p[6]; the next line
    // takes lanes 1 and 3 for the odd ones.
    even.v = _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (2, 0, 2, 0));
    odd.v = _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (3, 1, 3, 1));
}
// Writes even and odd lanes interleaved into eight floats.
inline void interleave (float* p, Float4 even, Float4 odd) noexcept
{
    _mm_storeu_ps (p, _mm_unpacklo_ps (even.v, odd.v));
    _mm_storeu_ps (p + 4, _mm_unpackhi_ps (even.v, odd.v));
}
inline void transpose (Float4& a, Float4& b, Float4& c, Float4& d) noexcept
{
    _MM_TRANSPOSE4_PS (a.v, b.v, c.v, d.v);
}
inline float sum (Float4 a) noexcept
{
    // The aligned store below faults on an address that is not a multiple of 16.
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, a.v);
    // Float addition depends on its order, so these pairs must stay the same as in the plain form
    // for both to round alike.
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}
// Lane i: p[at[i]] and p[at[i] + 1], for interpolating between neighbours.
inline void gatherPairs (const float* p, const int* at, Float4& first, Float4& second) noexcept
{
    const auto zero = _mm_setzero_ps();
    // Each half load brings in two neighbouring floats. With at = { 0, 5, 2, 9 }, ab holds p[0],
    // p[1], p[5], p[6] and cd holds p[2], p[3], p[9], p[10]; the shuffles then separate firsts
    // from seconds.
    const auto ab = _mm_loadh_pi (_mm_loadl_pi (zero, (const __m64*) (p + at[0])), (const __m64*) (p + at[1]));
    const auto cd = _mm_loadh_pi (_mm_loadl_pi (zero, (const __m64*) (p + at[2])), (const __m64*) (p + at[3]));
    first.v = _mm_shuffle_ps (ab, cd, _MM_SHUFFLE (2, 0, 2, 0));
    second.v = _mm_shuffle_ps (ab, cd, _MM_SHUFFLE (3, 1, 3, 1));
}
// Lane i: p[at[i]].
inline Float4 gather (const float* p, const int* at) noexcept
{
    return { _mm_setr_ps (p[at[0]], p[at[1]], p[at[2]], p[at[3]]) };
}
// Lanes whose integer in `mask` is non-zero take x, the others y.
inline Float4 selectWhere (const int* mask, Float4 x, Float4 y) noexcept
{
    // The comparison marks the lanes whose integer is zero, which is why the mask selects y and
    // its complement x.
    const auto m = _mm_castsi128_ps (_mm_cmpeq_epi32 (_mm_loadu_si128 ((const __m128i*) mask), _mm_setzero_si128()));
    return { _mm_or_ps (_mm_and_ps (m, y.v), _mm_andnot_ps (m, x.v)) };
}
#else
struct Float4
{
    float v[4];
};

inline Float4 load (const float* p) noexcept
{
    return { { p[0], p[1], p[2], p[3] } };
}
inline void store (float* p, Float4 a) noexcept
{
    for (int i = 0; i < 4; ++i)
        p[i] = a.v[i];
}
inline Float4 broadcast (float x) noexcept
{
    return { { x, x, x, x } };
}
inline Float4 zero4() noexcept
{
    return broadcast (0.0f);
}
// Stamps out one lane-by-lane operator per use; the macro is undefined again below so that it
// doesn't leak into files including this header.
#define TUNELARK_FLOAT4_OP(op)                                                                                                             \
    inline Float4 operator op (Float4 a, Float4 b) noexcept                                                                                \
    {                                                                                                                                      \
        return { { a.v[0] op b.v[0], a.v[1] op b.v[1], a.v[2] op b.v[2], a.v[3] op b.v[3] } };                                             \
    }
TUNELARK_FLOAT4_OP (+)
TUNELARK_FLOAT4_OP (-)
TUNELARK_FLOAT4_OP (*)
TUNELARK_FLOAT4_OP (/)
#undef TUNELARK_FLOAT4_OP
inline Float4 operator- (Float4 a) noexcept
{
    return { { -a.v[0], -a.v[1], -a.v[2], -a.v[3] } };
}
inline Float4 max4 (Float4 a, Float4 b) noexcept
{
    Float4 r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = a.v[i] < b.v[i] ? b.v[i] : a.v[i];
    return r;
}
inline Float4 sqrt4 (Float4 a) noexcept
{
    Float4 r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = std::sqrt (a.v[i]);
    return r;
}
inline Float4 reverse (Float4 a) noexcept
{
    return { { a.v[3], a.v[2], a.v[1], a.v[0] } };
}
inline Float4 selectGreater (Float4 a, Float4 b, Float4 x, Float4 y) noexcept
{
    Float4 r;
    // Equal lanes and NaN compare false and take y, matching the mask of the SSE form.
    for (int i = 0; i < 4; ++i)
        r.v[i] = a.v[i] > b.v[i] ? x.v[i] : y.v[i];
    return r;
}
inline void deinterleave (const float* p, Float4& even, Float4& odd) noexcept
{
    for (int i = 0; i < 4; ++i)
    {
        even.v[i] = p[2 * i];
        odd.v[i] = p[2 * i + 1];
    }
}
inline void interleave (float* p, Float4 even, Float4 odd) noexcept
{
    for (int i = 0; i < 4; ++i)
    {
        p[2 * i] = even.v[i];
        p[2 * i + 1] = odd.v[i];
    }
}
inline void transpose (Float4& a, Float4& b, Float4& c, Float4& d) noexcept
{
    Float4* rows[4] = { &a, &b, &c, &d };
    // Only pairs above the diagonal are visited; running j over the whole row would swap each pair
    // twice and undo the transpose.
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
        {
            const float t = rows[i]->v[j];
            rows[i]->v[j] = rows[j]->v[i];
            rows[j]->v[i] = t;
        }
}
inline float sum (Float4 a) noexcept
{
    return (a.v[0] + a.v[1]) + (a.v[2] + a.v[3]);
}
inline void gatherPairs (const float* p, const int* at, Float4& first, Float4& second) noexcept
{
    for (int i = 0; i < 4; ++i)
    {
        first.v[i] = p[at[i]];
        // The element after each index is read as well, so for an array of n floats an index may
        // be at most n - 2.
        second.v[i] = p[at[i] + 1];
    }
}
inline Float4 gather (const float* p, const int* at) noexcept
{
    return { { p[at[0]], p[at[1]], p[at[2]], p[at[3]] } };
}
inline Float4 selectWhere (const int* mask, Float4 x, Float4 y) noexcept
{
    Float4 r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = mask[i] != 0 ? x.v[i] : y.v[i];
    return r;
}
#endif
} // namespace tunelark::simd
