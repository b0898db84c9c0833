#pragma once
// Comparing the reader's values with the vendor dumps bit for bit, and
// reporting the mismatches readably.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::test {

inline std::uint64_t bitsOf(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline std::uint32_t bitsOf(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The double with all 17 significant digits.
inline std::string exact(double value)
{
    std::ostringstream out;
    out.precision(17);
    out << value;
    return out.str();
}

// Collects mismatches and reports the first few, readably, at the end; also
// counts the values compared, so that a test can say how much it checked.
class MismatchLog {
public:
    void add(std::int64_t scan, const std::string& field, const std::string& expected,
             const std::string& got)
    {
        if (lines_.size() < kShown)
            lines_.push_back("scan " + std::to_string(scan) + ", " + field + ": expected "
                             + expected + ", got " + got);
        ++count_;
    }

    // One value compared: records a mismatch unless `same`.
    void compare(bool same, std::int64_t scan, const std::string& field,
                 const std::string& expected, const std::string& got)
    {
        ++compared_;
        if (!same)
            add(scan, field, expected, got);
    }

    void compareDouble(double expected, double got, std::int64_t scan, const std::string& field)
    {
        compare(bitsOf(expected) == bitsOf(got), scan, field, exact(expected), exact(got));
    }

    template <typename Int>
    void compareInt(std::int64_t expected, Int got, std::int64_t scan, const std::string& field)
    {
        compare(expected == static_cast<std::int64_t>(got), scan, field, std::to_string(expected),
                std::to_string(static_cast<std::int64_t>(got)));
    }

    void compareText(const std::string& expected, const std::string& got, std::int64_t scan,
                     const std::string& field)
    {
        compare(expected == got, scan, field, "\"" + expected + "\"", "\"" + got + "\"");
    }

    std::size_t compared() const { return compared_; }
    std::size_t mismatches() const { return count_; }

    void check(const std::string& file) const
    {
        if (count_ == 0)
            return;
        std::string report = file + ": " + std::to_string(count_) + " mismatches";
        if (compared_ > 0)
            report += " of " + std::to_string(compared_) + " values compared";
        report += "; the first:\n";
        for (const auto& line : lines_)
            report += "  " + line + "\n";
        ADD_FAILURE() << report;
    }

private:
    static constexpr std::size_t kShown = 20;
    std::vector<std::string> lines_;
    std::size_t count_ = 0;
    std::size_t compared_ = 0;
};

} // namespace corvane::test
