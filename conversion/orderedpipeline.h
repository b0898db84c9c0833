#pragma once
// Items 0, 1, ..., count - 1 worked on by several threads and handed to one
// consumer in item order: what lets one document's spectra be read, decoded
// and encoded on several cores while one thread writes them in the order of
// the run.
//
//     OrderedPipeline<ChunkWorker> pipeline(chunks, threads, window, makeWorker);
//     while (!pipeline.finished())
//         append(pipeline.next()); // chunk 0, then 1, ...
//
// Each worker thread makes its own Worker (makeWorker(), on that thread, on
// its first item) and calls it with each item it takes: a Worker needs no
// locks of its own. The memory stays bounded: at most `window` items are
// worked on or wait for the consumer at once, a worker taking item i only
// once item i - window is consumed.
//
// A failure of a worker (what its Worker or makeWorker throws) reaches the
// consumer as the result of that item: next() rethrows it once every item
// before it is consumed, so the consumer fails where a single thread would
// have, and no item after it is started. The destructor stops the workers
// after their current item and joins them, so leaving early (a failure, a
// cancellation) needs nothing of the caller.
//
// With fewer than two threads there are no threads: next() works each item
// on the calling thread, with one Worker made there, which gives the same
// results in the same order.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvane {

template <typename Worker>
class OrderedPipeline {
public:
    using Result = std::invoke_result_t<Worker&, std::size_t>;
    using MakeWorker = std::function<std::unique_ptr<Worker>()>;

    OrderedPipeline(std::size_t count, unsigned threads, std::size_t window, MakeWorker makeWorker)
        : count_(count), window_(window == 0 ? 1 : window), makeWorker_(std::move(makeWorker))
    {
        if (threads < 2)
            return;
        slots_.resize(window_);
        try {
            for (unsigned i = 0; i < threads; ++i)
                threads_.emplace_back([this] { work(); });
        } catch (...) {
            stopAndJoin();
            throw;
        }
    }

    ~OrderedPipeline() { stopAndJoin(); }

    OrderedPipeline(const OrderedPipeline&) = delete;
    OrderedPipeline& operator=(const OrderedPipeline&) = delete;

    bool finished() const noexcept { return consumed_ == count_; }

    // The next item's result, waiting for it; rethrows what its work threw.
    Result next()
    {
        if (threads_.empty()) {
            if (!inlineWorker_)
                inlineWorker_ = makeWorker_();
            return (*inlineWorker_)(consumed_++);
        }
        Slot taken;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            Slot& slot = slots_[consumed_ % window_];
            completed_.wait(lock, [&] { return slot.done; });
            taken = std::move(slot);
            slot = Slot();
            ++consumed_;
        }
        // The slot is free: a worker may take the item that uses it next.
        claimable_.notify_one();
        if (taken.failure)
            std::rethrow_exception(taken.failure);
        return std::move(*taken.result);
    }

private:
    struct Slot {
        std::optional<Result> result;
        std::exception_ptr failure;
        bool done = false;
    };

    void work()
    {
        // Made and destroyed on this thread, and used by it alone.
        std::unique_ptr<Worker> worker;
        for (;;) {
            std::size_t item = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                claimable_.wait(lock, [&] {
                    return stopping_ || claimed_ == count_ || claimed_ < consumed_ + window_;
                });
                if (stopping_ || claimed_ == count_)
                    return;
                item = claimed_++;
            }
            Slot filled;
            try {
                if (!worker)
                    worker = makeWorker_();
                filled.result.emplace((*worker)(item));
            } catch (...) {
                filled.failure = std::current_exception();
            }
            filled.done = true;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                // After a failure nothing more is started: the consumer stops
                // at this item, and the items before it are taken already.
                if (filled.failure)
                    stopping_ = true;
                slots_[item % window_] = std::move(filled);
            }
            completed_.notify_one();
        }
    }

    void stopAndJoin() noexcept
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        claimable_.notify_all();
        for (std::thread& thread : threads_)
            if (thread.joinable())
                thread.join();
    }

    const std::size_t count_;
    const std::size_t window_;
    const MakeWorker makeWorker_;
    std::unique_ptr<Worker> inlineWorker_; // without threads

    std::mutex mutex_;
    std::condition_variable claimable_; // room in the window, or stopping
    std::condition_variable completed_; // a slot filled
    std::vector<Slot> slots_;           // item i in slot i % window
    std::size_t claimed_ = 0;           // items taken by workers
    std::size_t consumed_ = 0;          // items handed to the consumer
    bool stopping_ = false;

    // Last: started once everything above is in place.
    std::vector<std::thread> threads_;
};

} // namespace corvane
