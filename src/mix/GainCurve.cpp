/*
 * Evaluates and edits gain points, relying throughout on their order by x. The constructor sorts
 * them once; later edits insert at the right place or hold a point between its neighbours, so
 * valueAt can search without sorting. Code that changes the points directly has to keep that order
 * itself.
 */
#include "mix/GainCurve.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tunelark
{
namespace
{
    void sortByX (std::vector<GainCurve::Point>& points)
    {
        std::stable_sort (points.begin(), points.end(), [] (const auto& a, const auto& b) { return a.x < b.x; });
    }
} // namespace

GainCurve::GainCurve (std::vector<Point> unsorted) : points (std::move (unsorted))
{
    sortByX (points);
}

std::optional<double> GainCurve::valueAt (double x) const
{
    if (points.empty())
        return std::nullopt;
    if (x <= points.front().x)
        return points.front().gain;
    if (x >= points.back().x)
        return points.back().gain;

    // x lies strictly inside the curve here, so there is a point on both sides. Between (0, 1) and
    // (4, 0), x = 1 gives 1 - 1 * 1 / 4 = 0.75.
    const auto next = std::upper_bound (points.begin(), points.end(), x, [] (double value, const Point& p) { return value < p.x; });
    const auto& b = *next;
    const auto& a = *(next - 1);
    if (b.x == a.x)
        return b.gain;
    return a.gain + (b.gain - a.gain) * (x - a.x) / (b.x - a.x);
}

int GainCurve::insertSorted (Point point)
{
    // Goes in after points of equal x, and so becomes the later side of a step.
    const auto at = std::upper_bound (points.begin(), points.end(), point.x, [] (double value, const Point& p) { return value < p.x; });
    return (int) std::distance (points.begin(), points.insert (at, point));
}

int GainCurve::addPoint (double x, std::optional<double> gain)
{
    x = std::clamp (x, 0.0001, 0.9999);
    const auto value = gain.has_value() ? *gain : valueAt (x).value_or (1.0);
    return insertSorted ({ x, std::clamp (value, 0.0, 1.0) });
}

int GainCurve::setPoint (double x, double gain, double tolerance)
{
    x = std::max (x, 0.0);
    points.erase (std::remove_if (points.begin(), points.end(), [&] (const Point& p) { return std::abs (p.x - x) < tolerance; }),
                  points.end());
    return insertSorted ({ x, std::clamp (gain, 0.0, 1.0) });
}

int GainCurve::erasePointsBetween (double fromX, double toX, double gain, double tolerance)
{
    // The small inset spares points lying right at either end, and min and max let the drawing run
    // in both directions.
    const auto lo = std::min (fromX, toX) + 1e-6;
    const auto hi = std::max (fromX, toX) - 1e-6;
    points.erase (std::remove_if (points.begin(), points.end(), [&] (const Point& p) { return lo < p.x && p.x < hi; }), points.end());
    return setPoint (toX, gain, tolerance);
}

void GainCurve::movePoint (std::vector<Point>& points, int index, double x, double gain, double gap)
{
    if (index < 0 || index >= (int) points.size())
        return;

    auto lower = index > 0 ? points[(size_t) index - 1].x + gap : 0.0;
    auto upper = index + 1 < (int) points.size() ? points[(size_t) index + 1].x - gap : std::numeric_limits<double>::infinity();
    // Neighbours too close for both gaps leave only the middle: at 0.50 and 0.51 with a gap of
    // 0.01, the point lands on 0.505.
    if (lower > upper)
        lower = upper = (lower + upper) / 2;

    auto& point = points[(size_t) index];
    point.x = std::clamp (x, lower, upper);
    point.gain = std::clamp (gain, 0.0, 1.0);
}

GainCurve GainCurve::sanitised (std::vector<Point> points)
{
    GainCurve curve (std::move (points));
    for (auto& p : curve.points)
    {
        // Raising negative positions to 0 after the sort can't upset the order; it only makes them
        // equal.
        p.x = std::max (p.x, 0.0);
        p.gain = std::clamp (p.gain, 0.0, 1.0);
    }
    return curve;
}
} // namespace tunelark
