#pragma once
// What a writer gathers during the run and writes only at the end (index
// offsets, chromatogram points): records kept in a block of kBlockRecords in
// memory and spilled to an unnamed temporary file as each block fills, so
// that a run of any length takes the same memory. Read back in the order
// they came. Failures to spill or read back throw std::runtime_error.

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <type_traits>
#include <vector>

namespace corvane {

// The temporary file of a spool: created on first use, gone when closed.
class SpillFile {
public:
    void append(const void* data, std::size_t length);
    // `length` bytes from `offset` into `data`.
    void read(std::size_t offset, void* data, std::size_t length);

private:
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, &std::fclose};
};

template <typename Record>
class Spool {
    static_assert(std::is_trivially_copyable_v<Record>);

public:
    static constexpr std::size_t kBlockRecords = 4096;

    void push(const Record& record)
    {
        if (block_.size() == kBlockRecords)
            spill();
        block_.push_back(record);
    }

    std::size_t size() const noexcept { return spilled_ + block_.size(); }

    // Calls visit(const Record&) for every record, in order.
    template <typename Visit>
    void forEach(Visit&& visit)
    {
        std::vector<Record> read;
        for (std::size_t at = 0; at < spilled_; at += kBlockRecords) {
            read.resize(std::min(kBlockRecords, spilled_ - at));
            file_.read(at * sizeof(Record), read.data(), read.size() * sizeof(Record));
            for (const Record& record : read)
                visit(record);
        }
        for (const Record& record : block_)
            visit(record);
    }

private:
    void spill()
    {
        file_.append(block_.data(), block_.size() * sizeof(Record));
        spilled_ += block_.size();
        block_.clear();
    }

    std::vector<Record> block_;
    std::size_t spilled_ = 0;
    SpillFile file_;
};

} // namespace corvane
