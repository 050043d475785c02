#include "library/TempoDetection.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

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

    int floorInt (double x)
    {
        return (int) std::floor (x);
    }
    int ceilInt (double x)
    {
        return (int) std::ceil (x);
    }
} // namespace

std::optional<BeatGrid> estimateTempo (const std::vector<float>& e, double sampleRate, const StopCheck& shouldStop)
{
    const auto n = (int) e.size();
    if (n <= 64 || !(sampleRate > 0))
        return std::nullopt;

    const auto fps = framesPerSecond (sampleRate);
    const auto fpm = 60.0 * fps;
    const auto lags = std::max (0, std::min ((int) (fpm / 78.0 * 17.0) + 2, n - 1));

    // Eight lags at a time: each lag's products are still added one by one in
    // frame order, so every value is that of its own plain loop, but the
    // eight sums run side by side in vector lanes.
    std::vector<float> a ((size_t) lags + 1);
    constexpr int lanes = 8;
    const auto* x = e.data();
    for (int k0 = 0; k0 <= lags; k0 += lanes)
    {
        if ((k0 & 63) == 0 && stopped (shouldStop))
            return std::nullopt;
        const auto group = std::min (lanes, lags + 1 - k0);
        float sums[lanes] = {};
        // Frames every lag of the group reaches.
        const auto common = std::max (0, n - (k0 + lanes - 1));
        const auto* y = e.data() + k0;
        if (group == lanes)
            for (int i = 0; i < common; ++i)
            {
                const auto xi = x[i];
                for (int l = 0; l < lanes; ++l)
                    sums[l] += xi * y[i + l];
            }
        for (int l = 0; l < group; ++l)
        {
            const auto k = k0 + l;
            auto sum = group == lanes ? sums[l] : 0.0f;
            for (int i = group == lanes ? common : 0, count = n - k; i < count; ++i)
                sum += x[i] * x[i + k];
            a[(size_t) k] = n - k < 2 ? sum : sum / (float) (n - k);
        }
    }

    // The mean autocorrelation at the first 16 multiples of a tempo's period.
    const auto comb = [&] (double bpm)
    {
        const auto period = fpm / bpm;
        double sum = 0;
        int count = 0;
        for (int h = 1; h <= 16; ++h)
        {
            const auto x = h * period;
            const auto j = (int) x;
            if (j >= lags)
                break;
            const auto frac = x - j;
            sum += a[(size_t) j] * (1 - frac) + a[(size_t) j + 1] * frac;
            ++count;
        }
        return count > 0 ? sum / count : 0.0;
    };

    // A steady beat gives comb peaks only a few hundredths of a BPM wide, so
    // each half-BPM candidate stands for the best comb within a quarter BPM
    // of it; sampled at the candidate alone, a tempo between two of them
    // scored nothing and a multiple of it won.
    const auto combNear = [&] (double bpm)
    {
        auto best = comb (bpm);
        for (int step = 1; step <= 25; ++step)
            best = std::max ({ best, comb (bpm - 0.01 * step), comb (bpm + 0.01 * step) });
        return best;
    };

    auto best = 0.0;
    auto bestScore = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < 205; ++i)
    {
        const auto bpm = 78.0 + 0.5 * i;
        const auto octave = std::log2 (bpm / 128.0);
        const auto score = std::exp (-0.5 * octave * octave) * combNear (bpm);
        if (score > bestScore)
        {
            bestScore = score;
            best = bpm;
        }
    }

    const auto coarse = best;
    bestScore = -std::numeric_limits<double>::infinity();
    for (auto bpm = coarse - 1.0; bpm <= coarse + 1.0 + 1e-9; bpm += 0.01)
    {
        const auto score = comb (bpm);
        if (score > bestScore)
        {
            bestScore = score;
            best = bpm;
        }
    }

    BeatGrid grid;
    grid.bpm = std::round (best * 100.0) / 100.0;

    const auto period = fpm / grid.bpm;
    auto bestPhase = 0;
    auto bestSum = -std::numeric_limits<float>::infinity();
    for (int phase = 0, phases = ceilInt (period); phase < phases; ++phase)
    {
        float sum = 0;
        for (int m = 0;; ++m)
        {
            const auto index = (int) (phase + m * period);
            if (index >= n)
                break;
            sum += e[(size_t) index];
        }
        if (sum > bestSum)
        {
            bestSum = sum;
            bestPhase = phase;
        }
    }
    grid.firstBeat = frameTime (bestPhase, sampleRate);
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
        if (peak && peak->second >= 0 && e[(size_t) peak->first] >= threshold)
        {
            beats.push_back ({ peak->second, true });
            history.emplace_back (b, peak->second);
            if (history.size() > 8)
                history.pop_front();
            misses = 0;
        }
        else
        {
            beats.push_back ({ predicted, false });
            ++misses;
        }

        if (history.size() >= 4)
            period = clampPeriod (fitLine (history).first);

        if (misses < 6)
            continue;
        misses = 0;

        // Relock: a run of misses may be a tempo change. The envelope's
        // autocorrelation over the next eight seconds gives the new period, and
        // the peak one period on restarts the tracking there.
        const auto s = (int) beats.back().position;
        if (s < 0 || s + window4 >= n)
            continue;
        const auto end = std::min (s + window8, n);
        if (std::count_if (e.begin() + s, e.begin() + end, [threshold] (float v) { return v >= threshold; }) <= 7)
            continue;

        const auto span = std::min (n - s, window8);
        int bestLag = 0;
        double bestScore = -1;
        for (auto lag = floorInt (0.65 * period); lag <= ceilInt (1.5 * period); ++lag)
        {
            if (lag <= 0 || lag >= span)
                continue;
            double sum = 0;
            for (int i = 0; i < span - lag; ++i)
                sum += (double) e[(size_t) (s + i)] * e[(size_t) (s + lag + i)];
            const auto score = sum / (span - lag);
            if (score > bestScore)
            {
                bestScore = score;
                bestLag = lag;
            }
        }
        if (bestLag == 0 || std::abs (bestLag / period - 1.0) < 0.08)
            continue;

        const auto relocked =
            findPeak (e, std::max (1, ceilInt (s + bestLag - 0.5 * bestLag)), std::min (n - 2, floorInt (s + bestLag + 0.5 * bestLag)));
        if (!relocked || relocked->second < 0 || e[(size_t) relocked->first] < threshold)
            continue;

        history.assign (1, { (double) (b + 1), relocked->second });
        beats.back().position = relocked->second - bestLag;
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
} // namespace tunelark
