// Runs the standard conversion of one .RAW file, for the reader tests, with
// the document options exactly as corvane-convert declares and checks them:
//   corvane_standard_driver [-f mzml|mzxml|mgf] [--peaks picked|instrument|profile]
//       [--mz-precision 32|64] [--intensity-precision 32|64] [--zlib] [--gzip]
//       [--ms-level ...] [--scans ...] [--rt ...] [--filter ...] [--polarity ...]
//       [--activation ...] INPUT OUTPUT
// Exit status 0 on success, 1 with the error on stderr, 2 for bad usage.

#include "cli/options.h"
#include "conversion/standardconversion.h"

#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>

#include <exception>
#include <iostream>
#include <string>

namespace {

class QuietObserver final : public corvane::ConversionObserver {};

} // namespace

int main(int argc, char** argv)
{
    corvane::StandardOptions options;
    std::string input;
    std::string output;
    CLI::App app("Converts one .RAW file into one standard document.", "corvane_standard_driver");
    corvane::cli::declareDocumentOptions(app, options, nullptr);
    app.add_option("INPUT", input, "the .RAW file")->required();
    app.add_option("OUTPUT", output, "the document")->required();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? 0 : 2;
    }
    try {
        corvane::cli::checkFormatOptions(options);
        QuietObserver observer;
        corvane::convertToStandard(input, output, options, observer);
    } catch (const std::exception& error) {
        std::cerr << "corvane_standard_driver: " << input << ": " << error.what() << '\n';
        return 1;
    }
    return 0;
}
