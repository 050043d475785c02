// The transform's radix passes, generic over the lane type T (float, or a
// vector of floats). No include guard: MixedRadixFft.cpp includes this once
// for the baseline instruction set and once inside a region compiled for
// wider vectors, each time in a namespace of its own. Every lane type runs
// the same operations in the same order, so all give the same results.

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
// Only p in [pFrom, pTo) is done when those are given.
template <int R, typename T>
void stockhamPass (int length, int stride, const float* twRe, const float* twIm, const float* xr, const float* xi, float* yr, float* yi,
                   int pFrom = 0, int pTo = -1) noexcept
{
    constexpr int lanes = sizeof (T) / sizeof (float);
    const int m = length / R, s = stride;
    for (int p = pFrom, end = pTo < 0 ? m : pTo; p < end; ++p)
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
