// The ordered pipeline (conversion/orderedpipeline.h): results in item
// order whatever the threads, a window that bounds what is in flight, a
// worker's failure where a single thread would have met it, and leaving
// early. Run under ThreadSanitizer by tools/tsan-test.sh.

#include "conversion/orderedpipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace corvane {
namespace {

// What the workers of one pipeline share: how many items are being worked
// on or wait for the consumer, and the most there ever were.
struct Flight {
    std::atomic<int> inFlight{0};
    std::atomic<int> most{0};
    std::atomic<int> workersMade{0};
};

// Squares its item, slower for some items so that later items finish
// first; fails at `failAt` with what `fail` throws.
class SlowSquares {
public:
    SlowSquares(Flight& flight, long failAt, void (*fail)(long))
        : flight_(flight), failAt_(failAt), fail_(fail)
    {
        ++flight_.workersMade;
    }

    long operator()(std::size_t item)
    {
        const int now = ++flight_.inFlight;
        for (int most = flight_.most; now > most && !flight_.most.compare_exchange_weak(most, now);) {
        }
        if (item % 7 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto value = static_cast<long>(item);
        if (value == failAt_)
            fail_(value);
        return value * value;
    }

private:
    Flight& flight_;
    long failAt_;
    void (*fail_)(long);
};

void failWithRuntimeError(long item)
{
    throw std::runtime_error("scan " + std::to_string(item) + ": damaged");
}

void failWithBadAlloc(long)
{
    throw std::bad_alloc();
}

OrderedPipeline<SlowSquares>::MakeWorker squaresFor(Flight& flight, long failAt = -1,
                                                    void (*fail)(long) = failWithRuntimeError)
{
    return [&flight, failAt, fail] { return std::make_unique<SlowSquares>(flight, failAt, fail); };
}

TEST(OrderedPipeline, HandsOverEveryResultInItemOrderWithinItsWindow)
{
    struct Case {
        std::size_t count;
        unsigned threads;
        std::size_t window;
    };
    for (const Case c : {Case{0, 4, 8}, Case{1, 4, 8}, Case{200, 1, 2}, Case{200, 4, 8},
                         Case{200, 8, 3}, Case{57, 3, 1}}) {
        SCOPED_TRACE("count " + std::to_string(c.count) + ", threads " + std::to_string(c.threads)
                     + ", window " + std::to_string(c.window));
        Flight flight;
        OrderedPipeline<SlowSquares> pipeline(c.count, c.threads, c.window, squaresFor(flight));
        std::vector<long> results;
        while (!pipeline.finished()) {
            results.push_back(pipeline.next());
            --flight.inFlight;
        }
        ASSERT_EQ(results.size(), c.count);
        for (std::size_t i = 0; i < c.count; ++i)
            EXPECT_EQ(results[i], static_cast<long>(i * i));
        // The window's items, and the one the consumer holds (its slot is
        // free once next() returns it).
        EXPECT_LE(flight.most.load(), static_cast<int>(c.threads < 2 ? 1 : c.window + 1));
        // One Worker per thread that took an item, none without threads but this one.
        EXPECT_LE(flight.workersMade.load(), static_cast<int>(std::max(1u, c.threads)));
    }
}

TEST(OrderedPipeline, AWorkersFailureReachesTheConsumerAfterEveryItemBeforeIt)
{
    for (const unsigned threads : {1u, 4u}) {
        for (const auto fail : {failWithRuntimeError, failWithBadAlloc}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            Flight flight;
            OrderedPipeline<SlowSquares> pipeline(100, threads, 8, squaresFor(flight, 42, fail));
            std::vector<long> results;
            try {
                while (!pipeline.finished())
                    results.push_back(pipeline.next());
                ADD_FAILURE() << "no failure reached the consumer";
            } catch (const std::runtime_error& error) {
                EXPECT_EQ(fail, failWithRuntimeError);
                EXPECT_STREQ(error.what(), "scan 42: damaged");
            } catch (const std::bad_alloc&) {
                EXPECT_EQ(fail, failWithBadAlloc);
            }
            ASSERT_EQ(results.size(), 42u);
            for (std::size_t i = 0; i < results.size(); ++i)
                EXPECT_EQ(results[i], static_cast<long>(i * i));
        }
    }
}

TEST(OrderedPipeline, AWorkerThatCannotBeMadeFailsItsFirstItem)
{
    OrderedPipeline<SlowSquares> pipeline(
        10, 3, 4, []() -> std::unique_ptr<SlowSquares> { throw std::runtime_error("no reader"); });
    try {
        pipeline.next();
        ADD_FAILURE() << "the first item did not fail";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "no reader");
    }
}

TEST(OrderedPipeline, LeavingEarlyStopsAndJoinsTheWorkers)
{
    Flight flight;
    {
        OrderedPipeline<SlowSquares> pipeline(100000, 4, 8, squaresFor(flight));
        EXPECT_EQ(pipeline.next(), 0);
        EXPECT_EQ(pipeline.next(), 1);
    }
    // Joined: none of the workers is left running, and they stopped at the window.
    const int started = flight.inFlight.load();
    EXPECT_LE(started, 2 + 8); // the two consumed and a window after them
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(flight.inFlight.load(), started);
}

} // namespace
} // namespace corvane
