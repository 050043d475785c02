// The stereo phase terms without a frequency map (see
// SpectralStretcher::prepareStereoIdentityTerms), generic over the lane
// type V. No include guard: SpectralStretcher.cpp includes this once for the
// baseline instruction set and once inside a region compiled for wider
// vectors, each time in a namespace that gives V and its load, store,
// broadcast and selectGreater. Every lane type runs the same operations in
// the same order, so all give the same terms.

// Bins k, k + lanes, ... while a whole vector fits below end; returns the
// first bin not done.
inline int stereoIdentityTerms (const StereoTermRows& rows, int k, int end, int nearIndex, int farIndex, float nearShift, float farShift,
                                int reach) noexcept
{
    constexpr int lanes = (int) (sizeof (V) / sizeof (float));
    const V nearFraction = broadcast (nearShift), farFraction = broadcast (farShift);
    // G at a fixed offset from k, a vector of bins from k on.
    const auto lerp = [] (const float* row, int index, V fraction)
    {
        const V x0 = load (row + index), x1 = load (row + index + 1);
        return x0 + (x1 - x0) * fraction;
    };

    for (; k + lanes <= end; k += lanes)
    {
        V b1r[2], b1i[2], b2r[2], b2i[2], ur[2], ui[2], sr[2], si[2];
        for (int c = 0; c < 2; ++c)
        {
            const float* gr = rows.currentRe[c];
            const float* gi = rows.currentIm[c];
            const float* s0 = rows.sourceRe[c];
            const float* s1 = rows.sourceIm[c];
            const float* o0 = rows.outputRe[c];
            const float* o1 = rows.outputIm[c];
            sr[c] = load (s0 + k);
            si[c] = load (s1 + k);

            // Below: S_k x conj (G (k - w)) and S_k x conj (G (k - a w)).
            V xr = lerp (gr, k + nearIndex, nearFraction), xi = lerp (gi, k + nearIndex, nearFraction);
            b1r[c] = sr[c] * xr + si[c] * xi;
            b1i[c] = si[c] * xr - sr[c] * xi;
            xr = lerp (gr, k + farIndex, farFraction);
            xi = lerp (gi, k + farIndex, farFraction);
            b2r[c] = sr[c] * xr + si[c] * xi;
            b2i[c] = si[c] * xr - sr[c] * xi;

            // Above: O_j x G (j - w) x conj (S_j) for j = k + 1, and with a w for j = k + reach.
            xr = lerp (gr, k + 1 + nearIndex, nearFraction);
            xi = lerp (gi, k + 1 + nearIndex, nearFraction);
            V jr = load (s0 + k + 1), ji = load (s1 + k + 1);
            V mr = xr * jr + xi * ji, mi = xi * jr - xr * ji;
            V pr = load (o0 + k + 1), pi = load (o1 + k + 1);
            ur[c] = pr * mr - pi * mi;
            ui[c] = pr * mi + pi * mr;
            xr = lerp (gr, k + reach + farIndex, farFraction);
            xi = lerp (gi, k + reach + farIndex, farFraction);
            jr = load (s0 + k + reach);
            ji = load (s1 + k + reach);
            mr = xr * jr + xi * ji;
            mi = xi * jr - xr * ji;
            pr = load (o0 + k + reach);
            pi = load (o1 + k + reach);
            ur[c] = ur[c] + (pr * mr - pi * mi);
            ui[c] = ui[c] + (pr * mi + pi * mr);
        }

        // Channel 1 where it is strictly louder (the first channel wins ties).
        const V e0 = load (rows.energy[0] + k), e1 = load (rows.energy[1] + k);
        const auto pick = [e0, e1] (V one, V zero) { return selectGreater (e1, e0, one, zero); };
        store (rows.terms[0] + k, pick (b1r[1], b1r[0]));
        store (rows.terms[1] + k, pick (b1i[1], b1i[0]));
        store (rows.terms[2] + k, pick (b2r[1], b2r[0]));
        store (rows.terms[3] + k, pick (b2i[1], b2i[0]));
        store (rows.terms[4] + k, pick (ur[1], ur[0]));
        store (rows.terms[5] + k, pick (ui[1], ui[0]));
        // The other channel's source x conj (the loudest one's): z or conj (z), z = S1 conj (S0).
        const V zr = sr[1] * sr[0] + si[1] * si[0], zi = si[1] * sr[0] - sr[1] * si[0];
        store (rows.terms[6] + k, zr);
        store (rows.terms[7] + k, pick (-zi, zi));
    }
    return k;
}
