// Which scan's calibration the library reads a profile with: events alike in
// every byte but their coefficients, and within the tolerance in each, share
// the earliest one's. The events are built here with one varying part each.

#include "rawfile/layout.h"
#include "rawfile/scanevent.h"
#include "rawfile/sharedcalibration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace corvane::rawfile {
namespace {

constexpr std::uint32_t kVersion = 66;

struct Event {
    std::vector<double> coefficients = {0, 0, 0, 67809721.365, 2812855.54};
    std::uint8_t polarity = 1; // a preamble byte, to make events unlike
};

// The events back to back in one buffer, as a per-scan stream holds them.
std::vector<std::uint8_t> streamOf(const std::vector<Event>& events)
{
    const FormatLayout layout = layoutForVersion(kVersion);
    std::vector<std::uint8_t> bytes;
    const auto u32 = [&](std::uint32_t v) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + 4);
    };
    for (const Event& event : events) {
        std::vector<std::uint8_t> preamble(layout.scanEventPreambleSize, 0);
        preamble[0] = 1;
        preamble[4] = event.polarity;
        bytes.insert(bytes.end(), preamble.begin(), preamble.end());
        u32(0); // reactions
        u32(0); // mass ranges
        u32(static_cast<std::uint32_t>(event.coefficients.size()));
        for (const double c : event.coefficients) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(&c);
            bytes.insert(bytes.end(), p, p + 8);
        }
        u32(0); // source fragmentation values
        u32(0); // their ranges
        u32(0); // the name, empty
    }
    return bytes;
}

std::vector<std::uint32_t> sourcesOf(const std::vector<Event>& events)
{
    const std::vector<std::uint8_t> bytes = streamOf(events);
    const ByteView file(bytes.data(), bytes.size());
    const FormatLayout layout = layoutForVersion(kVersion);
    CalibrationSharing sharing;
    std::uint64_t at = 0;
    for (std::size_t k = 0; k < events.size(); ++k) {
        const ScanEventView view = parseScanEvent(file, at, layout);
        sharing.add(file, view);
        at = view.end;
    }
    return sharing.take();
}

Event shifted(double b, double c = 0, std::uint8_t polarity = 1)
{
    Event event;
    event.coefficients[3] += b;
    event.coefficients[4] += c;
    event.polarity = polarity;
    return event;
}

TEST(SharedCalibration, EventsAlikeWithinTheToleranceTakeTheEarliestCoefficients)
{
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<std::uint32_t> expected; // empty: every event its own
    };
    const std::vector<Case> cases = {
        {"one event", {shifted(0)}, {}},
        {"the same coefficients", {shifted(0), shifted(0)}, {}},
        {"B 0.0078 apart (ginkgotoxin scans 6 and 32)",
         {shifted(0), shifted(0.0078, 0.0002)},
         {0, 0}},
        {"B 0.0103 apart", {shifted(0), shifted(0.0103)}, {}},
        {"C beyond the tolerance", {shifted(0), shifted(0.001, 0.02)}, {}},
        {"another preamble byte", {shifted(0), shifted(0.001, 0, 0)}, {}},
        {"the earliest of several, across a bucket edge",
         {shifted(0.006), shifted(-0.002), shifted(0.003), shifted(0.5)},
         {0, 0, 0, 3}},
        {"an event shared with is no longer compared with",
         {shifted(0), shifted(0.008), shifted(0.015)},
         {0, 0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sourcesOf(c.events), c.expected);
    }
}

TEST(SharedCalibration, FewCoefficientsOrTermsBeyondReachKeepTheirOwn)
{
    Event few;
    few.coefficients = {0, 0, 1.0};
    Event huge = shifted(0);
    huge.coefficients[3] = 1e300;
    Event notANumber = shifted(0);
    notANumber.coefficients[3] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(sourcesOf({few, few}).empty());
    EXPECT_TRUE(sourcesOf({huge, huge}).empty());
    EXPECT_TRUE(sourcesOf({notANumber, notANumber}).empty());
}

} // namespace
} // namespace corvane::rawfile
