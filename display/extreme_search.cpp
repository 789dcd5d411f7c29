#include "display/extreme_search.h"

#include <algorithm>

int extreme_point(const double *levels, int points, Extreme which) {
    int best = -1;
    for (int i = 0; i < points; i++) {
        const double r = levels[i];
        if (!(r > READINGS_ABOVE)) continue;
        // At or beyond the best so far: a tie moves on to the later point.
        if (best < 0 || (which == Extreme::highest ? r >= levels[best] : r <= levels[best]))
            best = i;
    }
    return best;
}

int extreme_point_between(const double *levels, int points, int a, int b, Extreme which) {
    const int first = std::max(std::min(a, b), 0);
    const int last = std::min(std::max(a, b), points - 1);
    if (first > last) return -1;
    const int p = extreme_point(levels + first, last - first + 1, which);
    return p < 0 ? -1 : first + p;
}
