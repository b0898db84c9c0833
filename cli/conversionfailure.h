#pragma once
// Why one file of a batch was not converted, in words for the user: what
// every part of corvane-convert throws for a failure of that one file.

#include <stdexcept>

namespace corvane::cli {

class ConversionFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace corvane::cli
