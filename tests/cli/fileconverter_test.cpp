// One job through FileConverter, on a synthetic .RAW file: how a failure
// deep in a conversion is told, and that it leaves no output behind.

#include "cli/fileconverter.h"

#include "tests/rawfile/fuzzcorpus/syntheticraw.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <string>

namespace corvane::cli {
namespace {

namespace fs = std::filesystem;

// Runs out of memory at the third scan, as an allocation inside the scan
// loop would.
class ExhaustingObserver final : public ConversionObserver {
public:
    // Called once per scan; the third call throws std::bad_alloc, so the first two scans go
    // through and the failure strikes inside the scan loop. The test expects the converter to turn
    // this into a ConversionFailure whose text is "out of memory".
    void scanStarting(std::int32_t scanNumber) override
    {
        if (++scans_ == 3)
            throw std::bad_alloc();
        // The scan number is not needed; the cast keeps the unused parameter from being warned
        // about.
        static_cast<void>(scanNumber);
    }

private:
    // Counts scanStarting calls for this observer only; each form in the test makes a new
    // observer, so every job starts at zero.
    int scans_ = 0;
};

class TemporaryDirectory {
public:
    // The name joins the run's random seed with this object's address, so the input directory and
    // each form's output directory, alive at the same time, never share a path.
    TemporaryDirectory()
        : path_(fs::temp_directory_path()
                / ("corvane-fileconverter-"
                   + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-"
                   + std::to_string(reinterpret_cast<std::uintptr_t>(this))))
    {
        fs::create_directories(path_);
    }
    // Removes the directory and anything left in it, but only after the test has checked that it
    // is empty.
    ~TemporaryDirectory() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

TEST(FileConverter, OutOfMemoryIsToldInWordsInEveryForm)
{
    TemporaryDirectory input;
    const fs::path sample = input.path() / "synthetic.raw";
    {
        const std::vector<std::uint8_t> bytes = test::synthetic::buildRawFile({});
        std::ofstream out(sample, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // The converter must see the whole synthetic file, so a short write stops the test here.
        ASSERT_TRUE(out.good());
    }
    struct Form {
        const char* name;
        bool reduced;
        StandardFormat format;
    };
    // Three forms, each run on the same input: mzML, mzXML, and the reduced form, which is given
    // Mzml as its format.
    for (const Form& form :
         {Form{"mzml", false, StandardFormat::Mzml}, Form{"mzxml", false, StandardFormat::Mzxml},
          Form{"reduced", true, StandardFormat::Mzml}}) {
        SCOPED_TRACE(form.name);
        // A fresh output directory per form, so the emptiness check at the end sees only what this
        // job left.
        TemporaryDirectory directory;
        Options options;
        options.reducedForm = form.reduced;
        options.standard.format = form.format;
        const ConversionJob job{sample.string(), (directory.path() / "out.document").string(),
                                (directory.path() / "out.json").string(), std::nullopt};
        const FileConverter converter(options);
        ExhaustingObserver observer;
        try {
            converter.convert(job, observer);
            // Reached only if convert returned without throwing.
            ADD_FAILURE() << "no failure";
        } catch (const ConversionFailure& failure) {
            EXPECT_STREQ(failure.what(), "out of memory");
        }
        // Neither the document nor the JSON output, nor any temporary made on the way, may remain
        // after the failure.
        EXPECT_TRUE(fs::is_empty(directory.path())) << "an output or temporary is left";
    }
}

} // namespace
} // namespace corvane::cli
