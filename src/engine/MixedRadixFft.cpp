#include "engine/MixedRadixFft.h"

#include "engine/Float4.h"

#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tunelark
{
namespace
{
    using simd::Float4;

    namespace portable
    {
#include "engine/MixedRadixFftPasses.h"

        // The first radix-4 pass (stride 1), four values of p at a time: the four
        // outputs of each p are adjacent, so each 4 x 4 block is transposed before
        // it is stored.
        void firstRadix4Pass (int length, const float* twRe, const float* twIm, const float* xr, const float* xi, float* yr,
                              float* yi) noexcept
        {
            const int m = length / 4;
            for (int p = 0; p < m; p += 4)
            {
                Float4 ar[4], ai[4];
                for (int k = 0; k < 4; ++k)
                {
                    ar[k] = simd::load (xr + p + k * m);
                    ai[k] = simd::load (xi + p + k * m);
                }
                SmallDft<4, Float4>::run (ar, ai);
                for (int l = 1; l < 4; ++l)
                {
                    const auto wr = simd::load (twRe + (l - 1) * m + p), wi = simd::load (twIm + (l - 1) * m + p);
                    const auto r = ar[l] * wr - ai[l] * wi;
                    ai[l] = ar[l] * wi + ai[l] * wr;
                    ar[l] = r;
                }
                simd::transpose (ar[0], ar[1], ar[2], ar[3]);
                simd::transpose (ai[0], ai[1], ai[2], ai[3]);
                for (int j = 0; j < 4; ++j)
                {
                    simd::store (yr + 4 * (p + j), ar[j]);
                    simd::store (yi + 4 * (p + j), ai[j]);
                }
            }
        }

        template <int R>
        void anyPass (int length, int stride, const float* twRe, const float* twIm, const float* xr, const float* xi, float* yr,
                      float* yi) noexcept
        {
            if (stride % 4 == 0)
                stockhamPass<R, Float4> (length, stride, twRe, twIm, xr, xi, yr, yi);
            else
                stockhamPass<R, float> (length, stride, twRe, twIm, xr, xi, yr, yi);
        }
    } // namespace portable

#if TUNELARK_FLOAT4_SSE && defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define TUNELARK_FFT_WIDE 1
    // The same passes eight lanes wide where the processor has AVX (without
    // fused multiply-adds, which would round differently).
    bool detectWide() noexcept
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx");
    }
    const bool wideAvailable = detectWide();

#pragma GCC push_options
#pragma GCC target("avx")
    namespace wide
    {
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

#include "engine/MixedRadixFftPasses.h"

        template <>
        inline Float8 splat<Float8> (float x) noexcept
        {
            return { _mm256_set1_ps (x) };
        }
        template <>
        inline Float8 loadAt<Float8> (const float* p) noexcept
        {
            return { _mm256_loadu_ps (p) };
        }
        inline void storeAt (float* p, Float8 x) noexcept
        {
            _mm256_storeu_ps (p, x.v);
        }

        template <int R>
        void anyPass (int length, int stride, const float* twRe, const float* twIm, const float* xr, const float* xi, float* yr,
                      float* yi) noexcept
        {
            if (stride % 8 == 0)
                stockhamPass<R, Float8> (length, stride, twRe, twIm, xr, xi, yr, yi);
            else if (stride % 4 == 0)
                stockhamPass<R, Float4> (length, stride, twRe, twIm, xr, xi, yr, yi);
            else
                stockhamPass<R, float> (length, stride, twRe, twIm, xr, xi, yr, yi);
        }

        void runPass (int radix, int length, int stride, const float* tr, const float* ti, const float* xr, const float* xi, float* yr,
                      float* yi) noexcept
        {
            switch (radix)
            {
                case 4: anyPass<4> (length, stride, tr, ti, xr, xi, yr, yi); break;
                case 2: anyPass<2> (length, stride, tr, ti, xr, xi, yr, yi); break;
                case 3: anyPass<3> (length, stride, tr, ti, xr, xi, yr, yi); break;
                case 5: anyPass<5> (length, stride, tr, ti, xr, xi, yr, yi); break;
                default: break;
            }
            _mm256_zeroupper();
        }
    } // namespace wide
#pragma GCC pop_options
#else
#define TUNELARK_FFT_WIDE 0
#endif
} // namespace

bool MixedRadixFft::isSupportedSize (int realSize) noexcept
{
    if (realSize < 4 || realSize % 4 != 0)
        return false;
    int rest = realSize / 2;
    while (rest % 2 == 0)
        rest /= 2;
    return rest == 1 || rest == 3 || rest == 5;
}

bool MixedRadixFft::prepare (int realSize)
{
    size = half = 0;
    passes.clear();
    if (!isSupportedSize (realSize))
        return false;

    const int m = realSize / 2;
    int power = m, odd = 1;
    while (power % 3 == 0 || power % 5 == 0)
    {
        odd *= power % 3 == 0 ? 3 : 5;
        power /= power % 3 == 0 ? 3 : 5;
    }

    // Radix 4 first (the first pass has stride 1 and gets its own loop), one
    // radix-2 pass when the power of two is odd, the odd radix last.
    std::vector<int> radices;
    int p = power;
    while (p % 4 == 0)
    {
        radices.push_back (4);
        p /= 4;
    }
    if (p == 2)
        radices.push_back (2);
    if (odd > 1)
        radices.push_back (odd);

    twiddleRe.clear();
    twiddleIm.clear();
    int length = m, stride = 1;
    for (const int radix : radices)
    {
        Pass pass;
        pass.radix = radix;
        pass.length = length;
        pass.stride = stride;
        pass.twiddleOffset = twiddleRe.size();
        const int count = length / radix;
        for (int l = 1; l < radix; ++l)
            for (int j = 0; j < count; ++j)
            {
                const double angle = -2.0 * M_PI * (double) (l * j) / (double) length;
                twiddleRe.push_back ((float) std::cos (angle));
                twiddleIm.push_back ((float) std::sin (angle));
            }
        passes.push_back (pass);
        length /= radix;
        stride *= radix;
    }

    packRe.resize ((size_t) m);
    packIm.resize ((size_t) m);
    for (int j = 0; j < m; ++j)
    {
        const double angle = -2.0 * M_PI * (double) j / (double) realSize;
        packRe[(size_t) j] = (float) std::cos (angle);
        packIm[(size_t) j] = (float) std::sin (angle);
    }
    unpackRe.resize ((size_t) (m / 2 + 1));
    unpackIm.resize ((size_t) (m / 2 + 1));
    for (int k = 0; k <= m / 2; ++k)
    {
        const double angle = -(2.0 * M_PI * ((double) k + 0.5) / (double) realSize + M_PI / 2);
        unpackRe[(size_t) k] = (float) std::cos (angle);
        unpackIm[(size_t) k] = (float) std::sin (angle);
    }
    for (int b = 0; b < 2; ++b)
    {
        workRe[b].assign ((size_t) m, 0.0f);
        workIm[b].assign ((size_t) m, 0.0f);
    }
    size = realSize;
    half = m;
    return true;
}

void MixedRadixFft::runPass (const Pass& pass, const float* xr, const float* xi, float* yr, float* yi) const noexcept
{
    const float* tr = twiddleRe.data() + pass.twiddleOffset;
    const float* ti = twiddleIm.data() + pass.twiddleOffset;
    using namespace portable;
    if (pass.radix == 4 && pass.stride == 1 && (pass.length / 4) % 4 == 0)
    {
        firstRadix4Pass (pass.length, tr, ti, xr, xi, yr, yi);
        return;
    }
#if TUNELARK_FFT_WIDE
    if (wideAvailable)
    {
        wide::runPass (pass.radix, pass.length, pass.stride, tr, ti, xr, xi, yr, yi);
        return;
    }
#endif
    switch (pass.radix)
    {
        case 4: anyPass<4> (pass.length, pass.stride, tr, ti, xr, xi, yr, yi); break;
        case 2: anyPass<2> (pass.length, pass.stride, tr, ti, xr, xi, yr, yi); break;
        case 3: anyPass<3> (pass.length, pass.stride, tr, ti, xr, xi, yr, yi); break;
        case 5: anyPass<5> (pass.length, pass.stride, tr, ti, xr, xi, yr, yi); break;
        default: break;
    }
}

int MixedRadixFft::runPasses() noexcept
{
    int from = 0;
    for (const auto& pass : passes)
    {
        runPass (pass, workRe[from].data(), workIm[from].data(), workRe[1 - from].data(), workIm[1 - from].data());
        from = 1 - from;
    }
    return from;
}

void MixedRadixFft::transformComplex (float* re, float* im) noexcept
{
    if (size == 0)
        return;
    std::copy (re, re + half, workRe[0].begin());
    std::copy (im, im + half, workIm[0].begin());
    const int at = runPasses();
    std::copy (workRe[at].begin(), workRe[at].end(), re);
    std::copy (workIm[at].begin(), workIm[at].end(), im);
}

void MixedRadixFft::forward (const float* input, float* re, float* im) noexcept
{
    if (size == 0)
        return;
    const int m = half;
    float* zr = workRe[0].data();
    float* zi = workIm[0].data();

    // Even samples as real parts, odd ones as imaginary parts, turned by e^(-2 pi i j / N).
    int j = 0;
    for (; j + 4 <= m; j += 4)
    {
        Float4 even, odd;
        simd::deinterleave (input + 2 * j, even, odd);
        const auto tr = simd::load (packRe.data() + j), ti = simd::load (packIm.data() + j);
        simd::store (zr + j, even * tr - odd * ti);
        simd::store (zi + j, even * ti + odd * tr);
    }
    for (; j < m; ++j)
    {
        const float even = input[2 * j], odd = input[2 * j + 1];
        zr[j] = even * packRe[(size_t) j] - odd * packIm[(size_t) j];
        zi[j] = even * packIm[(size_t) j] + odd * packRe[(size_t) j];
    }

    const int at = runPasses();
    const float* Zr = workRe[at].data();
    const float* Zi = workIm[at].data();

    // Bins k and m - 1 - k come from Z[k] and Z[m - 1 - k] together.
    const auto halfV = simd::broadcast (0.5f);
    int k = 0;
    for (; k + 4 <= m / 2; k += 4)
    {
        const int mirror = m - 4 - k; // lanes reversed: element m - 1 - k first
        const auto ar = simd::load (Zr + k), ai = simd::load (Zi + k);
        const auto br = simd::reverse (simd::load (Zr + mirror)), bi = simd::reverse (simd::load (Zi + mirror));
        const auto er = halfV * (ar + br), ei = halfV * (ai - bi);
        const auto orr = halfV * (ar - br), oi = halfV * (ai + bi);
        const auto ur = simd::load (unpackRe.data() + k), ui = simd::load (unpackIm.data() + k);
        const auto uor = ur * orr - ui * oi, uoi = ur * oi + ui * orr;
        simd::store (re + k, er + uor);
        simd::store (im + k, ei + uoi);
        simd::store (re + mirror, simd::reverse (er - uor));
        simd::store (im + mirror, simd::reverse (uoi - ei));
    }
    for (; k < m / 2; ++k)
    {
        const int mk = m - 1 - k;
        const float ar = Zr[k], ai = Zi[k], br = Zr[mk], bi = Zi[mk];
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai - bi);
        const float orr = 0.5f * (ar - br), oi = 0.5f * (ai + bi);
        const float ur = unpackRe[(size_t) k], ui = unpackIm[(size_t) k];
        const float uor = ur * orr - ui * oi, uoi = ur * oi + ui * orr;
        re[k] = er + uor;
        im[k] = ei + uoi;
        re[mk] = er - uor;
        im[mk] = uoi - ei;
    }
}

void MixedRadixFft::inverse (const float* re, const float* im, float* output) noexcept
{
    if (size == 0)
        return;
    const int m = half;
    float* zr = workRe[0].data();
    float* zi = workIm[0].data();

    // The pair combination run backwards, written conjugated so that the
    // forward passes compute the inverse transform.
    int k = 0;
    for (; k + 4 <= m / 2; k += 4)
    {
        const int mirror = m - 4 - k;
        const auto ar = simd::load (re + k), ai = simd::load (im + k);
        const auto br = simd::reverse (simd::load (re + mirror)), bi = simd::reverse (simd::load (im + mirror));
        const auto er = ar + br, ei = ai - bi;
        const auto dr = ar - br, di = ai + bi;
        const auto ur = simd::load (unpackRe.data() + k), ui = simd::load (unpackIm.data() + k);
        const auto orr = dr * ur + di * ui, oi = di * ur - dr * ui;
        simd::store (zr + k, er + orr);
        simd::store (zi + k, -(ei + oi));
        simd::store (zr + mirror, simd::reverse (er - orr));
        simd::store (zi + mirror, simd::reverse (ei - oi));
    }
    for (; k < m / 2; ++k)
    {
        const int mk = m - 1 - k;
        const float ar = re[k], ai = im[k], br = re[mk], bi = im[mk];
        const float er = ar + br, ei = ai - bi;
        const float dr = ar - br, di = ai + bi;
        const float ur = unpackRe[(size_t) k], ui = unpackIm[(size_t) k];
        const float orr = dr * ur + di * ui, oi = di * ur - dr * ui;
        zr[k] = er + orr;
        zi[k] = -(ei + oi);
        zr[mk] = er - orr;
        zi[mk] = ei - oi;
    }

    const int at = runPasses();
    const float* yr = workRe[at].data();
    const float* yi = workIm[at].data();

    int j = 0;
    for (; j + 4 <= m; j += 4)
    {
        const auto ar = simd::load (yr + j), ai = simd::load (yi + j);
        const auto tr = simd::load (packRe.data() + j), ti = simd::load (packIm.data() + j);
        simd::interleave (output + 2 * j, ar * tr - ai * ti, -(ar * ti + ai * tr));
    }
    for (; j < m; ++j)
    {
        const float ar = yr[j], ai = yi[j], tr = packRe[(size_t) j], ti = packIm[(size_t) j];
        output[2 * j] = ar * tr - ai * ti;
        output[2 * j + 1] = -(ar * ti + ai * tr);
    }
}
} // namespace tunelark
