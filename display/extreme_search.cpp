#include "display/extreme_search.h"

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
