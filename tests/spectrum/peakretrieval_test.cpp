// Peak retrieval through the scriptable test reader: the two calls and
// their arguments, the three ways through (no points, no peaks, peaks), and
// every kind of mass list a reader might hand back. Whether each VARIANT's
// contents are given back is checked by the sanitizer build: anything not
// destroyed is reported as a leak.

#include "spectrum/peakretrieval.h"

#include "tests/support/testreader.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace corvane {
namespace {

using test::Failure;
using test::MassPoint;
using test::ReaderCall;
using test::ReaderOp;
using test::ScriptedScan;
using test::TestReader;
using test::TestReaderRegistration;
using test::VariantValue;

constexpr LONG scanNumber = 7;

// Five points whose middle one is an isolated maximum: one centroid, the
// point itself, when picked; five pairs when taken over.
const std::vector<MassPoint> fivePoints = {
    {100.0, 0.0}, {101.0, 0.0}, {102.0, 7.0}, {103.0, 0.0}, {104.0, 0.0}};
// Texts worked out once with Python's struct and base64 modules.
const char fivePointsPicked[] = "QswAAEDgAAA="; // (102, 7)
const char fivePointsAsDelivered[] =
    "QsgAAAAAAABCygAAAAAAAELMAABA4AAAQs4AAAAAAABC0AAAAAAAAA=="; // all five

class PeakRetrieval : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(registration.result(), S_OK);
        reader.setRange(1, 20);
    }
    void TearDown() override
    {
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(reader.outstandingReferences(), 0) << reader.callLog();
    }

    ScriptedScan& scan() { return reader.scan(scanNumber); }

    std::string encodedPeaks(LONG number = scanNumber)
    {
        const RawReader raw = RawReader::create();
        return readEncodedPeaks(raw, number);
    }

    // The ReaderError that reading the scan raises; fails the test if none.
    ReaderError errorOfReading()
    {
        try {
            encodedPeaks();
        } catch (const ReaderError& error) {
            return error;
        }
        ADD_FAILURE() << "no ReaderError";
        return ReaderError(S_OK);
    }

    TestReader reader;
    TestReaderRegistration registration{reader};
};

TEST_F(PeakRetrieval, MakesTheTwoCallsWithTheirFixedArguments)
{
    scan().points = {{200.25, 50.0}};
    encodedPeaks();

    EXPECT_EQ(reader.callSequence(),
              (std::vector<ReaderOp>{ReaderOp::IsProfileScanForScanNum,
                                     ReaderOp::GetMassListFromScanNum}))
        << reader.callLog();
    const std::vector<ReaderCall> massLists = reader.callsOf(ReaderOp::GetMassListFromScanNum);
    ASSERT_EQ(massLists.size(), 1u);
    const ReaderCall& call = massLists[0];
    EXPECT_EQ(call.scan, scanNumber);
    EXPECT_FALSE(call.textIsNull) << "the filter must be a BSTR, not a null pointer";
    EXPECT_EQ(call.textLength, 0u);
    EXPECT_EQ(call.cutoffType, 0);
    EXPECT_EQ(call.cutoffValue, 0);
    EXPECT_EQ(call.maxPeaks, 0);
    EXPECT_EQ(call.centroid, 0) << "profile scans are centroided here, not by the reader";
    EXPECT_EQ(call.peakWidth, 0.0);
    EXPECT_EQ(call.valueTypeOnEntry, VT_EMPTY);
    EXPECT_EQ(call.peakFlagsTypeOnEntry, VT_EMPTY);
}

// --- What the text holds.

struct TextCase {
    const char* name;
    LONG profile;
    std::vector<MassPoint> points;
    std::function<void(ScriptedScan&)> adjust;
    std::string text;
};

std::ostream& operator<<(std::ostream& out, const TextCase& c)
{
    return out << c.name;
}

const TextCase textCases[] = {
    {"NoPoints", 0, {}, nullptr, ""},
    {"ArraySizeZeroWithPeakFlags",
     0,
     {},
     [](ScriptedScan& s) { s.massList.peakFlagsArray = true; },
     ""},
    {"ArraySizeNegative", 0, fivePoints, [](ScriptedScan& s) { s.massList.arraySize = -3; }, ""},
    {"ArraySizeNegativeProfile", 1, fivePoints, [](ScriptedScan& s) { s.massList.arraySize = -1; },
     ""},
    // Below five points the picker has no candidate at all.
    {"ProfileOfOnePoint", 1, {{100.0, 9.0}}, nullptr, ""},
    {"ProfileOfTwoPoints", 1, {{100.0, 1.0}, {101.0, 9.0}}, nullptr, ""},
    {"ProfileOfThreePoints", 1, {{100.0, 0.0}, {101.0, 9.0}, {102.0, 0.0}}, nullptr, ""},
    {"ProfileOfFourPoints",
     1,
     {{100.0, 0.0}, {101.0, 5.0}, {102.0, 9.0}, {103.0, 0.0}},
     nullptr,
     ""},
    {"ProfileWithoutApex", 1, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}}, nullptr, ""},
    // Any nonzero flag means profile data.
    {"ProfileIsPicked", 1, fivePoints, nullptr, fivePointsPicked},
    {"NegativeProfileFlagIsPicked", -1, fivePoints, nullptr, fivePointsPicked},
    {"CentroidIsTakenOverUnpicked", 0, fivePoints, nullptr, fivePointsAsDelivered},
    {"CentroidWithPeakFlags", 0, fivePoints,
     [](ScriptedScan& s) { s.massList.peakFlagsArray = true; }, fivePointsAsDelivered},
    // The worked texts of the encoding, and the reader's order kept.
    {"CentroidOnePair", 0, {{200.25, 50.0}}, nullptr, "Q0hAAEJIAAA="},
    {"CentroidTwoPairs",
     0,
     {{400.0, 1000.0}, {500.5, 2000.0}},
     nullptr,
     "Q8gAAER6AABD+kAARPoAAA=="},
    {"CentroidThreePairs",
     0,
     {{100, 1}, {200, 2}, {300, 3}},
     nullptr,
     "QsgAAD+AAABDSAAAQAAAAEOWAABAQAAA"},
    {"CentroidOutOfMzOrder",
     0,
     {{300, 3}, {100, 1}, {200, 2}},
     nullptr,
     "Q5YAAEBAAABCyAAAP4AAAENIAABAAAAA"},
    // 0.1 as the nearest float 3D CC CC CD, 1e39 as +infinity 7F 80 00 00.
    {"NarrowedByTheIeeeRule", 0, {{0.1, 1e39}}, nullptr, "PczMzX+AAAA="},
    // An array size below the data reads only that many points.
    {"ArraySizeBelowTheData", 0, fivePoints, [](ScriptedScan& s) { s.massList.arraySize = 1; },
     "QsgAAAAAAAA="},
};

class PeakText : public PeakRetrieval, public testing::WithParamInterface<TextCase> {};

TEST_P(PeakText, IsTheEncodedResult)
{
    const TextCase& c = GetParam();
    scan().profile = c.profile;
    scan().points = c.points;
    if (c.adjust)
        c.adjust(scan());
    EXPECT_EQ(encodedPeaks(), c.text);
    EXPECT_EQ(reader.callsOf(ReaderOp::GetMassListFromScanNum).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Scans, PeakText, testing::ValuesIn(textCases),
                         [](const testing::TestParamInfo<TextCase>& info) {
                             return info.param.name;
                         });

// --- What the reader writes back.

TEST_F(PeakRetrieval, WrittenBackPeakWidthAndScanNumberHaveNoEffect)
{
    for (LONG number = 1; number <= 3; ++number) {
        reader.scan(number).points = {{100.0 + number, 1.0}};
        reader.scan(number).massList.peakWidthWriteBack = 0.5;
        reader.scan(number).massList.scanWriteBack = 17;
    }
    LONG loopScan = 1;
    std::vector<std::string> texts;
    for (; loopScan <= 3; ++loopScan)
        texts.push_back(encodedPeaks(loopScan));

    EXPECT_EQ(loopScan, 4);
    const std::vector<ReaderCall> calls = reader.callsOf(ReaderOp::GetMassListFromScanNum);
    ASSERT_EQ(calls.size(), 3u);
    for (LONG k = 0; k < 3; ++k) {
        EXPECT_EQ(calls[k].scan, k + 1);
        EXPECT_EQ(calls[k].peakWidth, 0.0) << "call " << k + 1;
    }
    // (101, 1), (102, 1), (103, 1): each scan's own point.
    EXPECT_EQ(texts, (std::vector<std::string>{"QsoAAD+AAAA=", "QswAAD+AAAA=", "Qs4AAD+AAAA="}));
}

// --- Failures.

TEST_F(PeakRetrieval, ProfileFlagFailureStopsBeforeTheMassList)
{
    scan().points = fivePoints;
    reader.failAt(ReaderOp::IsProfileScanForScanNum, scanNumber,
                  Failure::withInfo(E_FAIL, "no profile flag"));

    const ReaderError error = errorOfReading();
    EXPECT_EQ(error.result(), E_FAIL);
    EXPECT_EQ(error.description(), "no profile flag");
    EXPECT_FALSE(reader.wasCalled(ReaderOp::GetMassListFromScanNum));
}

TEST_F(PeakRetrieval, MassListFailurePropagates)
{
    // The filter BSTR is freed on the way out (the sanitizer build would
    // report it otherwise).
    scan().points = fivePoints;
    reader.failAt(ReaderOp::GetMassListFromScanNum, scanNumber,
                  Failure::withInfo(E_OUTOFMEMORY, "no mass list"));

    const ReaderError error = errorOfReading();
    EXPECT_EQ(error.result(), E_OUTOFMEMORY);
    EXPECT_EQ(error.description(), "no mass list");
}

struct BadMassListCase {
    const char* name;
    std::function<void(ScriptedScan&)> adjust;
    HRESULT result;
};

std::ostream& operator<<(std::ostream& out, const BadMassListCase& c)
{
    return out << c.name;
}

const BadMassListCase badMassLists[] = {
    {"ArrayOfFloats", [](ScriptedScan& s) { s.massList.arrayType = VT_ARRAY | VT_R4; },
     DISP_E_TYPEMISMATCH},
    {"ArrayOfIntegers", [](ScriptedScan& s) { s.massList.arrayType = VT_ARRAY | VT_I4; },
     DISP_E_TYPEMISMATCH},
    {"EmptyVariant", [](ScriptedScan& s) { s.massList.replacement = VariantValue::empty(); },
     DISP_E_TYPEMISMATCH},
    {"SingleReal", [](ScriptedScan& s) { s.massList.replacement = VariantValue::r8(1.5); },
     DISP_E_TYPEMISMATCH},
    {"String", [](ScriptedScan& s) { s.massList.replacement = VariantValue::bstr("100.0 7.0"); },
     DISP_E_TYPEMISMATCH},
    // Owned by the reader: given back untouched (a free would be reported).
    {"RealByReference",
     [](ScriptedScan& s) { s.massList.replacement = VariantValue::byRef(VariantValue::r8(1.5)); },
     DISP_E_TYPEMISMATCH},
    {"OnePointTooMany", [](ScriptedScan& s) { s.massList.arraySize = 6; }, DISP_E_BADINDEX},
    {"HugeArraySize",
     [](ScriptedScan& s) { s.massList.arraySize = std::numeric_limits<LONG>::max(); },
     DISP_E_BADINDEX},
    {"ShortArrayWithPeakFlags",
     [](ScriptedScan& s) {
         s.massList.arraySize = 6;
         s.massList.peakFlagsArray = true;
     },
     DISP_E_BADINDEX},
    // SafeArrayAccessData refuses a null array with E_INVALIDARG.
    {"NullArray", [](ScriptedScan& s) { s.massList.nullArray = true; }, E_INVALIDARG},
};

class BadMassList : public PeakRetrieval, public testing::WithParamInterface<BadMassListCase> {};

TEST_P(BadMassList, IsAReaderErrorWithADescription)
{
    scan().points = fivePoints;
    GetParam().adjust(scan());

    const ReaderError error = errorOfReading();
    EXPECT_EQ(error.result(), GetParam().result);
    EXPECT_NE(error.description().find("mass list of scan 7"), std::string::npos)
        << error.description();
}

TEST_P(BadMassList, ProfileScanToo)
{
    scan().points = fivePoints;
    scan().profile = 1;
    GetParam().adjust(scan());

    EXPECT_EQ(errorOfReading().result(), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Forms, BadMassList, testing::ValuesIn(badMassLists),
                         [](const testing::TestParamInfo<BadMassListCase>& info) {
                             return info.param.name;
                         });

TEST_F(PeakRetrieval, ArraySizeBelowOneIsNotCheckedAgainstTheVariant)
{
    // No points to read, so whatever the VARIANT holds is only given back.
    scan().points = fivePoints;
    scan().massList.arraySize = 0;
    scan().massList.replacement = VariantValue::bstr("not an array");
    EXPECT_EQ(encodedPeaks(), "");
}

} // namespace
} // namespace corvane
