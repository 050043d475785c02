#include "library/TempoDetection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <string>

namespace tunelark
{
namespace
{
    bool stopped (const StopCheck& shouldStop)
    {
        return shouldStop && shouldStop();
    }

    constexpr double framesPerSecond (double sampleRate)
    {
        return sampleRate / 256.0;
    }

    // An envelope frame is a 1024-sample window starting at 256 * frame; what
    // it hears is placed at its middle. (Placed at its start, every beat came
    // out a half window, 11.6 ms, before the sound.)
    constexpr double frameTime (double frame, double sampleRate)
    {
        return (256.0 * frame + 512.0) / sampleRate;
    }
    constexpr double frameAt (double seconds, double sampleRate)
    {
        return (seconds * sampleRate - 512.0) / 256.0;
    }

    // The least-squares line y = slope * x + intercept through the points.
    template <typename Points>
    std::pair<double, double> fitLine (const Points& points)
    {
        double meanX = 0, meanY = 0;
        for (const auto& [x, y] : points)
        {
            meanX += x;
            meanY += y;
        }
        meanX /= (double) points.size();
        meanY /= (double) points.size();
        double sxy = 0, sxx = 0;
        for (const auto& [x, y] : points)
        {
            sxy += (x - meanX) * (y - meanY);
            sxx += (x - meanX) * (x - meanX);
        }
        const auto slope = sxx > 0 ? sxy / sxx : 0.0;
        return { slope, meanY - slope * meanX };
    }

    // The first highest frame in [lo, hi] refined by a parabola through it
    // and its neighbours; nothing when the range is empty.
    std::optional<std::pair<int, double>> findPeak (const std::vector<float>& e, int lo, int hi)
    {
        if (lo > hi)
            return std::nullopt;
        auto j = lo;
        for (auto i = lo + 1; i <= hi; ++i)
            if (e[(size_t) i] > e[(size_t) j])
                j = i;
        const double l = e[(size_t) j - 1], c = e[(size_t) j], r = e[(size_t) j + 1];
        const auto curve = l - 2 * c + r;
        const auto delta = curve < 0 ? std::clamp (0.5 * (l - r) / curve, -0.5, 0.5) : 0.0;
        return std::make_pair (j, j + delta);
    }

    // The envelope added up every `period` frames from each whole phase 0 .. ceil(period) - 1.
    std::vector<float> phaseSums (const std::vector<float>& values, double period)
    {
        std::vector<float> sums ((size_t) std::max (1, (int) std::ceil (period)), 0.0f);
        for (int phase = 0; phase < (int) sums.size(); ++phase)
            for (int m = 0;; ++m)
            {
                const auto index = (int) (phase + m * period);
                if (index >= (int) values.size())
                    break;
                sums[(size_t) phase] += values[(size_t) index];
            }
        return sums;
    }

    int firstHighest (const std::vector<float>& values, int from, int to)
    {
        auto best = from;
        for (auto i = from + 1; i <= to; ++i)
            if (values[(size_t) i] > values[(size_t) best])
                best = i;
        return best;
    }

    // Ratios of a new period to the old one that a figure over a steady beat also gives.
    constexpr double figureRatios[] = { 2.0 / 3.0, 3.0 / 4.0, 4.0 / 3.0, 3.0 / 2.0 };

    // The autocorrelation of e (n values) at lags k0 .. k0 + group - 1
    // (group at most 8), each lag's sum divided by its count of products, into
    // out. Eight lags at a time: each lag's products are still added one by
    // one in frame order, so every value is that of its own plain loop, but
    // the eight sums run side by side in vector lanes.
    constexpr int lagLanes = 8;
    void lagGroup (const float* x, int n, int k0, int group, float* out)
    {
        float sums[lagLanes] = {};
        // Frames every lag of the group reaches.
        const auto common = std::max (0, n - (k0 + lagLanes - 1));
        const auto* y = x + k0;
        if (group == lagLanes)
            for (int i = 0; i < common; ++i)
            {
                const auto xi = x[i];
                for (int l = 0; l < lagLanes; ++l)
                    sums[l] += xi * y[i + l];
            }
        for (int l = 0; l < group; ++l)
        {
            const auto k = k0 + l;
            auto sum = group == lagLanes ? sums[l] : 0.0f;
            for (int i = group == lagLanes ? common : 0, count = n - k; i < count; ++i)
                sum += x[i] * x[i + k];
            out[l] = n - k < 2 ? sum : sum / (float) (n - k);
        }
    }

    // The envelope's autocorrelation for lags 0 .. lags. Empty when stopped.
    std::vector<float> autocorrelation (const std::vector<float>& e, int lags, const StopCheck& shouldStop)
    {
        const auto n = (int) e.size();
        std::vector<float> a ((size_t) lags + 1);
        for (int k0 = 0; k0 <= lags; k0 += lagLanes)
        {
            if ((k0 & 63) == 0 && stopped (shouldStop))
                return {};
            lagGroup (e.data(), n, k0, std::min (lagLanes, lags + 1 - k0), a.data() + k0);
        }
        return a;
    }

    int floorInt (double x)
    {
        return (int) std::floor (x);
    }
    int ceilInt (double x)
    {
        return (int) std::ceil (x);
    }

    // The tempo search's comb: the mean autocorrelation at the first
    // `harmonics` multiples of a tempo's period, over the envelope and, when
    // given, the low band (each band's share scaled by its own energy, so the
    // kick's rhythm counts as much as everything else: where hats run in
    // sixteenths, the whole band correlates as well at five sixteenths or six
    // as at four, and only the kick tells the beat).
    class TempoComb
    {
    public:
        TempoComb (const std::vector<float>& e, const std::vector<float>* low, double framesPerMinute, int harmonicCount,
                   const StopCheck& shouldStop)
            : fpm (framesPerMinute), harmonics (harmonicCount)
        {
            const auto n = (int) e.size();
            // The comb is read at no tempo below 77 BPM (the search's lowest,
            // 78, less its reach of a BPM): no lag beyond that tempo's last
            // multiple is ever read.
            lags = std::max (0, std::min ((int) (fpm / 76.0 * harmonics) + 2, n - 1));
            whole = autocorrelation (e, lags, shouldStop);
            if (whole.empty())
                return;
            if (low != nullptr && low->size() == e.size())
            {
                lowBand = autocorrelation (*low, lags, shouldStop);
                if (stopped (shouldStop))
                {
                    whole.clear();
                    return;
                }
                if (!lowBand.empty() && !(lowBand[0] > 0))
                    lowBand.clear();
            }
        }

        bool valid() const { return !whole.empty(); }

        double operator() (double bpm) const
        {
            if (lowBand.empty() || !(whole[0] > 0))
                return combOf (whole, bpm);
            return combOf (whole, bpm) / whole[0] + combOf (lowBand, bpm) / lowBand[0];
        }

        // A steady beat gives comb peaks only a few hundredths of a BPM wide, so
        // each half-BPM candidate stands for the best comb within a quarter BPM
        // of it; sampled at the candidate alone, a tempo between two of them
        // scored nothing and a multiple of it won.
        double near (double bpm) const
        {
            auto best = (*this) (bpm);
            for (int step = 1; step <= 25; ++step)
                best = std::max ({ best, (*this) (bpm - 0.01 * step), (*this) (bpm + 0.01 * step) });
            return best;
        }

        // The coarse search over 78, 78.5, ... 180, weighted towards 128.
        std::vector<double> coarse() const
        {
            std::vector<double> scores (coarseCount);
            for (int i = 0; i < coarseCount; ++i)
            {
                const auto bpm = coarseBpm (i);
                const auto octave = std::log2 (bpm / 128.0);
                scores[(size_t) i] = std::exp (-0.5 * octave * octave) * near (bpm);
            }
            return scores;
        }

        // The unweighted comb's first highest tempo within a BPM of `around`, on a 0.01 step.
        double fine (double around) const
        {
            auto found = around;
            auto foundScore = -std::numeric_limits<double>::infinity();
            for (auto bpm = around - 1.0; bpm <= around + 1.0 + 1e-9; bpm += 0.01)
            {
                const auto score = (*this) (bpm);
                if (score > foundScore)
                {
                    foundScore = score;
                    found = bpm;
                }
            }
            return found;
        }

        static constexpr int coarseCount = 205;
        static double coarseBpm (int i) { return 78.0 + 0.5 * i; }

    private:
        double combOf (const std::vector<float>& values, double bpm) const
        {
            const auto period = fpm / bpm;
            double sum = 0;
            int count = 0;
            for (int h = 1; h <= harmonics; ++h)
            {
                const auto x = h * period;
                const auto j = (int) x;
                if (j >= lags)
                    break;
                const auto frac = x - j;
                sum += values[(size_t) j] * (1 - frac) + values[(size_t) j + 1] * frac;
                ++count;
            }
            return count > 0 ? sum / count : 0.0;
        }

        double fpm;
        int harmonics;
        int lags = 0;
        std::vector<float> whole, lowBand;
    };

    // The tempo comb's measure over sixteen multiples of the period, with the
    // autocorrelation worked out only at the lags it reads (near the multiples
    // of one tempo), so a fine search around a tempo costs little.
    class SparseComb
    {
    public:
        SparseComb (const std::vector<float>& e, const std::vector<float>& low, double framesPerMinute)
            : whole (e), lowBand (low.size() == e.size() ? low : std::vector<float>{}), fpm (framesPerMinute)
        {
        }

        double operator() (double bpm) const
        {
            const auto w = combOf (whole, wholeCache, bpm);
            if (lowBand.empty())
                return w;
            const auto w0 = lag (whole, wholeCache, 0), l0 = lag (lowBand, lowCache, 0);
            if (!(w0 > 0) || !(l0 > 0))
                return w;
            return w / w0 + combOf (lowBand, lowCache, bpm) / l0;
        }

        // The first highest tempo within `reach` BPM of `around`, on a 0.01 step.
        double best (double around, double reach) const
        {
            auto found = around;
            auto foundScore = -std::numeric_limits<double>::infinity();
            for (auto bpm = around - reach; bpm <= around + reach + 1e-9; bpm += 0.01)
                if (const auto score = (*this) (bpm); score > foundScore)
                {
                    foundScore = score;
                    found = bpm;
                }
            return found;
        }

    private:
        static constexpr int harmonics = 16;

        double lag (const std::vector<float>& v, std::vector<float>& cache, int k) const
        {
            const auto n = (int) v.size();
            if (cache.empty())
                cache.assign ((size_t) n, std::numeric_limits<float>::quiet_NaN());
            if (k < 0 || k >= n)
                return 0.0;
            // The lags read lie in short runs, and a search that steps its
            // tempo up reads them downwards: eight at a time, from six below
            // this one to the one above it (each the same value as on its own).
            if (std::isnan (cache[(size_t) k]))
            {
                const auto start = std::max (0, k - (lagLanes - 2));
                lagGroup (v.data(), n, start, std::min (lagLanes, n - start), cache.data() + start);
            }
            return cache[(size_t) k];
        }

        double combOf (const std::vector<float>& v, std::vector<float>& cache, double bpm) const
        {
            const auto period = fpm / bpm;
            const auto n = (int) v.size();
            double sum = 0;
            int count = 0;
            for (int h = 1; h <= harmonics; ++h)
            {
                const auto x = h * period;
                const auto j = (int) x;
                if (j + 1 >= n)
                    break;
                const auto frac = x - j;
                sum += lag (v, cache, j) * (1 - frac) + lag (v, cache, j + 1) * frac;
                ++count;
            }
            return count > 0 ? sum / count : 0.0;
        }

        const std::vector<float>& whole;
        const std::vector<float> lowBand;
        double fpm;
        mutable std::vector<float> wholeCache, lowCache;
    };

    // The tempi worth scoring as whole grids: the comb's best, the other clear
    // peaks of its coarse search (half-time music can peak higher at neither
    // its tempo nor a simple ratio of it), and the best's relatives at 2, 1/2,
    // 3/2 and 2/3 within 78..180, each to 0.01 BPM. The best comes first.
    std::vector<double> tempoCandidates (const TempoComb& comb)
    {
        const auto coarse = comb.coarse();
        const auto count = (int) coarse.size();
        auto bestIndex = 0;
        for (int i = 1; i < count; ++i)
            if (coarse[(size_t) i] > coarse[(size_t) bestIndex])
                bestIndex = i;
        const auto best = comb.fine (TempoComb::coarseBpm (bestIndex));
        std::vector<double> tempi{ best };
        const auto add = [&tempi] (double bpm)
        {
            if (bpm < 78.0 - 1e-9 || bpm > 180.0 + 1e-9)
                return;
            for (const auto t : tempi)
                if (std::abs (t / bpm - 1.0) < 0.005)
                    return;
            tempi.push_back (bpm);
        };
        std::vector<std::pair<double, int>> peaks;
        for (int i = 0; i < count; ++i)
            if (i != bestIndex && (i == 0 || coarse[(size_t) i] > coarse[(size_t) i - 1]) &&
                (i + 1 == count || coarse[(size_t) i] >= coarse[(size_t) i + 1]) && coarse[(size_t) i] >= 0.5 * coarse[(size_t) bestIndex])
                peaks.emplace_back (coarse[(size_t) i], i);
        std::sort (peaks.begin(), peaks.end(), [] (const auto& a, const auto& b) { return a.first > b.first; });
        for (size_t p = 0; p < std::min<size_t> (peaks.size(), 4); ++p)
            add (comb.fine (TempoComb::coarseBpm (peaks[p].second)));
        for (const auto ratio : { 2.0, 0.5, 1.5, 2.0 / 3.0 })
            if (const auto bpm = best * ratio; bpm >= 77.0 && bpm <= 181.0)
                add (std::clamp (comb.fine (std::clamp (bpm, 79.0, 179.0)), 78.0, 180.0));
        return tempi;
    }
} // namespace

std::optional<BeatGrid> estimateTempo (const std::vector<float>& e, double sampleRate, const StopCheck& shouldStop, const OnsetBands* bands)
{
    const auto n = (int) e.size();
    if (n <= 64 || !(sampleRate > 0))
        return std::nullopt;

    const auto fpm = 60.0 * framesPerSecond (sampleRate);
    const auto low = bands != nullptr ? bands->low.values() : std::vector<float>{};
    const TempoComb comb (e, bands != nullptr ? &low : nullptr, fpm, 16, shouldStop);
    if (!comb.valid())
        return std::nullopt;

    const auto coarse = comb.coarse();
    auto bestIndex = 0;
    for (int i = 1; i < (int) coarse.size(); ++i)
        if (coarse[(size_t) i] > coarse[(size_t) bestIndex])
            bestIndex = i;

    BeatGrid grid;
    grid.bpm = std::round (comb.fine (TempoComb::coarseBpm (bestIndex)) * 100.0) / 100.0;
    const auto sums = phaseSums (e, fpm / grid.bpm);
    grid.firstBeat = frameTime (firstHighest (sums, 0, (int) sums.size() - 1), sampleRate);
    return grid;
}

std::vector<TrackedBeat> trackBeats (const std::vector<float>& e, double sampleRate, const BeatGrid& grid, const StopCheck& shouldStop)
{
    const auto n = (int) e.size();
    if (n < 3 || !(sampleRate > 0) || !(grid.bpm > 0))
        return {};

    // The threshold: a share of the mean of the loudest twentieth of the frames.
    const auto k = std::max (1, n / 20);
    std::vector<float> loudest (e);
    std::nth_element (loudest.begin(), loudest.begin() + (k - 1), loudest.end(), std::greater<float>());
    float top = 0;
    for (int i = 0; i < k; ++i)
        top += loudest[(size_t) i];
    const float threshold = 0.15f * (top / (float) k);
    if (!(threshold > 0))
        return {};

    const auto fps = framesPerSecond (sampleRate);
    const auto basePeriod = 60.0 / grid.bpm * fps;
    const auto clampPeriod = [basePeriod] (double p) { return std::clamp (p, 0.5 * basePeriod, 2.0 * basePeriod); };
    const auto window8 = (int) (8.0 * fps);
    const auto window4 = window8 / 2;
    auto period = basePeriod;

    std::deque<std::pair<double, double>> history; // (beat, position) of the last matched beats
    std::vector<TrackedBeat> beats;
    int misses = 0;
    bool waited = false; // a relock attempt is waiting for the music after a break
    // A beat must also reach a share of the recent beats' strength: in a break,
    // noise and a stray hat clear the track's threshold near every predicted
    // beat, and the tracker would carry the old tempo on into the new section.
    std::deque<float> strengths;
    const auto beatThreshold = [&]
    {
        if (strengths.size() < 4)
            return threshold;
        std::array<float, 8> recent{};
        std::copy (strengths.begin(), strengths.end(), recent.begin());
        const auto middle = recent.begin() + (std::ptrdiff_t) (strengths.size() / 2);
        std::nth_element (recent.begin(), middle, recent.begin() + (std::ptrdiff_t) strengths.size());
        return std::max (threshold, 0.4f * *middle);
    };

    // However the history bends the prediction, there can't be more beats than frames.
    for (int b = 0; b <= n; ++b)
    {
        if ((b & 63) == 0 && stopped (shouldStop))
            return {};

        double predicted;
        if (b == 0)
            predicted = frameAt (grid.firstBeat, sampleRate);
        else if (history.size() < 4)
            predicted = beats.back().position + period;
        else
        {
            const auto [slope, intercept] = fitLine (history);
            predicted = slope * b + intercept;
        }
        if (!std::isfinite (predicted) || predicted + 0.15 * period >= n - 1)
            break;

        const auto halfWidth = (b == 0 ? 0.25 : 0.15) * period;
        const auto peak = findPeak (e, std::max (1, ceilInt (predicted - halfWidth)), std::min (n - 2, floorInt (predicted + halfWidth)));
        if (peak && peak->second >= 0 && e[(size_t) peak->first] >= beatThreshold())
        {
            beats.push_back ({ peak->second, true });
            history.emplace_back (b, peak->second);
            if (history.size() > 8)
                history.pop_front();
            strengths.push_back (e[(size_t) peak->first]);
            if (strengths.size() > 8)
                strengths.pop_front();
            misses = 0;
        }
        else
        {
            beats.push_back ({ predicted, false });
            ++misses;
        }

        if (history.size() >= 4)
            period = clampPeriod (fitLine (history).first);

        // While waiting for the music after a break, the first beat that meets
        // an onset again tries the relock at once: busy music at a new tempo
        // would otherwise give the old beat enough onsets never to miss six.
        if (misses < 6 && !(waited && beats.back().matched))
            continue;
        misses = 0;

        // Relock: a run of misses may be a tempo change. The envelope's
        // autocorrelation over the next eight seconds gives the new period, and
        // the peak one period on restarts the tracking there.
        auto s = (int) beats.back().position;
        if (s < 0 || s + window4 >= n)
            continue;
        // After a break the new tempo is measured from where the music comes
        // back, with none of the quiet in the window: while that is more than
        // a beat away, the attempt waits for the next beat. The music is back
        // at the first strong onset followed within two seconds by three more
        // (a lone noise or fill in the break is not).
        const auto reach = std::min (s + window8, n);
        const auto strong = beatThreshold();
        const auto twoSeconds = (int) (2 * fps);
        auto resume = s;
        for (; resume < reach; ++resume)
        {
            if (e[(size_t) resume] < strong)
                continue;
            int more = 0;
            for (int i = resume + 1, last = resume; i < std::min (n, resume + twoSeconds) && more < 3; ++i)
                if (e[(size_t) i] >= strong && i - last > 4)
                {
                    ++more;
                    last = i;
                }
            if (more >= 3)
                break;
        }
        if (resume < reach && resume > s + period)
        {
            misses = 6;
            waited = true;
            continue;
        }
        const auto afterBreak = waited && resume < reach;
        waited = false;
        if (afterBreak)
            s = std::max (0, resume - 1);
        const auto end = std::min (s + window8, n);
        if (std::count_if (e.begin() + s, e.begin() + end, [threshold] (float v) { return v >= threshold; }) <= 7)
            continue;

        const auto span = std::min (n - s, window8);
        const auto firstLag = std::max (1, floorInt (0.65 * period)), lastLag = std::min (span - 1, ceilInt (1.5 * period));
        std::vector<double> scores;
        for (auto lag = firstLag; lag <= lastLag; ++lag)
        {
            double sum = 0;
            for (int i = 0; i < span - lag; ++i)
                sum += (double) e[(size_t) (s + i)] * e[(size_t) (s + lag + i)];
            scores.push_back (sum / (span - lag));
        }
        // A beat's correlation peak is a frame or two wide and falls between
        // whole lags, so each lag counts with its neighbours; and a steady
        // figure correlates at one and a half beats almost as well as at one,
        // so the shortest lag within a tenth of the best is the beat.
        int bestLag = 0;
        if (!scores.empty())
        {
            const auto count = (int) scores.size();
            std::vector<double> smooth ((size_t) count);
            for (int i = 0; i < count; ++i)
                smooth[(size_t) i] =
                    scores[(size_t) i] + (i > 0 ? scores[(size_t) i - 1] : 0.0) + (i + 1 < count ? scores[(size_t) i + 1] : 0.0);
            const auto top = *std::max_element (smooth.begin(), smooth.end());
            for (int i = 0; i < count && bestLag == 0; ++i)
            {
                const auto peak = (i == 0 || smooth[(size_t) i] >= smooth[(size_t) i - 1]) &&
                                  (i + 1 == count || smooth[(size_t) i] >= smooth[(size_t) i + 1]);
                if (peak && top > 0 && smooth[(size_t) i] >= 0.9 * top)
                {
                    auto at = i;
                    for (auto j = std::max (0, i - 1); j <= std::min (count - 1, i + 1); ++j)
                        if (scores[(size_t) j] > scores[(size_t) at])
                            at = j;
                    bestLag = firstLag + at;
                }
            }
        }
        if (bestLag == 0 || std::abs (bestLag / period - 1.0) < 0.08)
            continue;

        // A hat or bass figure in threes or fours over a steady beat also
        // correlates at 2/3, 3/4, 4/3 or 3/2 of the beat. The new period must
        // explain the next sixteen seconds better than the old one does over
        // its first four multiples (a figure repeats within the bar, the beat
        // across bars), and near such a ratio the old beat must be gone: its
        // period correlating no better than the lags around it do.
        const auto confirmEnd = std::min (n, s + 2 * window8);
        const auto correlation = [&] (int lag)
        {
            if (lag <= 0 || s + lag >= confirmEnd)
                return 0.0;
            double sum = 0;
            for (int i = s; i + lag < confirmEnd; ++i)
                sum += (double) e[(size_t) i] * e[(size_t) (i + lag)];
            return sum / (confirmEnd - s - lag);
        };
        const auto combOver = [&] (double lag)
        {
            double total = 0;
            for (int h = 1; h <= 4; ++h)
                total += correlation ((int) std::lround (h * lag));
            return total;
        };
        if (!(combOver (bestLag) > 1.25 * combOver (period)))
            continue;
        const auto ratio = bestLag / period;
        if (std::any_of (std::begin (figureRatios), std::end (figureRatios),
                         [ratio] (double r) { return std::abs (ratio / r - 1.0) < 0.04; }))
        {
            double around = 0, old = 0;
            const auto first = floorInt (0.65 * period), last = ceilInt (1.5 * period);
            for (auto lag = first; lag <= last; ++lag)
                around += correlation (lag);
            around /= std::max (1, last - first + 1);
            for (auto lag = (int) std::lround (period) - 2; lag <= (int) std::lround (period) + 2; ++lag)
                old = std::max (old, correlation (lag));
            if (old > 1.5 * around)
                continue;
        }

        // After a break the first onset is the new tempo's beat; otherwise the
        // peak one new period on.
        const auto relocked = afterBreak ? findPeak (e, std::max (1, s), std::min (n - 2, floorInt (s + 0.25 * bestLag)))
                                         : findPeak (e, std::max (1, ceilInt (s + bestLag - 0.5 * bestLag)),
                                                     std::min (n - 2, floorInt (s + bestLag + 0.5 * bestLag)));
        if (!relocked || relocked->second < 0 || e[(size_t) relocked->first] < threshold)
            continue;

        history.assign (1, { (double) (b + 1), relocked->second });
        beats.back().position = relocked->second - bestLag;
        beats.back().matched = false; // placed from the new beat, not heard
        beats.back().relocked = true;
        period = bestLag;
    }
    return beats;
}

double trackedFirstBeat (const std::vector<TrackedBeat>& beats, double sampleRate, const BeatGrid& grid)
{
    return !beats.empty() && beats[0].matched && sampleRate > 0 ? frameTime (beats[0].position, sampleRate) : grid.firstBeat;
}

std::vector<BeatGrid::Anchor> detectGridAnchors (const std::vector<TrackedBeat>& beats, double sampleRate, const BeatGrid& grid)
{
    const auto count = (int) beats.size();
    const auto matched = (int) std::count_if (beats.begin(), beats.end(), [] (const TrackedBeat& b) { return b.matched; });
    if (count < 32 || matched < count / 3 || !(sampleRate > 0) || !(grid.bpm > 0))
        return {};

    // Beat times count from where beat 0 was heard. The grid's own first
    // beat is the best phase for one steady tempo, which on a drifting track
    // can lie tens of milliseconds off every real beat.
    const auto fps = framesPerSecond (sampleRate);
    const auto beatLength = 60.0 / grid.bpm;
    const auto origin = trackedFirstBeat (beats, sampleRate, grid);
    std::vector<double> t ((size_t) count);
    for (int b = 0; b < count; ++b)
        t[(size_t) b] = (beats[(size_t) b].position - beats[0].position) / fps + origin;
    const auto deviation = [&] (int b) { return t[(size_t) b] - (grid.firstBeat + b * beatLength); };

    // Drift: runs of 16-beat windows whose matched beats sit, by their median,
    // more than 20 ms off the steady grid.
    int run = 0, longestRun = 0;
    std::vector<double> all;
    for (int start = 0; start < count; start += 16)
    {
        std::vector<double> window;
        for (int b = start; b < std::min (start + 16, count); ++b)
            if (beats[(size_t) b].matched)
            {
                window.push_back (deviation (b));
                all.push_back (std::abs (deviation (b)));
            }
        if (window.size() < 4)
            continue;
        run = std::abs (median (window)) > 0.02 ? run + 1 : 0;
        longestRun = std::max (longestRun, run);
    }
    if (median (all) < 0.012 && longestRun <= 1)
        return {};

    // A path whose beat length jumps by 2/3, 3/4, 4/3 or 3/2 from one eight
    // beats to the next is the tracker gone off onto a figure, unless it
    // confirmed a new tempo there: such a path bends no grid.
    const auto interval = [&] (int b) -> std::optional<double>
    {
        if (b + 1 >= count || !beats[(size_t) b].matched || !beats[(size_t) b + 1].matched)
            return std::nullopt;
        return t[(size_t) b + 1] - t[(size_t) b];
    };
    for (int b = 8; b + 8 <= count; ++b)
    {
        std::vector<double> before, after;
        for (int j = b - 8; j < b; ++j)
            if (const auto length = interval (j))
                before.push_back (*length);
        for (int j = b; j < b + 8; ++j)
            if (const auto length = interval (j))
                after.push_back (*length);
        if (before.size() < 4 || after.size() < 4 || !(median (before) > 0))
            continue;
        const auto jump = median (after) / median (before);
        const auto figure = std::any_of (std::begin (figureRatios), std::end (figureRatios),
                                         [jump] (double r) { return std::abs (jump / r - 1.0) < 0.04; });
        if (figure && std::none_of (beats.begin() + (b - 8), beats.begin() + std::min (count, b + 8),
                                    [] (const TrackedBeat& beat) { return beat.relocked; }))
            return {};
    }

    // Beat times smoothed by a line through the matched beats within four beats.
    std::vector<double> smooth ((size_t) count);
    smooth[0] = origin;
    for (int b = 1; b < count; ++b)
    {
        std::vector<std::pair<double, double>> near;
        for (int j = std::max (0, b - 4); j <= std::min (b + 4, count - 1); ++j)
            if (beats[(size_t) j].matched)
                near.emplace_back (j, t[(size_t) j]);
        if (near.size() >= 3)
        {
            const auto [slope, intercept] = fitLine (near);
            smooth[(size_t) b] = slope * b + intercept;
        }
        else
            smooth[(size_t) b] = t[(size_t) b];
    }

    // The largest distance in time of the matched beats strictly between two
    // points from the line through them; nothing when no beat lies between.
    const auto largestDistance = [&] (const BeatGrid::Anchor& from, const BeatGrid::Anchor& to) -> std::optional<double>
    {
        const auto first = (int) std::floor (from.first) + 1;
        const auto last = (int) std::ceil (to.first) - 1;
        if (first > last)
            return std::nullopt;
        const auto slope = (to.second - from.second) / (to.first - from.first);
        double largest = 0;
        for (int j = std::max (first, 0); j <= std::min (last, count - 1); ++j)
            if (beats[(size_t) j].matched)
                largest = std::max (largest, std::abs (smooth[(size_t) j] - (from.second + (j - from.first) * slope)));
        return largest;
    };

    std::vector<BeatGrid::Anchor> anchors;
    BeatGrid::Anchor previous{ 0.0, origin };
    for (int m = 16; m < count; m += 16)
    {
        const BeatGrid::Anchor next{ (double) m, smooth[(size_t) m] };
        if (largestDistance (previous, next).value_or (0) > 0.01)
            anchors.emplace_back (m - 8, smooth[(size_t) m - 8]);
        anchors.push_back (next);
        previous = next;
    }

    // Anchors that the line through their neighbours already follows within 6 ms go.
    for (auto removed = true; removed && anchors.size() >= 2;)
    {
        removed = false;
        BeatGrid::Anchor from{ 0.0, origin };
        for (size_t i = 0; i + 1 < anchors.size(); ++i)
        {
            const auto distance = largestDistance (from, anchors[i + 1]);
            if (!distance || *distance < 0.006)
            {
                anchors.erase (anchors.begin() + (std::ptrdiff_t) i);
                removed = true;
                break;
            }
            from = anchors[i];
        }
    }

    BeatGrid::Anchor from{ 0.0, origin };
    for (const auto& anchor : anchors)
    {
        const auto local = (anchor.second - from.second) / (anchor.first - from.first);
        if (!(local > 0.5 * beatLength && local < 2.0 * beatLength))
            return {};
        from = anchor;
    }
    return anchors;
}

namespace
{
    constexpr int bandCount = 3;
    const char* const bandNames[bandCount] = { "low", "mid", "high" };

    // How much each band's fold counts towards the beat, besides how clear it
    // is. The beat a DJ counts is the kick's; without a kick, the snare's,
    // the claps' and the melody's; the hats, which most often play the
    // off-beats and the subdivisions between, decide only where nothing else
    // marks a beat.
    constexpr double bandPriority[bandCount] = { 2.0, 2.0, 0.1 };

    // The bands the grid is scored on; without bands, the whole envelope alone.
    struct Bands
    {
        std::array<const PackedSeries*, bandCount> values{};
        const PackedSeries* loudness = nullptr;       // a value for each two frames
        const std::vector<float>* envelope = nullptr; // the whole band, for the tempo search
        int n = 0;
        PackedSeries wholeAlone;

        Bands (const std::vector<float>& whole, const OnsetBands& bands) : envelope (&whole), n ((int) whole.size())
        {
            if (bands.size() == whole.size() && bands.mid.size() == whole.size() && bands.high.size() == whole.size())
            {
                values = { &bands.low, &bands.mid, &bands.high };
                if (bands.loudness.size() == whole.size() / 2)
                    loudness = &bands.loudness;
            }
            else
            {
                wholeAlone.append (whole.data(), whole.size());
                values = { nullptr, &wholeAlone, nullptr };
            }
        }
        Bands (const Bands&) = delete;
        Bands& operator= (const Bands&) = delete;

        // Each band's mean over [from, to); the grid asks for the same few
        // ranges again and again.
        std::array<double, bandCount> means (int from, int to) const;

    private:
        mutable std::vector<std::pair<std::pair<int, int>, std::array<double, bandCount>>> meanCache;
    };

    using Weights = std::array<double, bandCount>;

    double meanOver (const std::vector<float>& v, int from, int to)
    {
        double sum = 0;
        for (auto i = from; i < to; ++i)
            sum += v[(size_t) i];
        return to > from ? sum / (to - from) : 0.0;
    }

    // Packed values are read a run at a time: unpacked in vector lanes, then
    // used as floats, each the value operator[] gives.
    constexpr int runLength = 1024;

    double meanOver (const PackedSeries& v, int from, int to)
    {
        double sum = 0;
        float run[runLength];
        for (auto start = from; start < to; start += runLength)
        {
            const auto count = std::min (runLength, to - start);
            v.unpack ((size_t) start, (size_t) count, run);
            for (int i = 0; i < count; ++i)
                sum += run[i];
        }
        return to > from ? sum / (to - from) : 0.0;
    }

    std::array<double, bandCount> Bands::means (int from, int to) const
    {
        for (const auto& [range, cached] : meanCache)
            if (range.first == from && range.second == to)
                return cached;
        std::array<double, bandCount> m{};
        for (size_t b = 0; b < bandCount; ++b)
            if (values[b] != nullptr)
                m[b] = meanOver (*values[b], from, to);
        meanCache.emplace_back (std::make_pair (from, to), m);
        return m;
    }

    // Each frame of [from, to) with where it falls in a beat of `period`
    // frames with a beat at frame `origin`, in `bins` phases: the phase below
    // it, the one above (the first after the last) and how far between, the
    // position stepped on frame by frame.
    template <typename Visit>
    void forEachFramePhase (double period, double origin, int from, int to, int bins, Visit&& visit)
    {
        const auto step = bins / period;
        const auto x = (from - origin) / period;
        auto position = (x - std::floor (x)) * bins;
        for (auto i = from; i < to; ++i, position += step)
        {
            if (position >= bins)
                position -= bins;
            auto k = (int) position;
            const auto frac = position - k;
            if (k >= bins)
                k -= bins;
            visit (i, k, k + 1 < bins ? k + 1 : 0, frac);
        }
    }

    // A fold from its phases' sums and weights: each phase's mean over the
    // band's mean, smoothed by a triangle of half-width reach + 1.
    std::vector<double> smoothedFold (const std::vector<double>& sum, const std::vector<double>& weight, double mean, int reach)
    {
        const auto bins = (int) sum.size();
        std::vector<double> raw ((size_t) bins, 1.0), fold ((size_t) bins, 1.0);
        for (int k = 0; k < bins; ++k)
            if (weight[(size_t) k] > 0)
                raw[(size_t) k] = sum[(size_t) k] / weight[(size_t) k] / mean;
        double total = 0;
        for (auto j = -reach; j <= reach; ++j)
            total += reach + 1 - std::abs (j);
        for (int k = 0; k < bins; ++k)
        {
            double smooth = 0;
            for (auto j = -reach; j <= reach; ++j)
                smooth += (reach + 1 - std::abs (j)) * raw[(size_t) (((k + j) % bins + bins) % bins)];
            fold[(size_t) k] = smooth / total;
        }
        return fold;
    }

    // The fold of `v` over a beat of `period` frames with a beat at frame
    // `origin`: `bins` phases, each the mean of the frames of [from, to) that
    // fall in it over the mean of them all, so that a band without a beat
    // folds to 1 everywhere; smoothed over `reach` phases either side, as an
    // onset spreads over a frame or two (a kick's low end over its sweep).
    template <typename Series>
    std::vector<double> foldOver (const Series& v, double period, double origin, int from, int to, int bins, int reach = 1)
    {
        std::vector<double> sum ((size_t) bins, 0.0), weight ((size_t) bins, 0.0), fold ((size_t) bins, 1.0);
        const auto mean = meanOver (v, from, to);
        if (!(mean > 0))
            return fold;
        forEachFramePhase (period, origin, from, to, bins,
                           [&] (int i, int k, int next, double frac)
                           {
                               const double value = v[(size_t) i];
                               sum[(size_t) k] += value * (1 - frac);
                               weight[(size_t) k] += 1 - frac;
                               sum[(size_t) next] += value * frac;
                               weight[(size_t) next] += frac;
                           });
        return smoothedFold (sum, weight, mean, reach);
    }

    // The folds of every band over a beat, each as foldOver gives it, in one
    // pass over the frames: where a frame falls in the beat is the same for
    // all, and so are the weights of the phases. `means` are the bands' means
    // over [from, to).
    std::array<std::vector<double>, bandCount> foldBands (const Bands& bands, const std::array<double, bandCount>& means, double period,
                                                          double origin, int from, int to, int bins)
    {
        std::array<std::vector<double>, bandCount> sums, folds;
        std::array<const PackedSeries*, bandCount> used{};
        for (int b = 0; b < bandCount; ++b)
        {
            if (bands.values[(size_t) b] == nullptr)
                continue;
            folds[(size_t) b].assign ((size_t) bins, 1.0);
            if (means[(size_t) b] > 0)
            {
                used[(size_t) b] = bands.values[(size_t) b];
                sums[(size_t) b].assign ((size_t) bins, 0.0);
            }
        }
        std::vector<double> weight ((size_t) bins, 0.0);
        std::array<std::array<float, runLength>, bandCount> runs;
        auto runStart = from, runEnd = from;
        forEachFramePhase (period, origin, from, to, bins,
                           [&] (int i, int k, int next, double frac)
                           {
                               if (i == runEnd)
                               {
                                   runStart = i;
                                   runEnd = std::min (to, i + runLength);
                                   for (size_t b = 0; b < bandCount; ++b)
                                       if (used[b] != nullptr)
                                           used[b]->unpack ((size_t) i, (size_t) (runEnd - i), runs[b].data());
                               }
                               weight[(size_t) k] += 1 - frac;
                               weight[(size_t) next] += frac;
                               for (size_t b = 0; b < bandCount; ++b)
                                   if (used[b] != nullptr)
                                   {
                                       const double value = runs[b][(size_t) (i - runStart)];
                                       sums[b][(size_t) k] += value * (1 - frac);
                                       sums[b][(size_t) next] += value * frac;
                                   }
                           });
        for (size_t b = 0; b < bandCount; ++b)
            if (used[b] != nullptr)
                folds[b] = smoothedFold (sums[b], weight, means[b], b == 0 ? 4 : 1);
        return folds;
    }

    // A fold's value at a phase in beats, between its bins.
    double foldAt (const std::vector<double>& fold, double phase)
    {
        const auto bins = (int) fold.size();
        const auto position = (phase - std::floor (phase)) * bins;
        const auto k = (int) position % bins;
        const auto frac = position - std::floor (position);
        return fold[(size_t) k] * (1 - frac) + fold[(size_t) ((k + 1) % bins)] * frac;
    }

    // Which of `bins` phases lie between the sixteenths of a beat at `phase`
    // (in beats): what beatFit measures a beat against, the same for every band.
    void betweenSixteenths (int bins, double phase, std::vector<char>& between)
    {
        between.resize ((size_t) bins);
        for (int k = 0; k < bins; ++k)
        {
            const auto quarters = 4.0 * ((double) k / bins - phase);
            between[(size_t) k] = std::abs (quarters - std::round (quarters)) > 0.25 ? 1 : 0;
        }
    }

    // How well a beat at `phase` (in beats) explains a band's fold, as a DJ
    // counts a beat: strong onsets on it, weaker ones on the eighth between,
    // weaker still on the sixteenth before it, each over what falls between
    // the sixteenths (where a wrong tempo or phase puts the music's onsets).
    // Only the sixteenth before the beat counts: figures lead into a beat by a
    // pickup, and a note on the beat rings on over the sixteenth after it. That
    // is what tells the beat from the "and" where both are as loud.
    double beatFit (const std::vector<double>& fold, double phase, const std::vector<char>& betweenBins)
    {
        const auto bins = (int) fold.size();
        double between = 0;
        int count = 0;
        for (int k = 0; k < bins; ++k)
            if (betweenBins[(size_t) k] != 0)
            {
                between += fold[(size_t) k];
                ++count;
            }
        between = count > 0 ? between / count : 1.0;
        const auto beat = foldAt (fold, phase), eighth = foldAt (fold, phase + 0.5);
        const auto pickup = foldAt (fold, phase + 0.75);
        return (beat - between) + 0.5 * (eighth - between) + 0.25 * (pickup - between);
    }

    // How much a band's fold says about the beat: its peak over its mean, less
    // one, so a nearly flat band (a bass in even eighths) decides nothing.
    double clarity (const std::vector<double>& fold)
    {
        return std::max (0.0, *std::max_element (fold.begin(), fold.end()) - 1.0);
    }

    // Where a fold peaks, as a phase in beats, when it has one clear pulse: well
    // above its mean and well above anything more than an eighth of a beat from
    // it (a bass on the off-beat or a sixteenth before the beat as strong as
    // the kick leaves the beat undecided).
    std::optional<double> clearPulse (const std::vector<double>& fold)
    {
        const auto bins = (int) fold.size();
        const auto peak = (int) (std::max_element (fold.begin(), fold.end()) - fold.begin());
        double other = 0;
        for (auto k = peak + bins / 8; k <= peak + bins - bins / 8; ++k)
            other = std::max (other, fold[(size_t) (k % bins)]);
        if (fold[(size_t) peak] >= 3.0 && fold[(size_t) peak] >= 1.25 * other)
            return (double) peak / bins;
        return std::nullopt;
    }

    double tempoPrior (double bpm)
    {
        const auto octave = std::log2 (bpm / 128.0);
        return std::exp (-0.5 * octave * octave);
    }

    // A band's mean value, over its mean, at each beat of a four-beat bar
    // (beat k of the bar is every beat b with b % 4 == k, b counted from `origin`).
    std::array<double, 4> barFold (const PackedSeries& v, double mean, double period, double origin, int from, int to);

    // How much more the beats of one pair (2 and 4 of some bar) carry than the
    // other two: a snare or clap's backbeat. 0 when no pair does.
    double backbeatOf (const std::array<double, 4>& g)
    {
        double best = 0;
        for (int d = 0; d < 4; ++d)
            best =
                std::max (best, 0.5 * (g[(size_t) ((d + 1) % 4)] + g[(size_t) ((d + 3) % 4)] - g[(size_t) d] - g[(size_t) ((d + 2) % 4)]));
        return best;
    }

    // Whether the music sounds louder over the sixteenth after a beat at
    // `phase` (in beats from frame `from`) than over the sixteenth after the
    // "and" opposite, as a share of how much that loudness varies over the
    // beat: from -1 (the "and" is where it is loudest, the beat where it is
    // quietest) to 1. A note on the beat rings on where the one between is
    // short, and a bass or chord lands on the beat louder than it plays
    // between, while their attacks may read the other way: the flux of a
    // note after a rest is larger than that of one after a pickup.
    double loudnessLead (const PackedSeries& loudness, double period, double phase, int from, int to)
    {
        // Value i is the mean of frames 2i and 2i + 1, so it sits at frame 2i + 0.5.
        const auto half = 0.5 * period;
        const auto first = (from + 1) / 2, last = std::min (to / 2, (int) loudness.size());
        if (last - first < 16)
            return 0; // a silent range folds flat, and leads neither way
        const auto bins = std::max (16, (int) std::lround (half));
        const auto fold = foldOver (loudness, half, 0.5 * (from - 0.5), first, last, bins, 0);
        // The mean over the sixteenth after a phase (in beats).
        const auto after = [&fold] (double at)
        {
            constexpr int points = 8;
            double sum = 0;
            for (int q = 0; q < points; ++q)
                sum += foldAt (fold, at + 0.25 * q / points);
            return sum / points;
        };
        constexpr int steps = 64;
        auto loudest = after (0.0), quietest = loudest;
        for (int k = 1; k < steps; ++k)
        {
            const auto a = after ((double) k / steps);
            loudest = std::max (loudest, a);
            quietest = std::min (quietest, a);
        }
        return loudest > quietest ? (after (phase) - after (phase + 0.5)) / (loudest - quietest) : 0.0;
    }

    // A straight grid over part of the track.
    struct Straight
    {
        double period = 0; // frames
        double origin = 0; // the frame of one of its beats
        double score = -std::numeric_limits<double>::infinity();
        Weights weights{};
        std::array<double, bandCount> onBeat{}, offBeat{};
        double backbeat = 0;
        std::array<std::array<double, 2>, 2> backbeats{}; // mid and high: at the beat, at the half beat
        double halfBeatMargin = 0;                        // how much better the phase fits than the half beat opposite, as a share
        bool kickLed = false;
    };

    // The best phase of a straight grid of `period` frames over [from, to) and
    // the grid's score. Where the low band has one clear pulse, that is the
    // kick and the beat is at it; elsewhere each band counts by how clear its
    // fold is. The score is how well the phase explains the folds, with the
    // backbeat the bands carry on 2 and 4 of its bars, weighted towards 128
    // BPM like the tempo search.
    Straight scoreStraight (const Bands& bands, double period, int from, int to, double fpm)
    {
        Straight s;
        s.period = period;
        s.origin = from;
        const auto bins = std::max (16, (int) std::lround (period));
        const auto means = bands.means (from, to);
        const auto folds = foldBands (bands, means, period, from, from, to, bins);
        double total = 0;
        for (int b = 0; b < bandCount; ++b)
            if (bands.values[(size_t) b] != nullptr)
            {
                s.weights[(size_t) b] = clarity (folds[(size_t) b]) * bandPriority[b];
                total += s.weights[(size_t) b];
            }
        if (!(total > 0))
        {
            s.score = 0;
            return s;
        }
        std::optional<double> kick;
        if (bands.values[0] != nullptr)
            kick = clearPulse (folds[0]);
        s.kickLed = kick.has_value();
        // Every phase on a step of half a bin; with a kick, those within a
        // sixteenth of a beat of it.
        const auto steps = 2 * bins;
        std::vector<char> between;
        for (int j = 0; j < steps; ++j)
        {
            const auto phase = (double) j / steps;
            if (kick)
            {
                const auto away = phase - *kick;
                if (std::abs (away - std::round (away)) > 1.0 / 16)
                    continue;
            }
            double fit = 0;
            betweenSixteenths (bins, phase, between);
            for (int b = 0; b < bandCount; ++b)
                if (s.weights[(size_t) b] > 0)
                    fit += s.weights[(size_t) b] * beatFit (folds[(size_t) b], phase, between);
            fit /= total;
            if (fit > s.score)
            {
                s.score = fit;
                s.origin = from + phase * period;
            }
        }
        auto phase = (s.origin - from) / period;
        {
            double opposite = 0;
            betweenSixteenths (bins, phase + 0.5, between);
            for (int b = 0; b < bandCount; ++b)
                if (s.weights[(size_t) b] > 0)
                    opposite += s.weights[(size_t) b] * beatFit (folds[(size_t) b], phase + 0.5, between);
            opposite /= total;
            s.halfBeatMargin = s.score > 0 ? (s.score - opposite) / s.score : 0.0;
            // Without a kick, the beat and the "and" can be near alike in their
            // onsets; the loudness has as much say in which is the beat: the
            // half beat opposite is taken where it leads by loudness more than
            // the phase leads by its onsets.
            if (!kick && bands.loudness != nullptr && s.score > 0 &&
                s.halfBeatMargin + loudnessLead (*bands.loudness, period, phase, from, to) < 0)
            {
                phase = phase + 0.5 - std::floor (phase + 0.5);
                s.origin = from + phase * period;
                s.score = opposite;
                s.halfBeatMargin = -s.halfBeatMargin / (1 - s.halfBeatMargin);
            }
        }
        double backbeatWeight = 0;
        for (int b = 0; b < bandCount; ++b)
        {
            if (bands.values[(size_t) b] == nullptr)
                continue;
            s.onBeat[(size_t) b] = foldAt (folds[(size_t) b], phase);
            s.offBeat[(size_t) b] = foldAt (folds[(size_t) b], phase + 0.5);
            if (b > 0 && s.weights[(size_t) b] > 0)
            {
                s.backbeat +=
                    s.weights[(size_t) b] * backbeatOf (barFold (*bands.values[(size_t) b], means[(size_t) b], period, s.origin, from, to));
                backbeatWeight += s.weights[(size_t) b];
            }
        }
        if (backbeatWeight > 0)
            s.backbeat /= backbeatWeight;
        for (int b = 1; b < bandCount; ++b)
            if (bands.values[(size_t) b] != nullptr)
            {
                s.backbeats[(size_t) b - 1][0] =
                    backbeatOf (barFold (*bands.values[(size_t) b], means[(size_t) b], period, s.origin, from, to));
                s.backbeats[(size_t) b - 1][1] =
                    backbeatOf (barFold (*bands.values[(size_t) b], means[(size_t) b], period, s.origin + 0.5 * period, from, to));
            }
        s.score *= tempoPrior (fpm / period);
        return s;
    }

    // Whether a straight grid is too slow by half: the music (its hats, where
    // there are any) divides its beat finer than sixteenths. The places a grid of twice its tempo adds to its
    // sixteenths (its thirty-seconds) carry onsets nearly as strong as its own
    // sixteenths do, and far stronger than the places on neither grid (drum and
    // bass read at half time: its sixteenth hats and the off-beat snares).
    bool dividesFinerThanSixteenths (const Bands& bands, const Straight& slow, int from, int to)
    {
        const auto bins = std::max (64, (int) std::lround (2 * slow.period));
        double onGrid = 0, added = 0, neither = 0, total = 0;
        int onCount = 0, addedCount = 0, neitherCount = 0;
        // The finest pulse is the hats' and cymbals': the high band where there is one.
        const auto highest = bands.values[2] != nullptr && slow.weights[2] > 0 ? 2 : -1;
        for (int b = 0; b < bandCount; ++b)
        {
            if (bands.values[(size_t) b] == nullptr || !(slow.weights[(size_t) b] > 0) || (highest >= 0 && b != highest))
                continue;
            const auto fold = foldOver (*bands.values[(size_t) b], slow.period, slow.origin, from, to, bins);
            const auto w = slow.weights[(size_t) b];
            total += w;
            for (int k = 0; k < bins; ++k)
            {
                const auto eighths = 8.0 * k / bins;                                   // in 32nds of the beat, / 4
                const auto distance = std::abs (eighths - std::round (eighths)) / 8.0; // beats from the nearest 32nd
                if (distance > 1.0 / 64)
                {
                    neither += w * fold[(size_t) k];
                    ++neitherCount;
                }
                else if (((int) std::lround (eighths)) % 2 == 0)
                {
                    onGrid += w * fold[(size_t) k];
                    ++onCount;
                }
                else
                {
                    added += w * fold[(size_t) k];
                    ++addedCount;
                }
            }
        }
        if (!(total > 0) || onCount == 0 || addedCount == 0 || neitherCount == 0)
            return false;
        const auto onDensity = onGrid / onCount, addedDensity = added / addedCount, neitherDensity = neither / neitherCount;
        return addedDensity > 0.4 * onDensity && addedDensity > 2.0 * neitherDensity;
    }

    // Of the straight grids of the candidate tempi (the comb's best first), the
    // one the music plays: the comb's best unless another explains the bands'
    // folds clearly better, and twice a tempo whose beat the music divides
    // finer than sixteenths. A fold over two beats is always at least as
    // clear as over one, so half the comb's tempo is never taken for its fit:
    // the comb's weighting already chose between the two.
    size_t chooseStraight (const Bands& bands, const std::vector<Straight>& grids, const std::vector<double>& tempi, int from, int to)
    {
        constexpr double clearlyBetterFit = 1.2;
        size_t chosen = 0;
        for (size_t i = 1; i < grids.size(); ++i)
            if (std::abs (2 * tempi[i] / tempi[0] - 1.0) >= 0.01 && grids[i].score > clearlyBetterFit * grids[chosen].score)
                chosen = i;
        for (size_t i = 0; i < grids.size(); ++i)
            if (std::abs (tempi[i] / (2 * tempi[chosen]) - 1.0) < 0.01 && dividesFinerThanSixteenths (bands, grids[chosen], from, to))
                return i;
        return chosen;
    }

    // The bands over their means, each weighted by how clear it is: the one
    // envelope the grid's phase, sections and tracking are looked for in.
    std::vector<float> combine (const Bands& bands, const Weights& weights)
    {
        std::vector<float> c ((size_t) bands.n, 0.0f);
        double total = 0;
        for (int b = 0; b < bandCount; ++b)
            if (bands.values[(size_t) b] != nullptr && weights[(size_t) b] > 0)
                total += weights[(size_t) b];
        for (int b = 0; b < bandCount; ++b)
        {
            if (bands.values[(size_t) b] == nullptr || !(weights[(size_t) b] > 0))
                continue;
            const auto& v = *bands.values[(size_t) b];
            const auto mean = bands.means (0, bands.n)[(size_t) b];
            if (!(mean > 0))
                continue;
            const auto scale = (float) (weights[(size_t) b] / total / mean);
            float run[runLength];
            for (int start = 0; start < bands.n; start += runLength)
            {
                const auto count = std::min (runLength, bands.n - start);
                v.unpack ((size_t) start, (size_t) count, run);
                for (int i = 0; i < count; ++i)
                    c[(size_t) (start + i)] += run[i] * scale;
            }
        }
        if (!(total > 0)) // no band has a beat: every band alike
            for (int b = 0; b < bandCount; ++b)
                if (bands.values[(size_t) b] != nullptr)
                {
                    const auto& v = *bands.values[(size_t) b];
                    const auto mean = bands.means (0, bands.n)[(size_t) b];
                    for (int i = 0; mean > 0 && i < bands.n; ++i)
                        c[(size_t) i] += (float) (v[(size_t) i] / mean);
                }
        return c;
    }

    double interpolated (const std::vector<float>& c, double x)
    {
        const auto i = floorInt (x);
        if (i < 0 || i + 1 >= (int) c.size())
            return 0.0;
        const auto frac = x - i;
        return c[(size_t) i] * (1 - frac) + c[(size_t) i + 1] * frac;
    }

    // The peak of `c` within two frames of x (12 ms): what a beat there meets.
    template <typename Series>
    double near (const Series& c, double x)
    {
        const auto i = (int) std::lround (x);
        double best = 0;
        for (auto j = std::max (0, i - 2); j <= std::min ((int) c.size() - 1, i + 2); ++j)
            best = std::max (best, (double) c[(size_t) j]);
        return best;
    }

    // `mean` is the band's over [from, to).
    std::array<double, 4> barFold (const PackedSeries& v, double mean, double period, double origin, int from, int to)
    {
        std::array<double, 4> g{};
        std::array<int, 4> counts{};
        if (!(mean > 0))
            return g;
        for (auto b = ceilInt ((from - origin) / period); origin + b * period < to; ++b)
        {
            const auto k = (size_t) (((b % 4) + 4) % 4);
            g[k] += near (v, origin + b * period) / mean;
            ++counts[k];
        }
        for (size_t k = 0; k < 4; ++k)
            g[k] /= std::max (1, counts[k]);
        return g;
    }

    // Where, within a beat, the `beats` beats from beat `first` of a straight
    // grid meet `c` best (summed over them all, noise moves that place far less
    // than any one beat), and how clearly: the best sum over the mean of all
    // offsets.
    std::pair<double, double> bestOffset (const std::vector<float>& c, double period, double origin, int first, int beats, double step)
    {
        const auto sumAt = [&] (double offset)
        {
            double sum = 0;
            for (auto b = first; b < first + beats; ++b)
                sum += interpolated (c, origin + b * period + offset);
            return sum;
        };
        // Every frame of the beat, then the finer step around the best of them.
        const auto coarse = std::max (step, 1.0);
        double best = -1, bestOffset = 0, total = 0;
        int count = 0;
        for (auto offset = -0.5 * period; offset < 0.5 * period; offset += coarse, ++count)
        {
            const auto sum = sumAt (offset);
            total += sum;
            if (sum > best)
            {
                best = sum;
                bestOffset = offset;
            }
        }
        if (coarse > step)
            for (auto offset = bestOffset - coarse + step; offset < bestOffset + coarse - 1e-9; offset += step)
                if (const auto sum = sumAt (offset); sum > best)
                {
                    best = sum;
                    bestOffset = offset;
                }
        const auto mean = count > 0 ? total / count : 0.0;
        return { bestOffset, mean > 0 ? best / mean : 0.0 };
    }

    // Beat indices (from `s.origin`) of a straight grid's first and last beats in [from, to).
    std::pair<int, int> beatsIn (const Straight& s, int from, int to)
    {
        return { ceilInt ((from - s.origin) / s.period), floorInt ((to - 1 - s.origin) / s.period) };
    }

    // The tempo and phase of a straight grid to a fraction of a frame: where
    // each 16-beat stretch meets `c` best, the line through the stretches led
    // by the grid's own phase (a stretch led by a figure, or by nothing, tells
    // nothing).
    Straight refine (const std::vector<float>& c, Straight s, int from, int to)
    {
        const auto [first, last] = beatsIn (s, from, to);
        std::vector<std::pair<double, double>> points; // (middle beat, offset in frames)
        for (auto b = first; b + 16 <= last + 1; b += 16)
        {
            const auto [offset, clear] = bestOffset (c, s.period, s.origin, b, 16, 0.25);
            if (clear > 1.5 && std::abs (offset) <= 0.15 * s.period)
                points.emplace_back (b + 7.5, offset);
        }
        if (points.size() < 3)
            return s;
        for (int pass = 0; pass < 3; ++pass)
        {
            const auto [slope, intercept] = fitLine (points);
            std::vector<std::pair<double, double>> kept;
            for (const auto& [beat, offset] : points)
                if (std::abs (offset - (slope * beat + intercept)) <= 0.04 * s.period)
                    kept.emplace_back (beat, offset);
            if (kept.size() < 3)
                break;
            if (kept.size() == points.size() || pass == 2)
            {
                if (std::abs (slope) <= 0.01 * s.period)
                {
                    s.origin += intercept;
                    s.period += slope;
                }
                return s;
            }
            points = kept;
        }
        return s;
    }

    // A candidate's straight grid scored at its own tempo to a fraction of a
    // frame: a tempo a few hundredths of a BPM off smears every fold over a
    // long track, and a relative whose tempo happens to be nearer would win.
    Straight scoreRefined (const Bands& bands, double period, int from, int to, double fpm)
    {
        const auto first = scoreStraight (bands, period, from, to, fpm);
        const auto refined = refine (combine (bands, first.weights), first, from, to);
        if (refined.period == first.period)
            return first;
        return scoreStraight (bands, refined.period, from, to, fpm);
    }

    // The share of a grid's beats over [from, to) that meet onsets: the mean
    // of `c` at the beats over its mean over the range.
    double capture (const std::vector<float>& c, const std::function<double (int)>& beatFrame, int firstBeat, int lastBeat, int from,
                    int to)
    {
        const auto mean = meanOver (c, from, to);
        double sum = 0;
        int count = 0;
        for (auto b = firstBeat; b <= lastBeat; ++b)
        {
            const auto x = beatFrame (b);
            if (x < from || x >= to)
                continue;
            sum += near (c, x);
            ++count;
        }
        return count > 0 && mean > 0 ? sum / count / mean : 0.0;
    }

    double captureStraight (const std::vector<float>& c, const Straight& s, int from, int to)
    {
        const auto [first, last] = beatsIn (s, from, to);
        return capture (
            c, [&s] (int b) { return s.origin + b * s.period; }, first, last, from, to);
    }

    // The beats (0..3 after beat `first`) as likely as any to be the first of a
    // bar, earliest first: the kick (a clear low band) on the one, a backbeat
    // on 2 and 4 in the other bands. A backbeat alone can't tell the first beat
    // of a bar from the third, so it gives two.
    std::vector<int> barPhases (const Bands& bands, const Weights& weights, const std::function<double (int)>& beatFrame, int first,
                                int last)
    {
        std::array<std::array<double, 4>, bandCount> onBeat{};
        double total = 0;
        for (int b = 0; b < bandCount; ++b)
        {
            if (bands.values[(size_t) b] == nullptr || !(weights[(size_t) b] > 0))
                continue;
            const auto& v = *bands.values[(size_t) b];
            const auto mean = bands.means (0, bands.n)[(size_t) b];
            if (!(mean > 0))
                continue;
            std::array<int, 4> counts{};
            for (auto i = first; i <= last; ++i)
            {
                const auto x = beatFrame (i);
                if (x < -3 || x >= bands.n)
                    continue;
                onBeat[(size_t) b][(size_t) ((i - first) % 4)] += near (v, x) / mean;
                ++counts[(size_t) ((i - first) % 4)];
            }
            for (int k = 0; k < 4; ++k)
                onBeat[(size_t) b][(size_t) k] /= std::max (1, counts[(size_t) k]);
            total += weights[(size_t) b];
        }
        if (!(total > 0))
            return { 0 };
        // A clear kick on one beat of the bar is the one.
        if (weights[0] > 0)
        {
            const auto& g = onBeat[0];
            const auto top = (int) (std::max_element (g.begin(), g.end()) - g.begin());
            double second = 0;
            for (int k = 0; k < 4; ++k)
                if (k != top)
                    second = std::max (second, g[(size_t) k]);
            if (g[(size_t) top] > 1.3 * second)
                return { top };
        }
        // Otherwise the backbeat: 2 and 4 carrying more than 1 and 3, the earlier
        // of the two bars that gives unless the low band says otherwise.
        const auto score = [&] (int d)
        {
            double s = 0;
            for (int b = 0; b < bandCount; ++b)
            {
                const auto& g = onBeat[(size_t) b];
                if (b == 0)
                    s += weights[0] * (g[(size_t) d] - 0.25 * (g[0] + g[1] + g[2] + g[3]));
                else
                    s += weights[(size_t) b] * 0.5 *
                         (g[(size_t) ((d + 1) % 4)] + g[(size_t) ((d + 3) % 4)] - g[(size_t) d] - g[(size_t) ((d + 2) % 4)]);
            }
            return s / total;
        };
        double scale = 0;
        for (int b = 0; b < bandCount; ++b)
            scale += weights[(size_t) b] * 0.25 *
                     (onBeat[(size_t) b][0] + onBeat[(size_t) b][1] + onBeat[(size_t) b][2] + onBeat[(size_t) b][3]);
        scale /= total;
        // The beats that are as much like the one as the best (within a
        // quarter of the bands' level).
        double top = -std::numeric_limits<double>::infinity();
        for (int d = 0; d < 4; ++d)
            top = std::max (top, score (d));
        std::vector<int> likely;
        for (int d = 0; d < 4; ++d)
            if (score (d) >= top - 0.25 * scale)
                likely.push_back (d);
        return likely;
    }

    // The earliest of them.
    int barPhase (const Bands& bands, const Weights& weights, const std::function<double (int)>& beatFrame, int first, int last)
    {
        return barPhases (bands, weights, beatFrame, first, last).front();
    }

    // A straight part of the track.
    struct Section
    {
        int from = 0, to = 0; // frames
        Straight grid;
        std::string why;
    };

    // The tempi of the envelope over [from, to) worth scoring, from its own comb.
    std::vector<double> rangeTempi (const Bands& bands, int from, int to, double fpm, const StopCheck& shouldStop)
    {
        // A minute from its middle is plenty for one section's tempo.
        const auto most = (int) (fpm / 60.0 * 60.0);
        if (to - from > most)
        {
            from += (to - from - most) / 2;
            to = from + most;
        }
        const std::vector<float> part (bands.envelope->begin() + from, bands.envelope->begin() + to);
        const auto low = bands.values[0] != nullptr ? bands.values[0]->values ((size_t) from, (size_t) to) : std::vector<float>{};
        const TempoComb comb (part, low.empty() ? nullptr : &low, fpm, 4, shouldStop);
        if (!comb.valid())
            return {};
        auto tempi = tempoCandidates (comb);
        // Four beats tell a tempo only to a few tenths of a BPM, which over a
        // section of minutes drifts the grid off its beats: each candidate to
        // 0.01 BPM on sixteen, from the few lags near its multiples alone.
        const SparseComb fine (part, low, fpm);
        for (auto& bpm : tempi)
            bpm = fine.best (bpm, 0.3);
        return tempi;
    }

    // The best straight grid over [from, to) among these tempi.
    Straight bestStraight (const Bands& bands, const std::vector<float>& c, const std::vector<double>& tempi, int from, int to, double fpm)
    {
        if (tempi.empty())
            return {};
        std::vector<Straight> grids;
        for (const auto bpm : tempi)
            grids.push_back (scoreRefined (bands, fpm / bpm, from, to, fpm));
        const auto best = grids[chooseStraight (bands, grids, tempi, from, to)];
        return refine (c, best, from, to);
    }

    // Per bar of a straight grid over [from, to): whether it misses the
    // onsets (its two bars from there meet them best elsewhere in the beat,
    // or nowhere clearly), or is too quiet to say.
    struct BarFit
    {
        int from = 0; // frame
        bool quiet = false, miss = false;
    };

    std::vector<BarFit> barFits (const std::vector<float>& c, const Straight& s, int from, int to, double fps)
    {
        const auto [first, last] = beatsIn (s, from, to);
        std::vector<BarFit> bars;
        std::vector<double> energies;
        const auto tolerance = std::max (0.035 * fps, 0.08 * s.period);
        for (auto b = first; b + 4 <= last + 1; b += 4)
        {
            BarFit bar;
            bar.from = (int) std::ceil (s.origin + b * s.period);
            const auto beats = std::min (8, last + 1 - b);
            const auto [offset, clear] = bestOffset (c, s.period, s.origin, b, beats, 0.5);
            bar.miss = clear < 1.5 || std::abs (offset) > tolerance;
            const auto end = std::min (to, (int) (s.origin + (b + beats) * s.period));
            energies.push_back (meanOver (c, std::max (from, bar.from), std::max (std::max (from, bar.from), end)));
            bars.push_back (bar);
        }
        auto sorted = energies;
        const auto typical = median (sorted);
        for (size_t i = 0; i < bars.size(); ++i)
            bars[i].quiet = energies[i] < 0.3 * typical;
        return bars;
    }

    // The first run of at least 8 bars that miss (quiet bars neither break nor
    // lengthen a run): its first bar and the bar after its last; nothing when
    // the grid holds.
    std::optional<std::pair<int, int>> missedRun (const std::vector<BarFit>& bars)
    {
        int run = 0, start = -1, lastMiss = -1;
        for (int i = 0; i < (int) bars.size(); ++i)
        {
            if (bars[(size_t) i].quiet)
                continue;
            if (bars[(size_t) i].miss)
            {
                if (run == 0)
                    start = i;
                ++run;
                lastMiss = i;
                continue;
            }
            // One bar that happens to fit does not end a run; two in a row do.
            if (i + 1 < (int) bars.size() && bars[(size_t) i + 1].miss && !bars[(size_t) i + 1].quiet && run > 0)
                continue;
            if (run >= 8)
                return std::make_pair (start, lastMiss + 1);
            run = 0;
        }
        if (run >= 8)
            return std::make_pair (start, lastMiss + 1);
        return std::nullopt;
    }

    constexpr double clearlyBetter = 1.15;

    // Splits [from, to) where its straight grid misses the onsets over at
    // least 8 bars and grids fitted on either side of the change (at its first
    // or after its last missed bar) fit them clearly better, at another tempo;
    // then the same on each side.
    void splitSections (const Bands& bands, const std::vector<float>& c, const Straight& grid, int from, int to, double fps,
                        std::vector<Section>& out, int depth, const StopCheck& shouldStop, bool& missed)
    {
        const auto fpm = 60.0 * fps;
        const auto bars = barFits (c, grid, from, to, fps);
        const auto run = missedRun (bars);
        if (!run || depth > 6 || stopped (shouldStop))
        {
            out.push_back ({ from, to, grid, run ? "misses, no better split" : "holds" });
            return;
        }
        missed = true;
        const auto minimum = (int) (8 * 4 * grid.period);
        struct Split
        {
            int at = 0;
            Straight left, right;
            double gain = 0;
        };
        std::optional<Split> best;
        const auto whole = captureStraight (c, grid, from, to);
        for (const auto barIndex : { run->first, run->second })
        {
            if (barIndex <= 0 || barIndex >= (int) bars.size())
                continue;
            const auto at = bars[(size_t) barIndex].from;
            if (at - from < minimum || to - at < minimum)
                continue;
            const auto left = bestStraight (bands, c, rangeTempi (bands, from, at, fpm, shouldStop), from, at, fpm);
            const auto right = bestStraight (bands, c, rangeTempi (bands, at, to, fpm, shouldStop), at, to, fpm);
            if (!(left.period > 0) || !(right.period > 0) || std::abs (left.period / right.period - 1.0) < 0.01)
                continue;
            const auto split =
                (captureStraight (c, left, from, at) * (at - from) + captureStraight (c, right, at, to) * (to - at)) / (to - from);
            const auto gain = whole > 0 ? split / whole : 0.0;
            if (gain >= clearlyBetter && (!best || gain > best->gain))
                best = Split{ at, left, right, gain };
        }
        if (!best)
        {
            out.push_back ({ from, to, grid, "misses, no better split" });
            return;
        }
        // The change is where the two grids meet the onsets best: each beat of
        // the new grid within 16 bars of the split tried as its first, and the
        // two grids fitted again on their sides, twice over.
        for (int pass = 0; pass < 2; ++pass)
        {
            const auto reach = (int) (16 * 4 * best->right.period);
            auto bestAt = best->at;
            auto bestFit = -1.0;
            for (auto k = ceilInt ((best->at - reach - best->right.origin) / best->right.period);; ++k)
            {
                const auto at = (int) std::lround (best->right.origin + k * best->right.period);
                if (at > best->at + reach)
                    break;
                if (at - from < minimum || to - at < minimum)
                    continue;
                const auto fit =
                    captureStraight (c, best->left, from, at) * (at - from) + captureStraight (c, best->right, at, to) * (to - at);
                if (fit > bestFit)
                {
                    bestFit = fit;
                    bestAt = at;
                }
            }
            if (bestAt == best->at)
                break;
            best->at = bestAt;
            // At the tempi already found: only the phases and the tempi's last
            // hundredths move with the split.
            const auto left = bestStraight (bands, c, { fpm / best->left.period }, from, best->at, fpm);
            const auto right = bestStraight (bands, c, { fpm / best->right.period }, best->at, to, fpm);
            if (left.period > 0)
                best->left = left;
            if (right.period > 0)
                best->right = right;
        }
        splitSections (bands, c, best->left, from, best->at, fps, out, depth + 1, shouldStop, missed);
        splitSections (bands, c, best->right, best->at, to, fps, out, depth + 1, shouldStop, missed);
    }

    // The frame where the music of [from, to) starts: in the first beat-long
    // stretch (`period` frames) whose strongest onset reaches three quarters
    // of the range's typical beat's strongest, its first onset of half that.
    // A break's noise and stray sounds never hit as hard as the music's beats.
    int musicStart (const std::vector<float>& c, int from, int to, double period)
    {
        const auto length = std::max (1, (int) std::lround (period));
        std::vector<double> peaks;
        for (auto at = from; at + length <= to; at += length)
            peaks.push_back (*std::max_element (c.begin() + at, c.begin() + at + length));
        if (peaks.empty())
            return from;
        const auto typical = median (peaks);
        for (size_t k = 0; k < peaks.size(); ++k)
        {
            if (peaks[k] < 0.75 * typical)
                continue;
            const auto at = from + (int) k * length;
            for (auto i = at; i < at + length; ++i)
                if (c[(size_t) i] >= 0.5 * peaks[k])
                    return i;
        }
        return from;
    }
} // namespace

std::optional<BeatGrid> detectGrid (const std::vector<float>& envelope, const OnsetBands& onsetBands, double sampleRate,
                                    const StopCheck& shouldStop, GridReport* report)
{
    const auto n = (int) envelope.size();
    if (n <= 64 || !(sampleRate > 0))
        return std::nullopt;
    const auto fps = framesPerSecond (sampleRate);
    const auto fpm = 60.0 * fps;
    const Bands bands (envelope, onsetBands);

    // Candidate tempi from the comb over the whole track, each scored as a
    // straight grid at every phase.
    const auto tempi = [&]
    {
        // The low band as floats only while the comb reads it.
        const auto low = bands.values[0] != nullptr ? bands.values[0]->values() : std::vector<float>{};
        const TempoComb comb (envelope, low.empty() ? nullptr : &low, fpm, 16, shouldStop);
        return comb.valid() ? tempoCandidates (comb) : std::vector<double>{};
    }();
    if (tempi.empty() || stopped (shouldStop))
        return std::nullopt;
    std::vector<Straight> grids;
    for (const auto bpm : tempi)
        grids.push_back (scoreRefined (bands, fpm / bpm, 0, n, fpm));
    const auto chosenIndex = chooseStraight (bands, grids, tempi, 0, n);
    auto chosen = grids[chosenIndex];
    if (report != nullptr)
    {
        for (size_t i = 0; i < grids.size(); ++i)
        {
            const auto& s = grids[i];
            GridReport::Candidate candidate;
            candidate.bpm = tempi[i];
            candidate.firstBeat = frameTime (s.origin, sampleRate);
            candidate.score = s.score;
            std::copy (s.weights.begin(), s.weights.end(), std::begin (candidate.bandWeights));
            std::copy (s.onBeat.begin(), s.onBeat.end(), std::begin (candidate.onBeat));
            std::copy (s.offBeat.begin(), s.offBeat.end(), std::begin (candidate.offBeat));
            candidate.backbeat = s.backbeat;
            candidate.kickLed = s.kickLed;
            candidate.halfBeatMargin = s.halfBeatMargin;
            candidate.backbeats[0] = s.backbeats[0][0];
            candidate.backbeats[1] = s.backbeats[0][1];
            candidate.backbeats[2] = s.backbeats[1][0];
            candidate.backbeats[3] = s.backbeats[1][1];
            report->candidates.push_back (candidate);
        }
        report->chosen = (int) chosenIndex;
    }
    const auto c = combine (bands, chosen.weights);
    chosen = refine (c, chosen, 0, n);
    if (stopped (shouldStop))
        return std::nullopt;

    // Sections where the tempo changes.
    std::vector<Section> sections;
    bool missed = false;
    splitSections (bands, c, chosen, 0, n, fps, sections, 0, shouldStop, missed);
    // Neighbours fitted to one tempo are one section (a split on the way to
    // the real change can leave them).
    for (size_t i = 1; i < sections.size();)
    {
        auto& previous = sections[i - 1];
        const auto& next = sections[i];
        if (std::abs (previous.grid.period / next.grid.period - 1.0) < 0.005)
        {
            previous.grid = refine (c, previous.grid, previous.from, next.to);
            previous.to = next.to;
            sections.erase (sections.begin() + (std::ptrdiff_t) i);
        }
        else
            ++i;
    }
    if (stopped (shouldStop))
        return std::nullopt;

    const auto toBpm = [fpm] (double period) { return std::round (fpm / period * 100.0) / 100.0; };

    // A straight grid of one section: its tempo to 0.01 BPM, its phase kept in
    // the middle of the section so the rounding's error splits between its ends.
    const auto rounded = [&] (const Section& s)
    {
        auto g = s.grid;
        const auto period = fpm / toBpm (g.period);
        const auto middle = std::round (((s.from + s.to) * 0.5 - g.origin) / g.period);
        g.origin += middle * (g.period - period);
        g.period = period;
        return g;
    };

    const auto barOf = [&] (const Straight& g, int from, int to)
    {
        // A beat on the very first sound of the track is placed a few frames
        // before frame 0.
        const auto [first, last] = beatsIn (g, from == 0 ? -3 : from, to);
        return std::make_pair (first, barPhase (
                                          bands, g.weights[0] + g.weights[1] + g.weights[2] > 0 ? g.weights : chosen.weights,
                                          [&g] (int b) { return g.origin + b * g.period; }, first, last));
    };

    // A straight grid, beat 0 on its earliest downbeat, its bars found over [from, to).
    const auto straightGrid = [&] (const Straight& g, int from, int to)
    {
        const auto [first, d] = barOf (g, from, to);
        BeatGrid grid;
        grid.bpm = toBpm (g.period);
        auto downbeat = g.origin + (first + d) * g.period;
        while (downbeat - 4 * g.period >= -3)
            downbeat -= 4 * g.period;
        while (downbeat < -3)
            downbeat += 4 * g.period;
        grid.firstBeat = std::max (0.0, frameTime (downbeat, sampleRate));
        return grid;
    };

    const auto straightAlone = rounded ({ 0, n, chosen, {} });
    auto result = straightGrid (straightAlone, 0, n);
    if (report != nullptr)
        report->why = missed ? "straight (a change did not fit clearly better)" : "straight (holds the whole track)";
    if (!missed)
    {
        if (report != nullptr)
        {
            const auto [first, d] = barOf (straightAlone, 0, n);
            report->sections.push_back ({ 0, result.bpm, result.firstBeat, d, "holds the whole track" });
        }
        return result;
    }

    const auto gridCapture = [&] (const BeatGrid& g)
    {
        const auto firstBeat = (int) std::floor (g.beatAt (frameTime (0, sampleRate)));
        const auto lastBeat = (int) std::ceil (g.beatAt (frameTime (n, sampleRate)));
        return capture (
            c, [&] (int b) { return frameAt (g.timeAt (b), sampleRate); }, firstBeat, lastBeat, 0, n);
    };

    std::optional<BeatGrid> changed;
    std::string changedWhy;
    // Sections, each straight, joined at the first downbeat of each new one.
    if (sections.size() > 1)
    {
        BeatGrid g;
        auto longest = 0;
        std::vector<Straight> grids;
        for (const auto& s : sections)
            grids.push_back (rounded (s));
        for (size_t i = 0; i < sections.size(); ++i)
            if (sections[i].to - sections[i].from > sections[(size_t) longest].to - sections[(size_t) longest].from)
                longest = (int) i;
        g.bpm = toBpm (grids[(size_t) longest].period);

        // Section 0: beat 0 on its earliest downbeat.
        const auto first = straightGrid (grids[0], sections[0].from, sections[0].to);
        g.firstBeat = first.firstBeat;
        const auto firstFrame = frameAt (first.firstBeat, sampleRate);
        double lastIndex = 0, lastFrame = firstFrame; // the latest beat placed, by index and frame
        double period = grids[0].period;
        {
            // Section 0's last beat before its end.
            const auto k = std::floor ((sections[0].to - 1 - firstFrame) / period);
            lastIndex = k;
            lastFrame = firstFrame + k * period;
        }
        bool valid = true;
        for (size_t i = 1; i < sections.size() && valid; ++i)
        {
            const auto& s = sections[i];
            const auto& sg = grids[i];
            const auto start = musicStart (c, s.from, s.to, sg.period);
            // The music of a section that starts within two beats of the change
            // has no break before it: its first downbeat may be the change itself.
            const auto straightOn = start - s.from < 2 * sg.period;
            const auto earliest = (straightOn ? std::min (start, s.from) : start) - 0.25 * sg.period;
            const auto [beat, firstLikely] = barOf (sg, start, s.to);
            // After a break the music comes back on the one: the earliest beat as
            // likely as any to be it. Straight on, the bars go on across the
            // change: of those beats, the downbeat whose whole beats from the
            // previous section's last beat put it on a bar line with the beats
            // between nearest the two tempi.
            struct Join
            {
                double downbeat = 0, lastIndex = 0, lastFrame = 0, cost = std::numeric_limits<double>::infinity();
                int beats = 0, d = 0;
            };
            std::optional<Join> join;
            const auto between = 0.5 * (period + sg.period);
            const auto likely = straightOn
                                    ? barPhases (
                                          bands, sg.weights[0] + sg.weights[1] + sg.weights[2] > 0 ? sg.weights : chosen.weights,
                                          [&sg] (int b) { return sg.origin + b * sg.period; }, beat, beatsIn (sg, start, s.to).second)
                                    : std::vector<int>{ firstLikely };
            for (const auto candidate : likely)
                for (const auto onBarLine : { true, false })
                {
                    Join j;
                    j.d = candidate;
                    j.lastIndex = lastIndex;
                    j.lastFrame = lastFrame;
                    // Its first downbeat at or after where its music starts.
                    j.downbeat = sg.origin + (beat + candidate) * sg.period;
                    while (j.downbeat - 4 * sg.period >= earliest)
                        j.downbeat -= 4 * sg.period;
                    while (j.downbeat < earliest)
                        j.downbeat += 4 * sg.period;
                    while (j.downbeat - j.lastFrame < 0.5 * period && j.lastIndex > 0)
                    {
                        j.lastIndex -= 1;
                        j.lastFrame -= period;
                    }
                    const auto gap = j.downbeat - j.lastFrame;
                    // Where no count puts it on a bar line within the bounds, the
                    // count nearest the two tempi: the beats stay on the music, the
                    // bar lines of the new section do not.
                    for (int m = 1; m <= (int) std::ceil (gap / (0.5 * period)) + 4; ++m)
                    {
                        if (onBarLine && std::fmod (j.lastIndex + m, 4.0) != 0.0)
                            continue;
                        const auto length = gap / m;
                        if (onBarLine ? !(length > 0.6 * period && length < 1.6 * period)
                                      : !(length > 0.5 * period && length < 2.0 * period))
                            continue;
                        if (const auto cost = std::abs (std::log (length / between)); cost < j.cost)
                        {
                            j.cost = cost;
                            j.beats = m;
                        }
                    }
                    if (j.beats > 0 && (!join || j.cost < join->cost))
                        join = j;
                    if (join)
                        break;
                }
            const auto beats = join ? join->beats : 0;
            const auto downbeat = join ? join->downbeat : 0.0;
            const auto d = join ? join->d : firstLikely;
            if (join)
            {
                lastIndex = join->lastIndex;
                lastFrame = join->lastFrame;
            }
            if (beats == 0)
            {
                valid = false;
                break;
            }
            if (lastIndex > 0)
                g.anchors.emplace_back (lastIndex, frameTime (lastFrame, sampleRate));
            const auto index = lastIndex + beats;
            g.anchors.emplace_back (index, frameTime (downbeat, sampleRate));
            // This section's last beat before its end.
            const auto k = std::floor ((s.to - 1 - downbeat) / sg.period);
            lastIndex = index + k;
            lastFrame = downbeat + k * sg.period;
            period = sg.period;
            if (report != nullptr)
                report->sections.push_back (
                    { frameTime (s.from, sampleRate), toBpm (sg.period), frameTime (downbeat, sampleRate), d, s.why });
        }
        if (valid && !g.anchors.empty() && lastIndex > g.anchors.back().first)
        {
            g.anchors.emplace_back (lastIndex, frameTime (lastFrame, sampleRate));
            // Every step between half and double the grid's tempo.
            BeatGrid::Anchor from{ 0.0, g.firstBeat };
            for (const auto& anchor : g.anchors)
            {
                const auto local = (anchor.second - from.second) / (anchor.first - from.first);
                valid = valid && anchor.first > from.first && local > 0.5 * 60 / g.bpm && local < 2.0 * 60 / g.bpm;
                from = anchor;
            }
            if (valid)
            {
                changed = g;
                changedWhy = "sections";
                if (report != nullptr)
                    report->sections.insert (report->sections.begin(), { 0, toBpm (grids[0].period), g.firstBeat, 0, sections[0].why });
            }
        }
    }

    // A tempo that moves all along: the beats followed through `c`.
    {
        // From the phase the first 16 bars score best at (the whole track's
        // phase drifts off the beat where the tempo moves), and from the half
        // beat opposite: the path whose beats meet the onsets better.
        const auto opening = std::min (n, (int) (16 * 4 * straightAlone.period));
        auto local = straightAlone;
        if (opening < n)
        {
            local = scoreStraight (bands, straightAlone.period, 0, opening, fpm);
            local.period = straightAlone.period;
        }
        std::optional<BeatGrid> followed;
        double followedCapture = 0;
        for (const auto half : { 0.0, 0.5 })
        {
            BeatGrid start{ toBpm (local.period), frameTime (local.origin + half * local.period, sampleRate), {} };
            start.firstBeat -= std::floor ((start.firstBeat - frameTime (0, sampleRate)) / (60.0 / start.bpm)) * (60.0 / start.bpm);
            const auto beats = trackBeats (c, sampleRate, start, shouldStop);
            if (stopped (shouldStop))
                return std::nullopt;
            auto anchors = detectGridAnchors (beats, sampleRate, start);
            if (anchors.empty())
                continue;
            BeatGrid g{ start.bpm, trackedFirstBeat (beats, sampleRate, start), std::move (anchors) };
            if (const auto fit = gridCapture (g); !followed || fit > followedCapture)
            {
                followed = g;
                followedCapture = fit;
            }
        }
        if (followed)
        {
            auto g = *followed;
            // Beat 0 on a downbeat.
            const auto last = (int) std::floor (g.beatAt (frameTime (n - 1, sampleRate)));
            const auto d = barPhase (
                bands, chosen.weights, [&] (int b) { return frameAt (g.timeAt (b), sampleRate); }, 0, last);
            if (d > 0 && g.anchors.front().first > d)
            {
                g.firstBeat = g.timeAt (d);
                for (auto& anchor : g.anchors)
                    anchor.first -= d;
            }
            if (!changed || gridCapture (g) > clearlyBetter * gridCapture (*changed))
            {
                changed = g;
                changedWhy = "followed";
            }
        }
    }

    if (changed)
    {
        const auto changedCapture = gridCapture (*changed), straightScore = gridCapture (result);
        if (changedCapture > clearlyBetter * straightScore)
        {
            if (report != nullptr)
                report->why = changedWhy + " (fits the onsets " + std::to_string (changedCapture / straightScore) + " x the straight grid)";
            return changed;
        }
        if (report != nullptr)
            report->why = "straight (" + changedWhy + " fit only " + std::to_string (changedCapture / straightScore) + " x as well)";
    }
    if (report != nullptr)
    {
        report->sections.clear();
        const auto [first, d] = barOf (straightAlone, 0, n);
        report->sections.push_back ({ 0, result.bpm, result.firstBeat, d, "straight" });
    }
    return result;
}
} // namespace tunelark
