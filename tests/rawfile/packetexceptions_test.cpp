// Threshold lookup for exception blanking: the first exception centroid in
// centroid order inside a span, whatever the order of masses and queries.

#include "rawfile/packetexceptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::rawfile::detail {
namespace {

// One lookup: the closed span from low to high and the value expected back, or nullopt when no
// exception peak lies inside it.
struct Query {
    double low;
    double high;
    std::optional<float> expected;
};

struct Case {
    const char* name;
    // Each peak is written as {mass, value}; a query returns the value of the earliest peak in
    // this order whose mass lies in the span, not the lowest mass.
    std::vector<ExceptionPeak> peaks; // in centroid order
    // The queries go to one object in sequence, so later lookups, including spans below earlier
    // ones, are checked after earlier ones.
    std::vector<Query> queries;       // asked in this order
};

TEST(ExceptionThresholds, FirstInCentroidOrderInsideTheSpan)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In "masses out of centroid order", the span 140 to 260 holds masses 200, 150 and 250; 200
    // comes first in centroid order, at index 2, so 3.0f is expected, not 4.0f from the lowest
    // mass. Both ends count: 100 to 100 finds mass 100, while a reversed or NaN span finds
    // nothing.
    const std::vector<Case> cases = {
        {"none", {}, {{0, 1000, std::nullopt}}},
        {"ascending masses, ascending spans",
         {{100, 1}, {200, 2}, {201, 3}, {300, 4}},
         {{50, 99, std::nullopt},
          {100, 100, 1.0f},
          {150, 250, 2.0f},
          {200.5, 201, 3.0f},
          {250, 299, std::nullopt},
          {300, 400, 4.0f},
          {301, 500, std::nullopt}}},
        {"ascending masses, spans in any order",
         {{100, 1}, {200, 2}, {300, 4}},
         {{250, 350, 4.0f},
          {90, 110, 1.0f},
          {190, 310, 2.0f},
          {50, 60, std::nullopt},
          {290, 300, 4.0f}}},
        {"long jump past many exceptions",
         {{1, 1},
          {2, 2},
          {3, 3},
          {4, 4},
          {5, 5},
          {6, 6},
          {7, 7},
          {8, 8},
          {9, 9},
          {10, 10},
          {11, 11},
          {12, 12},
          {13, 13},
          {14, 14}},
         {{0.5, 1.5, 1.0f}, {13.5, 20, 14.0f}, {2, 3, 2.0f}, {3.5, 12.5, 4.0f}}},
        {"equal masses: the earlier centroid", {{100, 1}, {100, 2}}, {{100, 100, 1.0f}}},
        {"masses out of centroid order",
         {{300, 1}, {100, 2}, {200, 3}, {150, 4}, {250, 5}},
         {{90, 160, 2.0f},
          {140, 260, 3.0f},
          {240, 310, 1.0f},
          {240, 260, 5.0f},
          {145, 155, 4.0f},
          {160, 190, std::nullopt},
          {0, 1000, 1.0f}}},
        {"NaN masses lie in no span",
         {{nan, 1}, {200, 2}, {nan, 3}, {100, 4}},
         {{0, 1000, 2.0f}, {50, 150, 4.0f}}},
        {"empty or NaN spans",
         {{100, 1}},
         {{110, 90, std::nullopt}, {nan, 200, std::nullopt}, {0, nan, std::nullopt}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object per case, built from that case's peaks and then asked all its queries.
        ExceptionThresholds thresholds(c.peaks);
        for (const Query& q : c.queries) {
            SCOPED_TRACE(testing::Message() << "[" << q.low << ", " << q.high << "]");
            EXPECT_EQ(thresholds.thresholdWithin(q.low, q.high), q.expected);
        }
    }
}

} // namespace
} // namespace corvane::rawfile::detail
