#include "engine/MixedRadixFft.h"

#include "engine/Float4.h"

#include <cmath>

namespace tunelark
{
namespace
{
    using simd::Float4;

    template <typename T>
    inline T splat (float x) noexcept;
    template <>
    inline float splat<float> (float x) noexcept
    {
        return x;
    }
    template <>
    inline Float4 splat<Float4> (float x) noexcept
    {
        return simd::broadcast (x);
    }

    template <typename T>
    inline T loadAt (const float* p) noexcept;
    template <>
    inline float loadAt<float> (const float* p) noexcept
    {
        return *p;
    }
    template <>
    inline Float4 loadAt<Float4> (const float* p) noexcept
    {
        return simd::load (p);
    }

    inline void storeAt (float* p, float x) noexcept
    {
        *p = x;
    }
    inline void storeAt (float* p, Float4 x) noexcept
    {
        simd::store (p, x);
    }

    // Small forward DFTs in place, y_l = sum_k x_k e^(-2 pi i k l / R).
    template <int R, typename T>
    struct SmallDft;

    template <typename T>
    struct SmallDft<2, T>
    {
        static void run (T* r, T* i) noexcept
        {
            const T r0 = r[0], i0 = i[0];
            r[0] = r0 + r[1];
            i[0] = i0 + i[1];
            r[1] = r0 - r[1];
            i[1] = i0 - i[1];
        }
    };

    template <typename T>
    struct SmallDft<3, T>
    {
        static void run (T* r, T* i) noexcept
        {
            const T half = splat<T> (0.5f), s = splat<T> (0.8660254f);
            const T sr = r[1] + r[2], si = i[1] + i[2];
            const T dr = r[1] - r[2], di = i[1] - i[2];
            const T tr = r[0] - half * sr, ti = i[0] - half * si;
            r[0] = r[0] + sr;
            i[0] = i[0] + si;
            r[1] = tr + s * di;
            i[1] = ti - s * dr;
            r[2] = tr - s * di;
            i[2] = ti + s * dr;
        }
    };

    template <typename T>
    struct SmallDft<4, T>
    {
        static void run (T* r, T* i) noexcept
        {
            const T apcR = r[0] + r[2], apcI = i[0] + i[2];
            const T amcR = r[0] - r[2], amcI = i[0] - i[2];
            const T bpdR = r[1] + r[3], bpdI = i[1] + i[3];
            const T bmdR = r[1] - r[3], bmdI = i[1] - i[3];
            r[0] = apcR + bpdR;
            i[0] = apcI + bpdI;
            r[2] = apcR - bpdR;
            i[2] = apcI - bpdI;
            r[1] = amcR + bmdI;
            i[1] = amcI - bmdR;
            r[3] = amcR - bmdI;
            i[3] = amcI + bmdR;
        }
    };

    template <typename T>
    struct SmallDft<5, T>
    {
        static void run (T* r, T* i) noexcept
        {
            const T c1 = splat<T> (0.309017f), c2 = splat<T> (-0.809017f);
            const T s1 = splat<T> (0.95105654f), s2 = splat<T> (0.58778524f);
            const T b1r = r[1] + r[4], b1i = i[1] + i[4], d1r = r[1] - r[4], d1i = i[1] - i[4];
            const T b2r = r[2] + r[3], b2i = i[2] + i[3], d2r = r[2] - r[3], d2i = i[2] - i[3];
            const T yar = r[0] + c1 * b1r + c2 * b2r, yai = i[0] + c1 * b1i + c2 * b2i;
            const T ybr = r[0] + c2 * b1r + c1 * b2r, ybi = i[0] + c2 * b1i + c1 * b2i;
            const T zar = s1 * d1r + s2 * d2r, zai = s1 * d1i + s2 * d2i;
            const T zbr = s2 * d1r - s1 * d2r, zbi = s2 * d1i - s1 * d2i;
            r[0] = r[0] + b1r + b2r;
            i[0] = i[0] + b1i + b2i;
            r[1] = yar + zai;
            i[1] = yai - zar;
            r[4] = yar - zai;
            i[4] = yai + zar;
            r[2] = ybr + zbi;
            i[2] = ybi - zbr;
            r[3] = ybr - zbi;
            i[3] = ybi + zbr;
        }
    };

    // One Stockham pass (decimation in frequency) of radix R over sub-transforms
    // of `length` points at stride `stride`:
    //     y[q + s (R p + l)] = w^(l p) sum_k x[q + s (p + k m)] e^(-2 pi i k l / R),
    // with m = length / R and w = e^(-2 pi i / length). T is float or Float4;
    // with Float4 the q loop runs four at a time (stride a multiple of four).
    template <int R, typename T>
    void stockhamPass (int length, int stride, const float* twRe, const float* twIm, const float* xr, const float* xi, float* yr,
                       float* yi) noexcept
    {
        constexpr int lanes = sizeof (T) / sizeof (float);
        const int m = length / R, s = stride;
        for (int p = 0; p < m; ++p)
        {
            T wr[R], wi[R];
            for (int l = 1; l < R; ++l)
            {
                wr[l] = splat<T> (twRe[(l - 1) * m + p]);
                wi[l] = splat<T> (twIm[(l - 1) * m + p]);
            }
            for (int q = 0; q < s; q += lanes)
            {
                T ar[R], ai[R];
                for (int k = 0; k < R; ++k)
                {
                    const int at = q + s * (p + k * m);
                    ar[k] = loadAt<T> (xr + at);
                    ai[k] = loadAt<T> (xi + at);
                }
                SmallDft<R, T>::run (ar, ai);
                const int out = q + s * R * p;
                storeAt (yr + out, ar[0]);
                storeAt (yi + out, ai[0]);
                for (int l = 1; l < R; ++l)
                {
                    const T r = p == 0 ? ar[l] : ar[l] * wr[l] - ai[l] * wi[l];
                    const T i = p == 0 ? ai[l] : ar[l] * wi[l] + ai[l] * wr[l];
                    storeAt (yr + out + s * l, r);
                    storeAt (yi + out + s * l, i);
                }
            }
        }
    }

    // The first radix-4 pass (stride 1), four values of p at a time: the four
    // outputs of each p are adjacent, so each 4 x 4 block is transposed before
    // it is stored.
    void firstRadix4Pass (int length, const float* twRe, const float* twIm, const float* xr, const float* xi, float* yr, float* yi) noexcept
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
    switch (pass.radix)
    {
        case 4:
            if (pass.stride == 1 && (pass.length / 4) % 4 == 0)
                firstRadix4Pass (pass.length, tr, ti, xr, xi, yr, yi);
            else
                anyPass<4> (pass.length, pass.stride, tr, ti, xr, xi, yr, yi);
            break;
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
