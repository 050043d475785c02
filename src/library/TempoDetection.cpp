#include "library/TempoDetection.h"

#include <algorithm>
#include <array>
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

    // The highest of the phase sums when it is clear: well above their mean,
    // and well above the half-beat opposite it.
    std::optional<int> clearPhase (const std::vector<float>& sums, double period)
    {
        const auto phases = (int) sums.size();
        const auto best = firstHighest (sums, 0, phases - 1);
        double mean = 0;
        for (const auto v : sums)
            mean += v;
        mean /= phases;
        float opposite = 0;
        const auto reach = std::max (1, (int) (period / 8));
        for (auto i = best + phases / 2 - reach; i <= best + phases / 2 + reach; ++i)
            opposite = std::max (opposite, sums[(size_t) (((i % phases) + phases) % phases)]);
        if (sums[(size_t) best] > 1.5 * mean && sums[(size_t) best] > 1.1f * opposite)
            return best;
        return std::nullopt;
    }

    // The phase of the low band's pulse at this period, when it has a clear
    // one (a bass on the off-beat as strong as the kick leaves the beat
    // undecided). A kick's low end arrives over its sweep, so its sum can
    // split between two neighbouring phases and lose to a chord stab whose
    // attack leaks into the band in one frame; where the phases alone leave
    // the beat undecided, each taken with its neighbours decides it.
    std::optional<int> clearLowBandPhase (const std::vector<float>& lowBand, double period)
    {
        const auto sums = phaseSums (lowBand, period);
        if (const auto phase = clearPhase (sums, period))
            return phase;
        const auto phases = (int) sums.size();
        if (phases < 3)
            return std::nullopt;
        std::vector<float> spread (sums.size());
        for (int i = 0; i < phases; ++i)
            spread[(size_t) i] = sums[(size_t) ((i + phases - 1) % phases)] + sums[(size_t) i] + sums[(size_t) ((i + 1) % phases)];
        return clearPhase (spread, period);
    }

    // The first beat's whole frame: the phase where the envelope, taken every
    // period, adds up highest. Hats, claps and off-beat figures can add up
    // higher than the kick in the whole band, which would put every beat of a
    // four-to-the-floor track on the off-beat; where the low band has a clear
    // pulse (the kick), the beat is the whole band's peak next to it.
    int beatPhase (const std::vector<float>& e, const std::vector<float>* lowBand, double period)
    {
        const auto sums = phaseSums (e, period);
        const auto phases = (int) sums.size();
        auto best = firstHighest (sums, 0, phases - 1);
        if (lowBand != nullptr && lowBand->size() == e.size())
            if (const auto lowPhase = clearLowBandPhase (*lowBand, period))
            {
                const auto distance = std::abs (*lowPhase - best);
                if (std::min (distance, phases - distance) > std::max (2.0, period / 8))
                {
                    const auto reach = std::max (2, (int) (period / 16));
                    best = firstHighest (sums, std::max (0, *lowPhase - reach), std::min (phases - 1, *lowPhase + reach));
                }
            }
        return best;
    }

    // Ratios of a new period to the old one that a figure over a steady beat also gives.
    constexpr double figureRatios[] = { 2.0 / 3.0, 3.0 / 4.0, 4.0 / 3.0, 3.0 / 2.0 };

    // The envelope's autocorrelation for lags 0 .. lags, each lag's sum
    // divided by its count of products. Empty when stopped.
    std::vector<float> autocorrelation (const std::vector<float>& e, int lags, const StopCheck& shouldStop)
    {
        const auto n = (int) e.size();
        // Eight lags at a time: each lag's products are still added one by one in
        // frame order, so every value is that of its own plain loop, but the
        // eight sums run side by side in vector lanes.
        std::vector<float> a ((size_t) lags + 1);
        constexpr int lanes = 8;
        const auto* x = e.data();
        for (int k0 = 0; k0 <= lags; k0 += lanes)
        {
            if ((k0 & 63) == 0 && stopped (shouldStop))
                return {};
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

    // Whether the beat of `period` frames is really a slower reading of one of
    // `faster` frames (half or two thirds as long): drum and bass correlates
    // best over whole bars, so half or two thirds of its tempo can win the
    // comb. The faster grid is the beat when the places it adds to the slower
    // one's sixteenths carry onsets nearly as strong as the slower grid's own
    // (its sixteenth hats and off-beat snares, where music at the slower tempo
    // has none) and far stronger than the places on neither grid.
    bool isSlowerReading (const std::vector<float>& e, double period, double faster)
    {
        const auto n = (int) e.size();
        const auto slowSums = phaseSums (e, period);
        const auto slowPhase = firstHighest (slowSums, 0, (int) slowSums.size() - 1);
        const auto fastSums = phaseSums (e, faster);
        const auto fastPhase = firstHighest (fastSums, 0, (int) fastSums.size() - 1);
        constexpr double near = 1.5; // frames either side of a grid place
        const auto onGrid = [] (double frame, double phase, double step)
        { return std::abs (std::remainder (frame - phase, step)) <= near; };
        double added = 0, elsewhere = 0, slow = 0;
        int addedFrames = 0, elsewhereFrames = 0, slowFrames = 0;
        for (int i = 0; i < n; ++i)
        {
            const double v = e[(size_t) i];
            const auto onSlow = onGrid (i, slowPhase, period / 4), onFast = onGrid (i, fastPhase, faster / 4);
            if (onSlow)
            {
                slow += v;
                ++slowFrames;
            }
            else if (onFast)
            {
                added += v;
                ++addedFrames;
            }
            else
            {
                elsewhere += v;
                ++elsewhereFrames;
            }
        }
        if (addedFrames == 0 || elsewhereFrames == 0 || slowFrames == 0)
            return false;
        const auto addedDensity = added / addedFrames, elsewhereDensity = elsewhere / elsewhereFrames, slowDensity = slow / slowFrames;
        return addedDensity > 0.4 * slowDensity && addedDensity > 4.0 * elsewhereDensity;
    }
} // namespace

std::optional<BeatGrid> estimateTempo (const std::vector<float>& e, double sampleRate, const StopCheck& shouldStop,
                                       const std::vector<float>* lowBand)
{
    const auto n = (int) e.size();
    if (n <= 64 || !(sampleRate > 0))
        return std::nullopt;

    const auto fps = framesPerSecond (sampleRate);
    const auto fpm = 60.0 * fps;
    const auto lags = std::max (0, std::min ((int) (fpm / 78.0 * 17.0) + 2, n - 1));

    const auto a = autocorrelation (e, lags, shouldStop);
    if (a.empty())
        return std::nullopt;
    // The kick's own rhythm, from the low band: where hats run in sixteenths,
    // the whole band correlates as well at five sixteenths or six as at four,
    // and only the kick tells the beat.
    std::vector<float> low;
    if (lowBand != nullptr && lowBand->size() == e.size())
    {
        low = autocorrelation (*lowBand, lags, shouldStop);
        if (stopped (shouldStop))
            return std::nullopt;
        if (!low.empty() && !(low[0] > 0))
            low.clear();
    }

    // The mean autocorrelation at the first 16 multiples of a tempo's period;
    // with the low band, each band's share scaled by its own energy.
    const auto combOf = [&] (const std::vector<float>& values, double bpm)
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
            sum += values[(size_t) j] * (1 - frac) + values[(size_t) j + 1] * frac;
            ++count;
        }
        return count > 0 ? sum / count : 0.0;
    };
    const auto comb = [&] (double bpm)
    {
        if (low.empty() || !(a[0] > 0))
            return combOf (a, bpm);
        return combOf (a, bpm) / a[0] + combOf (low, bpm) / low[0];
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

    const auto fineSearch = [&] (double around)
    {
        auto found = around;
        auto foundScore = -std::numeric_limits<double>::infinity();
        for (auto bpm = around - 1.0; bpm <= around + 1.0 + 1e-9; bpm += 0.01)
        {
            const auto score = comb (bpm);
            if (score > foundScore)
            {
                foundScore = score;
                found = bpm;
            }
        }
        return found;
    };
    best = fineSearch (best);
    // A faster reading whose grid holds the onsets better is the beat.
    for (const auto ratio : { 2.0, 1.5 })
        if (ratio * best <= 180.0 && isSlowerReading (e, fpm / best, fpm / (ratio * best)))
        {
            best = fineSearch (ratio * best);
            break;
        }

    BeatGrid grid;
    grid.bpm = std::round (best * 100.0) / 100.0;

    const auto bestPhase = beatPhase (e, lowBand, fpm / grid.bpm);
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

std::vector<float> beatEnvelope (const std::vector<float>& envelope, const std::vector<float>& lowBand, double sampleRate,
                                 const BeatGrid& grid)
{
    if (lowBand.size() != envelope.size() || envelope.empty() || !(sampleRate > 0) || !(grid.bpm > 0))
        return envelope;
    // Clear over most 32-beat stretches: over a whole track whose tempo moves,
    // the kick's phase at one tempo smears out.
    const auto period = 60.0 * framesPerSecond (sampleRate) / grid.bpm;
    const auto stretch = (size_t) std::max (1.0, 32 * period);
    int stretches = 0, clear = 0;
    for (size_t start = 0; start + stretch <= lowBand.size() || start == 0; start += stretch)
    {
        const std::vector<float> part (lowBand.begin() + (std::ptrdiff_t) start,
                                       lowBand.begin() + (std::ptrdiff_t) std::min (lowBand.size(), start + stretch));
        ++stretches;
        clear += clearLowBandPhase (part, period).has_value() ? 1 : 0;
    }
    if (2 * clear <= stretches)
        return envelope;
    double sumAll = 0, sumLow = 0;
    for (size_t i = 0; i < envelope.size(); ++i)
    {
        sumAll += envelope[i];
        sumLow += lowBand[i];
    }
    if (!(sumAll > 0) || !(sumLow > 0))
        return envelope;
    // Each band scaled to a mean of one, so the kick counts as much as everything else together.
    const auto allScale = (float) ((double) envelope.size() / sumAll), lowScale = (float) ((double) envelope.size() / sumLow);
    std::vector<float> beats (envelope.size());
    for (size_t i = 0; i < envelope.size(); ++i)
        beats[i] = envelope[i] * allScale + lowBand[i] * lowScale;
    return beats;
}

namespace
{
    // The steady fit over `e`, the beat envelope already made from `envelope` and `lowBand`.
    std::optional<BeatGrid> fitSteadyGridTo (const std::vector<float>& e, const std::vector<float>& envelope,
                                             const std::vector<float>& lowBand, double sampleRate, const BeatGrid& grid)
    {
        const auto n = (int) e.size();
        if (n < 3 || !(sampleRate > 0) || !(grid.bpm > 0))
            return std::nullopt;
        const auto fps = framesPerSecond (sampleRate);
        const auto period = 60.0 / grid.bpm * fps;
        const auto origin = frameAt (grid.firstBeat, sampleRate);
        constexpr int windowBeats = 16;
        const auto beats = (int) std::floor ((n - 2 - origin - 0.5 * period) / period) + 1;
        const auto windows = beats / windowBeats;
        if (windows < 4)
            return std::nullopt;

        const auto at = [&] (double x)
        {
            const auto i = floorInt (x);
            if (i < 0 || i + 1 >= n)
                return 0.0;
            const auto frac = x - i;
            return e[(size_t) i] * (1 - frac) + e[(size_t) i + 1] * frac;
        };

        // Where, within the beat, each 16-beat window of the straight grid meets
        // its onsets best: summed over 16 beats, noise moves that place far less
        // than it moves any single beat.
        std::vector<std::pair<double, double>> offsets; // (middle beat of the window, best offset in frames)
        for (int w = 0; w < windows; ++w)
        {
            double best = -1, bestOffset = 0, total = 0;
            int count = 0;
            for (auto offset = -0.5 * period; offset < 0.5 * period; offset += 0.25, ++count)
            {
                double score = 0;
                for (int b = w * windowBeats; b < (w + 1) * windowBeats; ++b)
                    score += at (origin + b * period + offset);
                total += score;
                if (score > best)
                {
                    best = score;
                    bestOffset = offset;
                }
            }
            // A break or a quiet stretch has no clear place; it neither confirms nor breaks the grid.
            if (count > 0 && best > 2.0 * total / count)
                offsets.emplace_back (w * windowBeats + 0.5 * (windowBeats - 1), bestOffset);
        }
        if ((int) offsets.size() < std::max (4, windows / 2))
            return std::nullopt;

        // The line through the largest group of windows led by one place of the
        // beat (the beat itself, or an off-beat figure all along), from the first
        // quarter of the track to the last...
        const auto tolerance = 0.015 * fps;
        const auto around = [period] (double offset, double centre) { return centre + std::remainder (offset - centre, period); };
        double centre = 0;
        size_t largest = 0;
        for (const auto& candidate : offsets)
        {
            size_t group = 0;
            for (const auto& other : offsets)
                group += std::abs (around (other.second, candidate.second) - candidate.second) <= 0.1 * period ? 1 : 0;
            if (group > largest)
            {
                largest = group;
                centre = candidate.second;
            }
        }
        std::vector<std::pair<double, double>> kept;
        for (const auto& [beat, offset] : offsets)
            if (std::abs (around (offset, centre) - centre) <= 0.1 * period)
                kept.emplace_back (beat, around (offset, centre));
        if (kept.size() < 4 || 4 * kept.size() < offsets.size())
            return std::nullopt;
        auto line = fitLine (kept);
        for (int pass = 0; pass < 2; ++pass)
        {
            std::vector<std::pair<double, double>> near;
            for (const auto& [beat, offset] : kept)
                if (std::abs (offset - (line.first * beat + line.second)) <= tolerance)
                    near.emplace_back (beat, offset);
            if (near.size() < 4)
                return std::nullopt;
            kept = near;
            line = fitLine (kept);
        }
        if (kept.front().first > 0.25 * beats || kept.back().first < 0.75 * beats)
            return std::nullopt;

        // ...holds four in five of all the clear windows within 15 ms, where a
        // window led by a hat or a figure may sit a whole quarter beat (or two, or
        // three) off it.
        int consistent = 0;
        for (const auto& [beat, offset] : offsets)
        {
            const auto residual = offset - (line.first * beat + line.second);
            const auto quarter = 0.25 * period;
            consistent += std::abs (residual - quarter * std::round (residual / quarter)) <= tolerance ? 1 : 0;
        }
        if (consistent < 0.8 * (double) offsets.size())
            return std::nullopt;
        const auto fittedPeriod = period + line.first;
        if (std::abs (line.first) > 0.01 * period)
            return std::nullopt;

        BeatGrid steady;
        steady.bpm = std::round (60.0 * fps / fittedPeriod * 100.0) / 100.0;
        // The rounded tempo meets the fitted line in the middle of the windows it
        // holds, so the rounding's error splits between the two ends of the track.
        double middle = 0;
        for (const auto& point : kept)
            middle += point.first;
        middle /= (double) kept.size();
        // A group led by the beat itself places it; one led by an off-beat figure
        // only gives the tempo, and the beat is looked for again at that tempo.
        const auto roundedPeriod = 60.0 * fps / steady.bpm;
        double first;
        if (std::abs (centre) <= 0.1 * period)
        {
            first = origin + middle * period + line.first * middle + line.second - middle * roundedPeriod;
            first -= std::floor (first / roundedPeriod) * roundedPeriod; // the earliest beat, as the grid always gives it
        }
        else
            first = beatPhase (envelope, &lowBand, roundedPeriod);
        steady.firstBeat = frameTime (first, sampleRate);
        return steady;
    }
} // namespace

std::optional<BeatGrid> fitSteadyGrid (const std::vector<float>& envelope, const std::vector<float>& lowBand, double sampleRate,
                                       const BeatGrid& grid)
{
    return fitSteadyGridTo (beatEnvelope (envelope, lowBand, sampleRate, grid), envelope, lowBand, sampleRate, grid);
}

BeatGrid detectGrid (const std::vector<float>& envelope, const std::vector<float>& lowBand, double sampleRate, const BeatGrid& estimated,
                     const StopCheck& shouldStop)
{
    const auto beatsIn = beatEnvelope (envelope, lowBand, sampleRate, estimated);
    if (auto steady = fitSteadyGridTo (beatsIn, envelope, lowBand, sampleRate, estimated))
        return *steady;

    auto grid = estimated;
    grid.anchors.clear();
    auto beats = trackBeats (beatsIn, sampleRate, grid, shouldStop);

    // Where the tempo moves, the steady grid's phase is only a guess and the
    // tracker keeps to whatever it started on. Tracked from the half beat
    // opposite too, the path whose beats carry more of the low band (the kick)
    // is the beat.
    if (lowBand.size() == envelope.size() && !beats.empty())
    {
        const auto lowAt = [&] (const std::vector<TrackedBeat>& path)
        {
            double sum = 0;
            for (const auto& beat : path)
                if (beat.matched)
                {
                    const auto i = (int) std::lround (beat.position);
                    for (auto j = std::max (0, i - 1); j <= std::min ((int) lowBand.size() - 1, i + 1); ++j)
                        sum += lowBand[(size_t) j];
                }
            return sum;
        };
        auto opposite = grid;
        opposite.firstBeat += 30.0 / grid.bpm;
        auto other = trackBeats (beatsIn, sampleRate, opposite, shouldStop);
        if (lowAt (other) > 1.1 * lowAt (beats))
        {
            beats = std::move (other);
            grid = opposite;
        }
    }

    grid.anchors = detectGridAnchors (beats, sampleRate, grid);
    if (!grid.anchors.empty())
        grid.firstBeat = trackedFirstBeat (beats, sampleRate, grid);
    else if (grid.firstBeat >= 60.0 / grid.bpm + frameTime (0, sampleRate))
        grid.firstBeat -= 60.0 / grid.bpm; // a straight grid starts at its earliest beat
    return grid;
}
} // namespace tunelark
