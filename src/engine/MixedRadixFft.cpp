/*
 * Computes a real transform of N samples, and its inverse, through a complex transform of half
 * that length. A size has to be accepted by prepare() first, which plans the passes and fills the
 * tables; until then the transforms return without writing. Samples are folded into N / 2 complex
 * values, run through the passes and separated into N / 2 bins, and the inverse takes that path
 * backwards. The passes alternate between two work buffers held by the object, so one object can
 * serve only one transform at a time.
 */
#include "engine/MixedRadixFft.h"

#include "engine/Float4.h"
#include "engine/Float8.h"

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
        void firstRadix4Pass (int length, const float* twRe, const float* twIm, const float* xr, const float* xi, float* yr, float* yi,
                              int pFrom = 0) noexcept
        {
            // This m is a quarter of the pass length, not the half size used elsewhere. It must be
            // a multiple of 4, as must pFrom, or the last block would read beyond its quarter; the
            // callers test for this before choosing this loop.
            const int m = length / 4;
            for (int p = pFrom; p < m; p += 4)
            {
                Float4 ar[4], ai[4];
                for (int k = 0; k < 4; ++k)
                {
                    // Lane i belongs to p + i, and k picks the quarter of the input: with length
                    // 16, ar[1] holds x[4] to x[7].
                    ar[k] = simd::load (xr + p + k * m);
                    ai[k] = simd::load (xi + p + k * m);
                }
                SmallDft<4, Float4>::run (ar, ai);
                // Output 0 has a twiddle of 1, so the tables start at l = 1 and the row for l lies
                // at (l - 1) * m.
                for (int l = 1; l < 4; ++l)
                {
                    const auto wr = simd::load (twRe + (l - 1) * m + p), wi = simd::load (twIm + (l - 1) * m + p);
                    const auto r = ar[l] * wr - ai[l] * wi;
                    ai[l] = ar[l] * wi + ai[l] * wr;
                    ar[l] = r;
                }
                // Before this, ar[l] holds output l of four different p; afterwards ar[j] holds
                // the four outputs of p + j, which belong together at y[4 * (p + j)].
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
            // The values of one stride group share their twiddles, so they can fill whole vectors
            // only if the stride is a multiple of 4. Other strides, such as 1 or 2, go one value
            // at a time.
            if (stride % 4 == 0)
                stockhamPass<R, Float4> (length, stride, twRe, twIm, xr, xi, yr, yi);
            else
                stockhamPass<R, float> (length, stride, twRe, twIm, xr, xi, yr, yi);
        }
    } // namespace portable

#if TUNELARK_FLOAT8_AVX
// The pass templates are included a second time, inside the namespace wide, so that the same
// source is also compiled for AVX. The two sets stay apart by namespace, and nothing in wide may
// run unless wideAvailable is true.
#define TUNELARK_FFT_WIDE 1
    // The same passes eight lanes wide where the processor has AVX.
    const bool wideAvailable = simd8::available();

#pragma GCC push_options
#pragma GCC target("avx")
    namespace wide
    {
        using simd8::Float8;
        // Declared before the passes, which call it: Float8 lives in another
        // namespace, so they wouldn't find it later by its argument.
        inline void storeAt (float* p, Float8 x) noexcept
        {
            _mm256_storeu_ps (p, x.v);
        }

#include "engine/MixedRadixFftPasses.h"

        // These specialisations have to follow the include, which declares the templates, and
        // precede the first use that would instantiate them for Float8.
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

        inline Float8 load8 (const float* p) noexcept
        {
            return { _mm256_loadu_ps (p) };
        }
        // Lanes 0 to 3 from a, 4 to 7 from b.
        inline Float8 halves (float a, float b) noexcept
        {
            // The cast leaves the upper four lanes undefined; the insert at position 1 then fills
            // them with b.
            return { _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_set1_ps (a)), _mm_set1_ps (b), 1) };
        }
        inline void storeHalves (float* low, float* high, Float8 x) noexcept
        {
            _mm_storeu_ps (low, _mm256_castps256_ps128 (x.v));
            _mm_storeu_ps (high, _mm256_extractf128_ps (x.v, 1));
        }

        // The portable first radix-4 pass, eight values of p at a time: each
        // half of the four vectors is transposed as a 4 x 4 block, and the
        // halves are then paired so that the 32 outputs are stored in order.
        void firstRadix4Pass (int length, const float* twRe, const float* twIm, const float* xr, const float* xi, float* yr,
                              float* yi) noexcept
        {
            const int m = length / 4;
            int p = 0;
            const auto transposeStore = [] (Float8* a, float* y) noexcept
            {
                const __m256 t0 = _mm256_unpacklo_ps (a[0].v, a[1].v), t1 = _mm256_unpackhi_ps (a[0].v, a[1].v);
                const __m256 t2 = _mm256_unpacklo_ps (a[2].v, a[3].v), t3 = _mm256_unpackhi_ps (a[2].v, a[3].v);
                const __m256 r0 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (1, 0, 1, 0));
                const __m256 r1 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (3, 2, 3, 2));
                const __m256 r2 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (1, 0, 1, 0));
                const __m256 r3 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (3, 2, 3, 2));
                // The unpacks and shuffles above work inside each 128-bit half, so r0 holds the
                // outputs of p in its low half and those of p + 4 in its high half, r1 those of p
                // + 1 and p + 5, and so on. Selector 0x20 joins two low halves and 0x31 two high
                // ones, which puts p to p + 7 in order.
                _mm256_storeu_ps (y, _mm256_permute2f128_ps (r0, r1, 0x20));
                _mm256_storeu_ps (y + 8, _mm256_permute2f128_ps (r2, r3, 0x20));
                _mm256_storeu_ps (y + 16, _mm256_permute2f128_ps (r0, r1, 0x31));
                _mm256_storeu_ps (y + 24, _mm256_permute2f128_ps (r2, r3, 0x31));
            };
            for (; p + 8 <= m; p += 8)
            {
                Float8 ar[4], ai[4];
                for (int k = 0; k < 4; ++k)
                {
                    ar[k] = load8 (xr + p + k * m);
                    ai[k] = load8 (xi + p + k * m);
                }
                SmallDft<4, Float8>::run (ar, ai);
                for (int l = 1; l < 4; ++l)
                {
                    const auto wr = load8 (twRe + (l - 1) * m + p), wi = load8 (twIm + (l - 1) * m + p);
                    const auto r = ar[l] * wr - ai[l] * wi;
                    ai[l] = ar[l] * wi + ai[l] * wr;
                    ar[l] = r;
                }
                transposeStore (ar, yr + 4 * p);
                transposeStore (ai, yi + 4 * p);
            }
            // As m is a multiple of 4, what remains is exactly one block of four: with m = 12, p =
            // 0 to 7 ran above and 8 to 11 run here.
            if (p < m)
                portable::firstRadix4Pass (length, twRe, twIm, xr, xi, yr, yi, p);
        }

        // A pass of stride 4 with p and p + 1 in the two halves of each
        // vector: their inputs are adjacent, their outputs 4 R apart. p = 0,
        // which takes no twiddles, and a last odd p run four lanes wide.
        template <int R>
        void stride4Pass (int length, const float* twRe, const float* twIm, const float* xr, const float* xi, float* yr, float* yi) noexcept
        {
            const int m = length / R;
            // The last two arguments limit the pass to a range of p, here just p = 0. Pairs then
            // start at 1: with m = 4 the pair is 1 and 2, and p = 3 is left for the call at the
            // end.
            stockhamPass<R, Float4> (length, 4, twRe, twIm, xr, xi, yr, yi, 0, 1);
            int p = 1;
            for (; p + 2 <= m; p += 2)
            {
                Float8 wr[R], wi[R], ar[R], ai[R];
                for (int l = 1; l < R; ++l)
                {
                    // Each half needs its own twiddle, p in the low lanes and p + 1 in the high
                    // ones, repeated over the four values of the stride.
                    wr[l] = halves (twRe[(l - 1) * m + p], twRe[(l - 1) * m + p + 1]);
                    wi[l] = halves (twIm[(l - 1) * m + p], twIm[(l - 1) * m + p + 1]);
                }
                for (int k = 0; k < R; ++k)
                {
                    ar[k] = load8 (xr + 4 * (p + k * m));
                    ai[k] = load8 (xi + 4 * (p + k * m));
                }
                SmallDft<R, Float8>::run (ar, ai);
                // Each p owns 4 R consecutive outputs. For R = 4 and p = 1 they start at 16 and
                // those of p + 1 at 32, so l = 2 goes to 24 and 40.
                const int out = 4 * R * p;
                storeHalves (yr + out, yr + out + 4 * R, ar[0]);
                storeHalves (yi + out, yi + out + 4 * R, ai[0]);
                for (int l = 1; l < R; ++l)
                {
                    const auto r = ar[l] * wr[l] - ai[l] * wi[l];
                    const auto i = ar[l] * wi[l] + ai[l] * wr[l];
                    storeHalves (yr + out + 4 * l, yr + out + 4 * R + 4 * l, r);
                    storeHalves (yi + out + 4 * l, yi + out + 4 * R + 4 * l, i);
                }
            }
            if (p < m)
                stockhamPass<R, Float4> (length, 4, twRe, twIm, xr, xi, yr, yi, p, m);
        }

        inline void store8 (float* p, Float8 x) noexcept
        {
            _mm256_storeu_ps (p, x.v);
        }
        inline Float8 reverse8 (Float8 x) noexcept
        {
            // The shuffle can't move lanes between the 128-bit halves, so the halves are swapped
            // first and each is then reversed in itself.
            const __m256 swapped = _mm256_permute2f128_ps (x.v, x.v, 1);
            return { _mm256_shuffle_ps (swapped, swapped, _MM_SHUFFLE (0, 1, 2, 3)) };
        }
        inline Float8 negate8 (Float8 x) noexcept
        {
            return { _mm256_xor_ps (x.v, _mm256_set1_ps (-0.0f)) };
        }

        // The loops of forward() and inverse() around the complex transform,
        // eight values at a time with the same operations; each returns where
        // the four-lane loop that finishes the job starts.
        int packForward (int m, const float* input, const float* packRe, const float* packIm, float* zr, float* zi) noexcept
        {
            // With m = 12 this loop handles j = 0 to 7 and returns 8, from where the caller's
            // four-lane loop goes on. An m below 8 returns 0 and leaves everything to the caller.
            int j = 0;
            for (; j + 8 <= m; j += 8)
            {
                const __m256 lo = _mm256_loadu_ps (input + 2 * j), hi = _mm256_loadu_ps (input + 2 * j + 8);
                // Regroups the sixteen floats as 0-3 with 8-11 and 4-7 with 12-15, because the
                // shuffles pick within halves. The even ones then come out as 0, 2, 4, 6, 8, 10,
                // 12, 14 without another permute.
                const __m256 a = _mm256_permute2f128_ps (lo, hi, 0x20), b = _mm256_permute2f128_ps (lo, hi, 0x31);
                const Float8 even{ _mm256_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)) };
                const Float8 odd{ _mm256_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1)) };
                const auto tr = load8 (packRe + j), ti = load8 (packIm + j);
                store8 (zr + j, even * tr - odd * ti);
                store8 (zi + j, even * ti + odd * tr);
            }
            // Clears the upper register halves, since SSE code running after AVX code can
            // otherwise be slowed down on many processors.
            _mm256_zeroupper();
            return j;
        }

        int unpackForward (int m, const float* Zr, const float* Zi, const float* unpackRe, const float* unpackIm, float* re,
                           float* im) noexcept
        {
            const auto halfV = splat<Float8> (0.5f);
            int k = 0;
            for (; k + 8 <= m / 2; k += 8)
            {
                // The block of eight that ends at m - 1 - k. With m = 32, k = 0 pairs 0-7 with
                // 24-31 and k = 8 pairs 8-15 with 16-23; the bound m / 2 keeps the two blocks from
                // overlapping.
                const int mirror = m - 8 - k;
                const auto ar = load8 (Zr + k), ai = load8 (Zi + k);
                const auto br = reverse8 (load8 (Zr + mirror)), bi = reverse8 (load8 (Zi + mirror));
                const auto er = halfV * (ar + br), ei = halfV * (ai - bi);
                const auto orr = halfV * (ar - br), oi = halfV * (ai + bi);
                const auto ur = load8 (unpackRe + k), ui = load8 (unpackIm + k);
                const auto uor = ur * orr - ui * oi, uoi = ur * oi + ui * orr;
                store8 (re + k, er + uor);
                store8 (im + k, ei + uoi);
                store8 (re + mirror, reverse8 (er - uor));
                store8 (im + mirror, reverse8 (uoi - ei));
            }
            _mm256_zeroupper();
            return k;
        }

        int packInverse (int m, const float* re, const float* im, const float* unpackRe, const float* unpackIm, float* zr,
                         float* zi) noexcept
        {
            int k = 0;
            for (; k + 8 <= m / 2; k += 8)
            {
                const int mirror = m - 8 - k;
                const auto ar = load8 (re + k), ai = load8 (im + k);
                const auto br = reverse8 (load8 (re + mirror)), bi = reverse8 (load8 (im + mirror));
                // The sums are not halved here, unlike in unpackForward(), and the factor of 2
                // becomes part of the scale of inverse().
                const auto er = ar + br, ei = ai - bi;
                const auto dr = ar - br, di = ai + bi;
                const auto ur = load8 (unpackRe + k), ui = load8 (unpackIm + k);
                const auto orr = dr * ur + di * ui, oi = di * ur - dr * ui;
                store8 (zr + k, er + orr);
                store8 (zi + k, negate8 (ei + oi));
                store8 (zr + mirror, reverse8 (er - orr));
                store8 (zi + mirror, reverse8 (ei - oi));
            }
            _mm256_zeroupper();
            return k;
        }

        int unpackInverse (int m, const float* yr, const float* yi, const float* packRe, const float* packIm, float* output) noexcept
        {
            int j = 0;
            for (; j + 8 <= m; j += 8)
            {
                const auto ar = load8 (yr + j), ai = load8 (yi + j);
                const auto tr = load8 (packRe + j), ti = load8 (packIm + j);
                const auto even = ar * tr - ai * ti, odd = negate8 (ar * ti + ai * tr);
                // The unpacks interleave within halves, giving pairs 0, 1, 4, 5 in lo and 2, 3, 6,
                // 7 in hi; the permutes put them back in order.
                const __m256 lo = _mm256_unpacklo_ps (even.v, odd.v), hi = _mm256_unpackhi_ps (even.v, odd.v);
                _mm256_storeu_ps (output + 2 * j, _mm256_permute2f128_ps (lo, hi, 0x20));
                _mm256_storeu_ps (output + 2 * j + 8, _mm256_permute2f128_ps (lo, hi, 0x31));
            }
            _mm256_zeroupper();
            return j;
        }

        template <int R>
        void anyPass (int length, int stride, const float* twRe, const float* twIm, const float* xr, const float* xi, float* yr,
                      float* yi) noexcept
        {
            // The order of the tests matters: stride 4 is no multiple of 8 but is caught by its
            // own pass before the four-lane case, which would accept it too.
            if (stride % 8 == 0)
                stockhamPass<R, Float8> (length, stride, twRe, twIm, xr, xi, yr, yi);
            else if (stride == 4)
                stride4Pass<R> (length, twRe, twIm, xr, xi, yr, yi);
            else if (stride % 4 == 0)
                stockhamPass<R, Float4> (length, stride, twRe, twIm, xr, xi, yr, yi);
            else
                stockhamPass<R, float> (length, stride, twRe, twIm, xr, xi, yr, yi);
        }

        void runPass (int radix, int length, int stride, const float* tr, const float* ti, const float* xr, const float* xi, float* yr,
                      float* yi) noexcept
        {
            // The special loop needs a quarter length divisible by 4. With length 24 the quarter
            // is 6, and the pass falls through to the general one, which runs on single floats at
            // stride 1.
            if (radix == 4 && stride == 1 && (length / 4) % 4 == 0)
            {
                firstRadix4Pass (length, tr, ti, xr, xi, yr, yi);
                _mm256_zeroupper();
                return;
            }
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
    // A multiple of 4 makes the half size even, so that each bin k has a partner m - 1 - k other
    // than itself.
    if (realSize < 4 || realSize % 4 != 0)
        return false;
    int rest = realSize / 2;
    while (rest % 2 == 0)
        rest /= 2;
    // One factor of 3 or 5 is allowed, not both or a repeat: 1536 halves to 768 = 256 * 3 and is
    // accepted, while 960 halves to 480 = 32 * 15 and is refused.
    return rest == 1 || rest == 3 || rest == 5;
}

bool MixedRadixFft::prepare (int realSize)
{
    // Cleared before the check, so a refused size leaves the object without a plan, even if an
    // earlier one was accepted, and the transforms then do nothing.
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
    // For 1280 samples m is 640 = 128 * 5, which gives radices 4, 4, 4, 2, 5 with strides 1, 4,
    // 16, 64, 128. An odd radix at the front would give the second pass a stride of 3 or 5, which
    // fits no vector.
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
    // The product of length and stride stays m through all passes: each one divides the length by
    // its radix and multiplies the stride by it.
    int length = m, stride = 1;
    for (const int radix : radices)
    {
        Pass pass;
        pass.radix = radix;
        pass.length = length;
        pass.stride = stride;
        // All passes share one pair of tables, each with (radix - 1) * count entries from its
        // offset. For m = 8 the radix-4 pass takes entries 0 to 5 and the radix-2 pass entry 6.
        pass.twiddleOffset = twiddleRe.size();
        const int count = length / radix;
        for (int l = 1; l < radix; ++l)
            for (int j = 0; j < count; ++j)
            {
                // Stored row by row in l, the order in which the passes index it. In a pass of
                // length 8 and radix 4, l = 3 and j = 1 land at entry 5 with an angle of -135
                // degrees.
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
        // This turn moves the frequencies up by half a bin, so the bins lie at k + 1/2 and none
        // falls on zero or on half the sample rate.
        const double angle = -2.0 * M_PI * (double) j / (double) realSize;
        packRe[(size_t) j] = (float) std::cos (angle);
        packIm[(size_t) j] = (float) std::sin (angle);
    }
    unpackRe.resize ((size_t) (m / 2 + 1));
    unpackIm.resize ((size_t) (m / 2 + 1));
    for (int k = 0; k <= m / 2; ++k)
    {
        // The first term is the delay of one sample between odd and even samples at frequency k +
        // 1/2. The extra quarter turn removes the factor i that the odd samples carry from being
        // packed as imaginary parts.
        const double angle = -(2.0 * M_PI * ((double) k + 0.5) / (double) realSize + M_PI / 2);
        unpackRe[(size_t) k] = (float) std::cos (angle);
        unpackIm[(size_t) k] = (float) std::sin (angle);
    }
    for (int b = 0; b < 2; ++b)
    {
        workRe[b].assign ((size_t) m, 0.0f);
        workIm[b].assign ((size_t) m, 0.0f);
    }
    // Set last, as a non-zero size is what tells the transforms that tables and buffers are ready.
    size = realSize;
    half = m;
    return true;
}

// Runs one pass from x to y, which must be different buffers. The AVX set takes over whole passes
// including their remainders, so nothing is left for the code below it.
void MixedRadixFft::runPass (const Pass& pass, const float* xr, const float* xi, float* yr, float* yi) const noexcept
{
    const float* tr = twiddleRe.data() + pass.twiddleOffset;
    const float* ti = twiddleIm.data() + pass.twiddleOffset;
    using namespace portable;
#if TUNELARK_FFT_WIDE
    if (wideAvailable)
    {
        wide::runPass (pass.radix, pass.length, pass.stride, tr, ti, xr, xi, yr, yi);
        return;
    }
#endif
    if (pass.radix == 4 && pass.stride == 1 && (pass.length / 4) % 4 == 0)
    {
        firstRadix4Pass (pass.length, tr, ti, xr, xi, yr, yi);
        return;
    }
    switch (pass.radix)
    {
        case 4: anyPass<4> (pass.length, pass.stride, tr, ti, xr, xi, yr, yi); break;
        case 2: anyPass<2> (pass.length, pass.stride, tr, ti, xr, xi, yr, yi); break;
        case 3: anyPass<3> (pass.length, pass.stride, tr, ti, xr, xi, yr, yi); break;
        case 5: anyPass<5> (pass.length, pass.stride, tr, ti, xr, xi, yr, yi); break;
        default: break;
    }
}

// Expects the input in work buffer 0 and returns the index of the buffer with the result: 0 after
// an even number of passes, 1 after an odd one. Callers must use that index, since the number of
// passes varies with the size.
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

// Transforms half complex values in place, without scaling. The arrays are copied in and out
// because the passes can't work in place.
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

// Bin k receives the sum of x[n] * e^(-2 pi i n (k + 1/2) / N), unscaled, for k from 0 to N / 2 -
// 1. With N = 8 the four bins stand for 0.5, 1.5, 2.5 and 3.5 cycles per block. The input is read
// completely before re and im are written.
void MixedRadixFft::forward (const float* input, float* re, float* im) noexcept
{
    if (size == 0)
        return;
    const int m = half;
    float* zr = workRe[0].data();
    float* zi = workIm[0].data();

    // Even samples as real parts, odd ones as imaginary parts, turned by e^(-2 pi i j / N).
    int j = 0;
#if TUNELARK_FFT_WIDE
    if (wideAvailable)
        j = wide::packForward (m, input, packRe.data(), packIm.data(), zr, zi);
#endif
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
    // With m = 12 the four-lane loop pairs bins 0-3 with 8-11, and the scalar loop finishes 4 with
    // 7 and 5 with 6.
    int k = 0;
#if TUNELARK_FFT_WIDE
    if (wideAvailable)
        k = wide::unpackForward (m, Zr, Zi, unpackRe.data(), unpackIm.data(), re, im);
#endif
    for (; k + 4 <= m / 2; k += 4)
    {
        const int mirror = m - 4 - k; // lanes reversed: element m - 1 - k first
        const auto ar = simd::load (Zr + k), ai = simd::load (Zi + k);
        const auto br = simd::reverse (simd::load (Zr + mirror)), bi = simd::reverse (simd::load (Zi + mirror));
        // With b the partner value, half of a plus its conjugate isolates the transform of the
        // even samples, and half of the difference gives i times that of the odd ones.
        const auto er = halfV * (ar + br), ei = halfV * (ai - bi);
        const auto orr = halfV * (ar - br), oi = halfV * (ai + bi);
        const auto ur = simd::load (unpackRe.data() + k), ui = simd::load (unpackIm.data() + k);
        const auto uor = ur * orr - ui * oi, uoi = ur * oi + ui * orr;
        simd::store (re + k, er + uor);
        simd::store (im + k, ei + uoi);
        simd::store (re + mirror, simd::reverse (er - uor));
        // The partner bin is the conjugate of the even part minus the turned odd part, hence the
        // swapped signs in the imaginary part.
        simd::store (im + mirror, simd::reverse (uoi - ei));
    }
    for (; k < m / 2; ++k)
    {
        const int mk = m - 1 - k;
        const float ar = Zr[k], ai = Zi[k], br = Zr[mk], bi = Zi[mk];
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai - bi);
        const float orr = 0.5f * (ar - br), oi = 0.5f * (ai + bi);
        const float ur = unpackRe[(size_t) k], ui = unpackIm[(size_t) k];
        // Complex product of the odd part with its unpack factor; adding it to the even part gives
        // bin k.
        const float uor = ur * orr - ui * oi, uoi = ur * oi + ui * orr;
        re[k] = er + uor;
        im[k] = ei + uoi;
        re[mk] = er - uor;
        im[mk] = uoi - ei;
    }
}

// The result is not normalised: forward() followed by inverse() returns the samples multiplied by
// N, so a size of 1024 gives 1024 times the input. A factor of 2 comes from the sums that aren't
// halved and m from the passes. All bins are read before output is written.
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
#if TUNELARK_FFT_WIDE
    if (wideAvailable)
        k = wide::packInverse (m, re, im, unpackRe.data(), unpackIm.data(), zr, zi);
#endif
    for (; k + 4 <= m / 2; k += 4)
    {
        const int mirror = m - 4 - k;
        const auto ar = simd::load (re + k), ai = simd::load (im + k);
        const auto br = simd::reverse (simd::load (re + mirror)), bi = simd::reverse (simd::load (im + mirror));
        const auto er = ar + br, ei = ai - bi;
        const auto dr = ar - br, di = ai + bi;
        const auto ur = simd::load (unpackRe.data() + k), ui = simd::load (unpackIm.data() + k);
        // Multiplies by the conjugate of the unpack factor, which undoes the turn made in
        // forward().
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
        // The sign conjugates the value for the forward passes. Its partner below shows no minus
        // because it is a conjugate already, and the two signs cancel.
        zi[k] = -(ei + oi);
        zr[mk] = er - orr;
        zi[mk] = ei - oi;
    }

    const int at = runPasses();
    const float* yr = workRe[at].data();
    const float* yi = workIm[at].data();

    int j = 0;
#if TUNELARK_FFT_WIDE
    if (wideAvailable)
        j = wide::unpackInverse (m, yr, yi, packRe.data(), packIm.data(), output);
#endif
    for (; j + 4 <= m; j += 4)
    {
        const auto ar = simd::load (yr + j), ai = simd::load (yi + j);
        const auto tr = simd::load (packRe.data() + j), ti = simd::load (packIm.data() + j);
        // The passes leave the conjugate of the scaled, turned samples. Multiplying by the pack
        // factor and conjugating the product undoes both, so the real part is the even sample and
        // the negated imaginary part the odd one.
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
