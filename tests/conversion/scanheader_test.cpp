// Scan header and precursor values as read from a scripted reader: which
// scans are converted, the unit of the retention time, the activation names,
// the monoisotopic m/z and charge rules by VARIANT type, and the exact calls.

#include "conversion/scanheader.h"

#include "tests/support/testreader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace corvane {
namespace {

using test::Failure;
using test::ReaderCall;
using test::ReaderOp;
using test::ScriptedScan;
using test::TestReader;
using test::TestReaderRegistration;
using test::VariantValue;

// The one scan every test reads; the loops over the recorded calls require each reader call to
// name this scan and no other.
constexpr LONG kScan = 7;
// The precursor mass scripted for the MS2 scan, and the m/z every monoisotopic case expects when
// the trailer value is refused.
constexpr double kPrecursorMass = 445.125;

// A reader handle on the scripted run, created through the ProgID as the
// driver creates it.
class ScanValuesTest : public ::testing::Test {
protected:
    // Scan 7 is scripted as an MS2 scan inside a range of 1 to 20; tests change its fields
    // afterwards through scan(), before any read.
    ScanValuesTest()
    {
        script.setRange(1, 20);
        script.scan(kScan) = ScriptedScan::ms2(kPrecursorMass);
    }
    // ASSERT in SetUp stops the test before its body when the registration failed or no reader
    // could be created, so no test body runs with a null reader.
    void SetUp() override
    {
        ASSERT_EQ(registration.result(), S_OK);
        reader = RawReader::create();
        ASSERT_FALSE(reader.isNull());
    }

    // Tests edit the scripted scan between reads, as the loop over retention times does, and each
    // following read sees the new value.
    ScriptedScan& scan() { return script.scan(kScan); }

    // Declared before registration, which takes a reference to it, because members are built in
    // declaration order.
    TestReader script;
    TestReaderRegistration registration{script};
    // Empty until SetUp assigns the handle returned by RawReader::create.
    RawReader reader;
};

// --- Which scans are converted, and their header values.

struct MsOrderCase {
    // The scripted MS order of the scan.
    LONG msOrder;
    // Whether readScanHeader should return a header for that order.
    bool converted;
};

// Gets the scripted run and reader from the fixture and its case from the test parameter.
class MsOrderTest : public ScanValuesTest, public ::testing::WithParamInterface<MsOrderCase> {};

TEST_P(MsOrderTest, OnlyOrdersZeroToTwoAreConverted)
{
    const MsOrderCase c = GetParam();
    scan().msOrder = c.msOrder;
    // 2.0 minutes, which the converted branch expects as 120.0 seconds.
    scan().retentionTime = 2.0;

    // A skipped scan comes back as an empty optional, not as an error.
    const std::optional<ScanHeader> header = readScanHeader(reader, kScan);

    ASSERT_EQ(header.has_value(), c.converted);
    if (c.converted) {
        EXPECT_EQ(header->scanNumber, kScan);
        EXPECT_EQ(header->msLevel, c.msOrder);
        EXPECT_EQ(header->retentionTimeSeconds, 120.0);
        // Exactly the order call and then the time call, so the header reads nothing else from the
        // reader.
        EXPECT_EQ(script.callSequence(),
                  (std::vector<ReaderOp>{ReaderOp::GetMSOrderForScanNum, ReaderOp::RTFromScanNum}))
            << script.callLog();
    } else {
        // A skipped scan costs one call and nothing more.
        EXPECT_EQ(script.callSequence(), std::vector<ReaderOp>{ReaderOp::GetMSOrderForScanNum})
            << script.callLog();
    }
    // Runs for both branches, so even the lone call of a skipped scan must be for kScan.
    for (const ReaderCall& call : script.calls())
        EXPECT_EQ(call.scan, kScan);
}

// The cases bound the accepted range 0 to 2 on both sides, and the LONG minimum checks that an
// extreme negative order is skipped as well.
INSTANTIATE_TEST_SUITE_P(Orders, MsOrderTest,
                         ::testing::Values(MsOrderCase{-1, false}, MsOrderCase{0, true},
                                           MsOrderCase{1, true}, MsOrderCase{2, true},
                                           MsOrderCase{3, false}, MsOrderCase{10, false},
                                           MsOrderCase{std::numeric_limits<LONG>::min(), false}));

TEST_F(ScanValuesTest, RetentionTimeIsConvertedFromMinutesToSeconds)
{
    struct Case {
        double minutes;
        double seconds;
    };
    // Each time times 60 is exact in binary, for example 0.515625 × 60 = 30.9375, so the seconds
    // can be compared with EXPECT_EQ rather than within a tolerance.
    for (const Case c : {Case{1.5, 90.0}, Case{0.0, 0.0}, Case{0.515625, 30.9375}}) {
        scan().retentionTime = c.minutes;
        const std::optional<ScanHeader> header = readScanHeader(reader, kScan);
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(header->retentionTimeSeconds, c.seconds) << c.minutes << " min";
    }
}

TEST_F(ScanValuesTest, ReaderFailureOfTheHeaderPropagates)
{
    // Only the time call for kScan fails; the order call before it still succeeds, so the failure
    // arrives in the middle of the header read.
    script.failAt(ReaderOp::RTFromScanNum, kScan, Failure::withInfo(E_FAIL, "no time"));
    // FAIL is reached only when readScanHeader returns normally, and any exception other than
    // ReaderError escapes the test.
    try {
        readScanHeader(reader, kScan);
        FAIL() << "no ReaderError";
    } catch (const ReaderError& error) {
        // The ReaderError keeps both the HRESULT and the description the reader set.
        EXPECT_EQ(error.result(), E_FAIL);
        EXPECT_EQ(error.description(), "no time");
    }
}

// --- Activation method.

TEST(ActivationMethodText, NamesEveryVendorCodeAndNothingElse)
{
    struct Case {
        LONG code;
        const char* text;
    };
    // Codes 0 to 10 each have a name; codes from 11 up, negative codes and both LONG extremes give
    // an empty string.
    const Case cases[] = {
        {0, "CID"},
        {1, "MPD"},
        {2, "ECD"},
        {3, "PQD"},
        {4, "ETD"},
        {5, "HCD"},
        {6, "Any activation type"},
        {7, "SA"},
        {8, "PTR"},
        {9, "NETD"},
        {10, "NPTR"},
        {11, ""}, // UVPD and the later codes have names in the reader alone
        {13, ""},
        {14, ""},
        {-1, ""},
        {std::numeric_limits<LONG>::min(), ""},
        {std::numeric_limits<LONG>::max(), ""},
    };
    // The code is streamed with a failure, so a mismatch names the code that caused it.
    for (const Case c : cases)
        EXPECT_EQ(activationMethodText(c.code), c.text) << c.code;
}

// The same mapping applies to the activation type the reader reports for the scan's first
// reaction, including an empty name for codes outside 0 to 10.
TEST_F(ScanValuesTest, PrecursorCarriesTheActivationName)
{
    struct Case {
        LONG code;
        const char* text;
    };
    for (const Case c : {Case{0, "CID"}, Case{6, "Any activation type"}, Case{10, "NPTR"},
                         Case{11, ""}, Case{-1, ""}}) {
        scan().reactions[0].activationType = c.code;
        EXPECT_EQ(readPrecursorInfo(reader, kScan).activationMethod, c.text) << c.code;
    }
}

// --- Precursor m/z by the type of the "Monoisotopic M/Z:" value.

struct MonoisotopicCase {
    const char* name;
    // When the value is present it is stored under the exact label, colon included.
    std::optional<VariantValue> value; // nullopt: the label is not in the trailer
    // The expected precursorMz: the trailer value when it is accepted, otherwise kPrecursorMass.
    double expectedMz;
};

class MonoisotopicTest : public ScanValuesTest,
                         public ::testing::WithParamInterface<MonoisotopicCase> {};

TEST_P(MonoisotopicTest, RealGreaterThanZeroReplacesThePrecursorMass)
{
    const MonoisotopicCase& c = GetParam();
    // Without a value the trailer lacks the label entirely, which is a different case from a label
    // holding an empty VARIANT.
    if (c.value)
        scan().setTrailer("Monoisotopic M/Z:", *c.value);
    EXPECT_EQ(readPrecursorInfo(reader, kScan).precursorMz, c.expectedMz);
}

// Only a plain R8 or R4 value above zero replaces the mass. 1e-300 is still taken, so there is no
// lower threshold; zero, -1 and NaN are refused; a numeric string, an integer, an R8 by reference
// and an empty value all keep kPrecursorMass.
INSTANTIATE_TEST_SUITE_P(
    Values, MonoisotopicTest,
    ::testing::Values(MonoisotopicCase{"R8", VariantValue::r8(444.875), 444.875},
                      // The float nearest to 445.12, widened: not 445.12 itself.
                      MonoisotopicCase{"R4", VariantValue::r4(445.12f), 445.1199951171875},
                      // Instruments store 0 or -1 when they found no monoisotopic peak.
                      MonoisotopicCase{"R8Zero", VariantValue::r8(0.0), kPrecursorMass},
                      MonoisotopicCase{"R8MinusOne", VariantValue::r8(-1.0), kPrecursorMass},
                      MonoisotopicCase{"R4Zero", VariantValue::r4(0.0f), kPrecursorMass},
                      MonoisotopicCase{"R4MinusOne", VariantValue::r4(-1.0f), kPrecursorMass},
                      MonoisotopicCase{"R8NaN", VariantValue::r8(std::nan("")), kPrecursorMass},
                      MonoisotopicCase{"R8Tiny", VariantValue::r8(1e-300), 1e-300},
                      MonoisotopicCase{"Bstr", VariantValue::bstr("444.875"), kPrecursorMass},
                      MonoisotopicCase{"I4", VariantValue::i4(444), kPrecursorMass},
                      MonoisotopicCase{"R8ByRef", VariantValue::byRef(VariantValue::r8(444.875)),
                                       kPrecursorMass},
                      MonoisotopicCase{"Empty", VariantValue::empty(), kPrecursorMass},
                      MonoisotopicCase{"Missing", std::nullopt, kPrecursorMass}),
    [](const ::testing::TestParamInfo<MonoisotopicCase>& info) { return info.param.name; });

// --- Charge by the type of the "Charge State:" value.

struct ChargeCase {
    const char* name;
    // As in the monoisotopic cases, nullopt leaves the label out of the trailer.
    std::optional<VariantValue> value; // nullopt: the label is not in the trailer
    // Zero stands for no charge, both for a refused type and for a missing label.
    std::int32_t expectedCharge;
};

class ChargeTest : public ScanValuesTest, public ::testing::WithParamInterface<ChargeCase> {};

TEST_P(ChargeTest, OnlyPlainIntegerTypesGiveTheCharge)
{
    const ChargeCase& c = GetParam();
    if (c.value)
        scan().setTrailer("Charge State:", *c.value);
    EXPECT_EQ(readPrecursorInfo(reader, kScan).precursorCharge, c.expectedCharge);
}

// The unsigned 32-bit values keep their bits as a signed int32, so 4294967295 gives -1 and
// 4294967294 gives -2. UI1 255 and UI2 65535 fit and stay positive. Reals, strings, booleans,
// 64-bit integers, by-reference values and empty values all give 0.
INSTANTIATE_TEST_SUITE_P(
    Values, ChargeTest,
    ::testing::Values(
        ChargeCase{"I2", VariantValue::i2(2), 2},
        ChargeCase{"I2Negative", VariantValue::i2(-3), -3},
        ChargeCase{"I4", VariantValue::i4(-70000), -70000},
        ChargeCase{"I1", VariantValue::i1(-1), -1}, ChargeCase{"UI1", VariantValue::ui1(255), 255},
        ChargeCase{"UI2", VariantValue::ui2(65535), 65535},
        ChargeCase{"UI4", VariantValue::ui4(4294967295u), -1},
        ChargeCase{"Int", VariantValue::int32(4), 4},
        ChargeCase{"UInt", VariantValue::uint32(4294967294u), -2},
        ChargeCase{"R8", VariantValue::r8(2.0), 0}, ChargeCase{"R4", VariantValue::r4(2.0f), 0},
        ChargeCase{"Bstr", VariantValue::bstr("2"), 0},
        ChargeCase{"Bool", VariantValue::boolean(true), 0},
        ChargeCase{"I8", VariantValue::i8(2), 0}, ChargeCase{"UI8", VariantValue::ui8(2), 0},
        ChargeCase{"I4ByRef", VariantValue::byRef(VariantValue::i4(2)), 0},
        ChargeCase{"Empty", VariantValue::empty(), 0}, ChargeCase{"Missing", std::nullopt, 0}),
    [](const ::testing::TestParamInfo<ChargeCase>& info) { return info.param.name; });

// --- The calls themselves.

TEST_F(ScanValuesTest, PrecursorCallsComeInOrderWithExactArguments)
{
    // Both labels get accepted values here, so all four calls run and each result is taken from
    // the reader.
    scan().setTrailer("Monoisotopic M/Z:", VariantValue::r8(444.875));
    scan().setTrailer("Charge State:", VariantValue::i2(2));

    const PrecursorInfo precursor = readPrecursorInfo(reader, kScan);
    EXPECT_EQ(precursor.activationMethod, "CID");
    EXPECT_EQ(precursor.precursorCharge, 2);
    EXPECT_EQ(precursor.precursorMz, 444.875);

    // A copy, because the loops below index into it while trailerCalls holds references to its
    // elements.
    const std::vector<ReaderCall> calls = script.calls();
    // ASSERT rather than EXPECT, because the lines after it index calls 0 to 3 and would read past
    // the end of a shorter list.
    ASSERT_EQ(script.callSequence(),
              (std::vector<ReaderOp>{ReaderOp::GetActivationTypeForScanNum,
                                     ReaderOp::GetPrecursorMassForScanNum,
                                     ReaderOp::GetTrailerExtraValueForScanNum,
                                     ReaderOp::GetTrailerExtraValueForScanNum}))
        << script.callLog();
    for (const ReaderCall& call : calls)
        EXPECT_EQ(call.scan, kScan) << call;
    // The activation call and the mass call both pass MS order 2, the order of the scripted MS2
    // scan.
    EXPECT_EQ(calls[0].msOrder, 2);
    EXPECT_EQ(calls[1].msOrder, 2);
    // Each label exactly, colon included, as a real BSTR of its own length;
    // each VARIANT arrives empty.
    const struct {
        // A reference into the copied call list, which outlives this array.
        const ReaderCall& call;
        const char* label;
    } trailerCalls[] = {{calls[2], "Monoisotopic M/Z:"}, {calls[3], "Charge State:"}};
    for (const auto& expected : trailerCalls) {
        EXPECT_FALSE(expected.call.textIsNull);
        EXPECT_EQ(expected.call.text, expected.label);
        EXPECT_EQ(expected.call.textLength, std::string(expected.label).size());
        EXPECT_EQ(expected.call.valueTypeOnEntry, VT_EMPTY);
    }
}

// A failure of the second trailer call leaves nothing behind: the string
// that the first call handed out and both label strings are freed (the
// sanitizer build reports a leak otherwise), and the error reaches the caller.
TEST_F(ScanValuesTest, FailureAfterAStringValueReleasesEverything)
{
    // A string value is refused as an m/z, but the reader still allocates a BSTR for it, and that
    // string has to be freed on the error path.
    scan().setTrailer("Monoisotopic M/Z:", VariantValue::bstr("none"));
    // The second GetTrailerExtraValueForScanNum call, which reads the charge, fails after the
    // first call has already returned its string.
    script.failOnCall(ReaderOp::GetTrailerExtraValueForScanNum, 2,
                      Failure::withInfo(E_UNEXPECTED, "trailer unreadable"));

    try {
        readPrecursorInfo(reader, kScan);
        FAIL() << "no ReaderError";
    } catch (const ReaderError& error) {
        EXPECT_EQ(error.result(), E_UNEXPECTED);
        EXPECT_EQ(error.description(), "trailer unreadable");
    }
    // The one allocation by the reader is the string value of the first trailer call.
    EXPECT_EQ(script.bstrsHandedOut(), 1);
    // Both trailer calls were made, so the failure came from the second call and not from an
    // earlier one.
    EXPECT_EQ(script.callsOf(ReaderOp::GetTrailerExtraValueForScanNum).size(), 2u);
}

TEST_F(ScanValuesTest, ScanWithoutReactionFailsAsTheReaderSays)
{
    // With no reaction scripted the reader's activation call fails; the ReaderError comes from
    // that call.
    scan().reactions.clear();
    EXPECT_THROW(readPrecursorInfo(reader, kScan), ReaderError);
    // Nothing is called after the failed activation call, so the precursor mass and the trailer
    // are never read.
    EXPECT_EQ(script.callSequence(), std::vector<ReaderOp>{ReaderOp::GetActivationTypeForScanNum});
}

} // namespace
} // namespace corvane
