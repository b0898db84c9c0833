// Runs the standard conversion of one .RAW file, for the reader tests:
//   corvane_standard_driver [--format mzml|mzxml] [--peaks picked|instrument|profile]
//       [--mz-precision 32|64] [--intensity-precision 32|64] [--zlib] [--gzip] INPUT OUTPUT
// Exit status 0 on success, 1 with the error on stderr, 2 for bad usage.

#include "conversion/standardconversion.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

class QuietObserver final : public corvane::ConversionObserver {};

int usage()
{
    std::cerr << "usage: corvane_standard_driver [--format mzml|mzxml] [--peaks "
                 "picked|instrument|profile]\n"
                 "       [--mz-precision 32|64] [--intensity-precision 32|64] [--zlib] [--gzip] "
                 "INPUT OUTPUT\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    corvane::StandardOptions options;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--format" && hasValue) {
            const std::string_view value = argv[++i];
            if (value == "mzml")
                options.format = corvane::StandardFormat::Mzml;
            else if (value == "mzxml")
                options.format = corvane::StandardFormat::Mzxml;
            else
                return usage();
        } else if (argument == "--peaks" && hasValue) {
            const std::string_view value = argv[++i];
            if (value == "picked")
                options.peaks = corvane::PeakSource::Picked;
            else if (value == "instrument")
                options.peaks = corvane::PeakSource::Instrument;
            else if (value == "profile")
                options.peaks = corvane::PeakSource::Profile;
            else
                return usage();
        } else if (argument == "--mz-precision" && hasValue) {
            options.mzPrecision = std::atoi(argv[++i]);
        } else if (argument == "--intensity-precision" && hasValue) {
            options.intensityPrecision = std::atoi(argv[++i]);
        } else if (argument == "--zlib") {
            options.zlib = true;
        } else if (argument == "--gzip") {
            options.gzip = true;
        } else if (!argument.empty() && argument.front() == '-') {
            return usage();
        } else {
            paths.emplace_back(argument);
        }
    }
    if (paths.size() != 2)
        return usage();
    try {
        QuietObserver observer;
        corvane::convertToStandard(paths[0], paths[1], options, observer);
    } catch (const std::exception& error) {
        std::cerr << "corvane_standard_driver: " << paths[0] << ": " << error.what() << '\n';
        return 1;
    }
    return 0;
}
