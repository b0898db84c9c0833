// The standard conversion's contract with its callers: what the observer
// hears, which errors leave it and what they say. The documents themselves
// are checked by the readers (readers_test.py).

#include "conversion/standardconversion.h"

#include "documentfixture.h"
#include "tests/support/oracle.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {
namespace {

using testing::TemporaryPath;

// Records only the range and the scan numbers. The other notifications keep the base class's
// behaviour.
class RecordingObserver final : public ConversionObserver {
public:
    void rangeRead(const ScanRange& range) override { ranges.push_back(range); }
    void scanStarting(std::int32_t scanNumber) override { scans.push_back(scanNumber); }

    std::vector<ScanRange> ranges;
    std::vector<std::int32_t> scans;
};

// Returns an empty string for an absent sample. The caller must check for it and skip, because
// this function does not skip.
std::string sampleOrSkip(const char* name)
{
    const std::filesystem::path path = test::rawSamplePath(name);
    return std::filesystem::exists(path) ? path.string() : std::string();
}

// Returns what() of a thrown std::exception, or "no exception" if none is thrown. Any other
// exception type passes through.
std::string messageOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no exception";
}

TEST(StandardConversion, ObserverHearsTheRangeAndEveryScanOfBothFormats)
{
    const std::string input = sampleOrSkip("small2.RAW");
    if (input.empty())
        GTEST_SKIP() << "sample small2.RAW not found under " << test::sharedDir();
    for (const StandardFormat format : {StandardFormat::Mzml, StandardFormat::Mzxml}) {
        TemporaryPath output("observed");
        // A new observer for each format, so the counts below cover one conversion only.
        RecordingObserver observer;
        StandardOptions options;
        options.format = format;
        convertToStandard(input, output.string(), options, observer);
        ASSERT_EQ(observer.ranges.size(), 1u);
        EXPECT_EQ(observer.ranges[0].first, 1);
        EXPECT_EQ(observer.ranges[0].last, 95);
        ASSERT_EQ(observer.scans.size(), 95u);
        for (std::size_t i = 0; i < observer.scans.size(); ++i)
            EXPECT_EQ(observer.scans[i], static_cast<std::int32_t>(i + 1));
    }
}

TEST(StandardConversion, GzipCompressesTheWholeDocument)
{
    const std::string input = sampleOrSkip("tsq_quantum.raw");
    if (input.empty())
        GTEST_SKIP() << "sample tsq_quantum.raw not found under " << test::sharedDir();
    TemporaryPath plain("plain.mzML");
    TemporaryPath packed("packed.mzML.gz");
    RecordingObserver observer;
    StandardOptions options;
    convertToStandard(input, plain.string(), options, observer);
    options.gzip = true;
    // Reuses the observer, whose records are never checked here.
    convertToStandard(input, packed.string(), options, observer);
    EXPECT_FALSE(testing::isGzip(plain.string()));
    EXPECT_TRUE(testing::isGzip(packed.string()));
    // The same document but for the source file's location, which is the same too.
    EXPECT_EQ(testing::documentText(packed.string()), testing::documentText(plain.string()));
}

TEST(StandardConversion, InstrumentPeaksFallBackToPickedWithoutACentroidStream)
{
    // A triple quadrupole's profile scans carry no centroids of the
    // instrument's own, so both choices give Corvane's picked peaks.
    const std::string input = sampleOrSkip("tsq_quantum.raw");
    if (input.empty())
        GTEST_SKIP() << "sample tsq_quantum.raw not found under " << test::sharedDir();
    RecordingObserver observer;
    StandardOptions options;
    TemporaryPath picked("picked.mzML");
    convertToStandard(input, picked.string(), options, observer);
    options.peaks = PeakSource::Instrument;
    TemporaryPath instrument("instrument.mzML");
    convertToStandard(input, instrument.string(), options, observer);
    options.peaks = PeakSource::Profile;
    TemporaryPath profile("profile.mzML");
    convertToStandard(input, profile.string(), options, observer);

    const std::string pickedText = testing::documentText(picked.string());
    EXPECT_EQ(testing::documentText(instrument.string()), pickedText);
    // The picked and instrument documents declare peak picking, while the profile document drops
    // it and declares profile spectra instead.
    EXPECT_NE(pickedText.find("name=\"peak picking\""), std::string::npos);
    const std::string profileText = testing::documentText(profile.string());
    EXPECT_EQ(profileText.find("name=\"peak picking\""), std::string::npos);
    EXPECT_NE(profileText.find("name=\"profile spectrum\""), std::string::npos);
}

TEST(StandardConversion, FailuresSayWhatFailed)
{
    TemporaryPath notRaw("notraw.RAW");
    {
        std::ofstream out(notRaw.string());
        // Text long enough that only its contents, not its size, can reject it as a .RAW file.
        out << "this is not a .RAW file, only some text long enough to hold a header of one";
    }
    const std::string sample = sampleOrSkip("tsq_quantum.raw");
    const std::string missing = "/nonexistent-directory/missing.RAW";
    const std::string unwritable = "/nonexistent-directory/out.mzML";

    RecordingObserver observer;
    StandardOptions options;
    EXPECT_NE(messageOf([&] {
                  convertToStandard(missing, "/dev/null", options, observer);
              }).find("missing.RAW"),
              std::string::npos);
    // Any exception will do here: only failing matters, not what it says.
    EXPECT_NE(
        messageOf([&] { convertToStandard(notRaw.string(), "/dev/null", options, observer); }),
        "no exception");
    // The observer is shared by both failed conversions, so an empty list shows that neither one
    // reached the range notification.
    EXPECT_TRUE(observer.ranges.empty())
        << "nothing of a file that does not open reaches the observer";

    StandardOptions badPrecision;
    badPrecision.intensityPrecision = 16;
    // The message names the bad precision even though the input is missing too.
    EXPECT_NE(messageOf([&] {
                  convertToStandard(missing, "/dev/null", badPrecision, observer);
              }).find("intensity precision must be 32 or 64, not 16"),
              std::string::npos);

    // Placed after the checks that need no sample, so those still run when the sample is absent.
    if (sample.empty())
        GTEST_SKIP() << "sample tsq_quantum.raw not found under " << test::sharedDir();
    for (const StandardFormat format : {StandardFormat::Mzml, StandardFormat::Mzxml}) {
        options.format = format;
        const std::string message =
            messageOf([&] { convertToStandard(sample, unwritable, options, observer); });
        // For both formats, the error must name the output path it could not write.
        EXPECT_NE(message.find("cannot write " + unwritable), std::string::npos) << message;
    }
}

} // namespace
} // namespace corvane
