#include "library/LogCompression.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    #include <immintrin.h>
    #define TUNELARK_LOG_VECTOR 1
#endif

namespace tunelark
{
namespace
{
    inline float scalarCompress (float m)
    {
        return std::log (1.0f + 100.0f * m);
    }

    void scalarRun (float* values, size_t count)
    {
        for (size_t k = 0; k < count; ++k)
            values[k] = scalarCompress (values[k]);
    }

#if TUNELARK_LOG_VECTOR
    // The C library's logf (glibc 2.28 on): x = 2^k z with z near a table
    // point c, log x = log1p (z / c - 1) + log c + k ln 2, the log1p from a
    // cubic in double precision. On processors with FMA it is built with
    // fused multiply-adds in exactly these places, which is what the
    // vectors below do, so the results match it to the bit.
    alignas (32) constexpr double invcTable[16] = {
        0x1.661ec79f8f3bep+0, 0x1.571ed4aaf883dp+0, 0x1.49539f0f010bp+0,  0x1.3c995b0b80385p+0,
        0x1.30d190c8864a5p+0, 0x1.25e227b0b8eap+0,  0x1.1bb4a4a1a343fp+0, 0x1.12358f08ae5bap+0,
        0x1.0953f419900a7p+0, 0x1p+0,               0x1.e608cfd9a47acp-1, 0x1.ca4b31f026aap-1,
        0x1.b2036576afce6p-1, 0x1.9c2d163a1aa2dp-1, 0x1.886e6037841edp-1, 0x1.767dcf5534862p-1,
    };
    alignas (32) constexpr double logcTable[16] = {
        -0x1.57bf7808caadep-2, -0x1.2bef0a7c06ddbp-2, -0x1.01eae7f513a67p-2, -0x1.b31d8a68224e9p-3,
        -0x1.6574f0ac07758p-3, -0x1.1aa2bc79c81p-3,   -0x1.a4e76ce8c0e5ep-4, -0x1.1973c5a611cccp-4,
        -0x1.252f438e10c1ep-5, 0x0p+0,                0x1.aa5aa5df25984p-5,  0x1.c5e53aa362eb4p-4,
        0x1.526e57720db08p-3,  0x1.bc2860d22477p-3,   0x1.1058bc8a07ee1p-2,  0x1.4043057b6ee09p-2,
    };
    constexpr double ln2 = 0x1.62e42fefa39efp-1;
    constexpr double poly0 = -0x1.00ea348b88334p-2, poly1 = 0x1.5575b0be00b6ap-2, poly2 = -0x1.ffffef20a4123p-2;

    __attribute__ ((target ("avx2,fma"))) inline __m128 logHalf (__m128 zf, __m128i k, __m128i index)
    {
        const auto z = _mm256_cvtps_pd (zf);
        const auto invc = _mm256_i32gather_pd (invcTable, index, 8);
        const auto logc = _mm256_i32gather_pd (logcTable, index, 8);
        const auto r = _mm256_fmsub_pd (z, invc, _mm256_set1_pd (1.0));
        const auto y0 = _mm256_fmadd_pd (_mm256_cvtepi32_pd (k), _mm256_set1_pd (ln2), logc);
        const auto r2 = _mm256_mul_pd (r, r);
        auto y = _mm256_fmadd_pd (_mm256_set1_pd (poly1), r, _mm256_set1_pd (poly2));
        y = _mm256_fmadd_pd (_mm256_set1_pd (poly0), r2, y);
        y = _mm256_fmadd_pd (y, r2, _mm256_add_pd (y0, r));
        return _mm256_cvtpd_ps (y);
    }

    // Eight at a time; a block holding a value the table doesn't cover
    // (below the smallest normal, infinite, NaN or negative) goes through
    // std::log whole, as does the tail.
    __attribute__ ((target ("avx2,fma"))) void vectorRun (float* values, size_t count)
    {
        const auto one = _mm256_set1_ps (1.0f), hundred = _mm256_set1_ps (100.0f);
        const auto smallest = _mm256_set1_epi32 (0x00800000), largest = _mm256_set1_epi32 (0x7f7fffff);
        const auto off = _mm256_set1_epi32 (0x3f330000);
        size_t i = 0;
        for (; i + 8 <= count; i += 8)
        {
            // The product and the sum rounded apart, as the scalar expression is.
            const auto x = _mm256_add_ps (one, _mm256_mul_ps (hundred, _mm256_loadu_ps (values + i)));
            const auto ix = _mm256_castps_si256 (x);
            const auto outside = _mm256_or_si256 (_mm256_cmpgt_epi32 (smallest, ix), _mm256_cmpgt_epi32 (ix, largest));
            if (!_mm256_testz_si256 (outside, outside))
            {
                scalarRun (values + i, 8);
                continue;
            }
            const auto tmp = _mm256_sub_epi32 (ix, off);
            const auto index = _mm256_and_si256 (_mm256_srli_epi32 (tmp, 19), _mm256_set1_epi32 (15));
            const auto k = _mm256_srai_epi32 (tmp, 23);
            const auto iz = _mm256_sub_epi32 (ix, _mm256_and_si256 (tmp, _mm256_set1_epi32 ((int) (0x1ffu << 23))));
            const auto zf = _mm256_castsi256_ps (iz);
            const auto low = logHalf (_mm256_castps256_ps128 (zf), _mm256_castsi256_si128 (k), _mm256_castsi256_si128 (index));
            const auto high = logHalf (_mm256_extractf128_ps (zf, 1), _mm256_extracti128_si256 (k, 1), _mm256_extracti128_si256 (index, 1));
            _mm256_storeu_ps (values + i, _mm256_set_m128 (high, low));
        }
        scalarRun (values + i, count - i);
    }

    // A spread of inputs over every exponent the spectra meet and the
    // table's sixteen intervals, compared with std::log.
    bool vectorAgrees()
    {
        constexpr size_t count = 1 << 14;
        static float input[count], vector[count];
        std::uint32_t state = 12345;
        for (size_t k = 0; k < count; ++k)
        {
            state = state * 1664525u + 1013904223u;
            // Magnitudes from about 1e-12 to 1e12, their mantissa bits at random.
            const auto exponent = (int) ((state >> 24) % 80) - 40;
            state = state * 1664525u + 1013904223u;
            input[k] = std::ldexp (1.0f + (float) (state >> 9) * 0x1p-23f, exponent);
        }
        input[0] = 0.0f;
        std::memcpy (vector, input, sizeof (input));
        vectorRun (vector, count);
        for (size_t k = 0; k < count; ++k)
        {
            const auto expected = scalarCompress (input[k]);
            if (std::memcmp (&expected, &vector[k], sizeof (float)) != 0)
                return false;
        }
        return true;
    }
#endif

    bool chooseVector()
    {
#if TUNELARK_LOG_VECTOR
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma") && vectorAgrees();
#else
        return false;
#endif
    }
} // namespace

bool logCompressIsVectorised()
{
    static const bool vector = chooseVector();
    return vector;
}

void logCompress (float* values, size_t count)
{
#if TUNELARK_LOG_VECTOR
    if (logCompressIsVectorised())
    {
        vectorRun (values, count);
        return;
    }
#endif
    scalarRun (values, count);
}
} // namespace tunelark
