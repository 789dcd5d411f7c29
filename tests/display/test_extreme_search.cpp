// The search for the highest and lowest reading within a band of points: the band's ends
// in either order, cut at the edges, of one point, and with no reading inside.
#include <gtest/gtest.h>

#include "display/extreme_search.h"

namespace {

constexpr int POINTS = 10;
constexpr double MARK = -99.0; // no reading (not measured, out of band)

// Peaks at 2 and 7 (7 the higher), the lowest reading at 9, no reading at 4 and 5.
const double levels[POINTS] = {-20, -15, -5, -12, MARK, MARK, -18, -3, -9, -30};

TEST(ExtremeSearch, WithinABandOfPoints) {
    const struct {
        const char *name;
        int a, b;
        int highest, lowest;
    } cases[] = {
        {"whole", 0, POINTS - 1, 7, 9},
        {"ends in the other order", POINTS - 1, 0, 7, 9},
        {"from the first point", 0, 3, 2, 0},
        {"to the last point", 8, POINTS - 1, 8, 9},
        {"one point", 3, 3, 3, 3},
        {"one point at the edge", POINTS - 1, POINTS - 1, 9, 9},
        {"no reading inside", 4, 5, -1, -1},
        {"a reading only at an end", 5, 3, 3, 3},
        {"an end before the first point", -1, 1, 1, 0},
        {"an end beyond the last point", POINTS, 6, 7, 9},
        {"both ends before the first point", -1, -1, -1, -1},
        {"both ends beyond the last point", POINTS, POINTS, -1, -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(extreme_point_between(levels, POINTS, c.a, c.b, Extreme::highest), c.highest)
            << c.name;
        EXPECT_EQ(extreme_point_between(levels, POINTS, c.a, c.b, Extreme::lowest), c.lowest)
            << c.name;
    }
}

// Of equal readings inside the band the later point, as in the whole pass.
TEST(ExtremeSearch, TiesInsideTheBandGoToTheLaterPoint) {
    const double flat[POINTS] = {-1, -7, -7, -7, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(extreme_point_between(flat, POINTS, 1, 3, Extreme::highest), 3);
    EXPECT_EQ(extreme_point_between(flat, POINTS, 3, 1, Extreme::lowest), 3);
    EXPECT_EQ(extreme_point_between(flat, POINTS, 0, 5, Extreme::highest), 5);
}

} // namespace
