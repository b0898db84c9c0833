// How the parser meets files whose structures it must refuse, or accept
// although they look unusual: patched copies of the sample files, one change
// each, with the outcome the format calls for.

#include "rawfile/rawerrors.h"
#include "rawfile/rawfile.h"
#include "tests/rawfile/fuzzcorpus/fielddamage.h"
#include "tests/rawfile/rawsample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace corvane::rawfile {
namespace {

using test::storeI64;
using test::storeU16;
using test::storeU32;

using test::Landmarks;
using test::landmarksOf;

// The results a patched sample can have: it opens, or it throws one of the five error classes that
// runCase catches, each mapped to one value here.
enum class Outcome { Opens, NotRaw, Unsupported, NoMs, Incomplete, Damaged };

// Gives each outcome a printable name, so a failed comparison prints, say, "IncompleteFile"
// against "opens". The final return is reached only for a value outside the enumerators.
const char* outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Opens: return "opens";
    case Outcome::NotRaw: return "NotRawFile";
    case Outcome::Unsupported: return "UnsupportedVersion";
    case Outcome::NoMs: return "NoMsController";
    case Outcome::Incomplete: return "IncompleteFile";
    case Outcome::Damaged: return "FormatError";
    }
    return "?";
}

// Where the file's last trailer-extra record starts, and its size.
std::pair<std::uint64_t, std::uint64_t> lastTrailerRecord(const std::vector<std::uint8_t>& bytes)
{
    // Opens the bytes as they are, so callers must pass them before changing anything. A record's
    // size is the sum of its fields' sizes.
    const RawFile intact = RawFile::fromBytes(test::viewOf(bytes));
    std::uint64_t size = 0;
    for (const GenericField& field : intact.trailerFields())
        size += field.size;
    // Records lie back to back from the trailer address, so the last one starts count minus one
    // records in. With 13-byte records, 3 of them and an address of 1000, it starts at 1000 + 2 ×
    // 13 = 1026.
    const std::uint64_t last = intact.runHeader().trailerAddress
        + (static_cast<std::uint64_t>(intact.runHeader().trailerCount) - 1) * size;
    return {last, size};
}

// One patched sample: which file to load, the change to make to it, and what opening the result
// must give.
struct PatchCase {
    const char* name;
    const char* sample;
    // Receives the sample's bytes and the landmarks found in the intact copy. Offsets can then be
    // written relative to the raw-file info, the run header, a controller entry or a scan index
    // entry.
    std::function<void(std::vector<std::uint8_t>&, const Landmarks&)> patch;
    Outcome outcome;
    const char* message; // part of the error text, or nullptr
    // Also receives the unpatched sample, opened again, so a value can be compared with the intact
    // one. An empty function means no check is run.
    std::function<void(const RawFile&, const RawFile& intact)> check; // when it opens
};

void runCase(const PatchCase& c)
{
    // Labels every failure below with the case's name, since all the cases share one test body.
    SCOPED_TRACE(c.name);
    auto bytes = test::readSampleBytes(c.sample);
    // GTEST_SKIP returns from runCase, so a missing sample marks the case as skipped rather than
    // failed.
    if (!bytes)
        GTEST_SKIP() << "sample file missing: " << c.sample << " (set CORVANE_SHARED_DIR)";
    // Landmarks are taken before patching because finding them opens the file, and the patched
    // bytes may no longer open.
    const Landmarks at = landmarksOf(*bytes);
    // Kept unpatched so that check can compare against the intact file.
    const std::vector<std::uint8_t> intactBytes = *bytes;
    c.patch(*bytes, at);

    // Stays Opens unless one of the clauses below catches. An exception of any other type leaves
    // this function, and gtest fails the case with it.
    Outcome got = Outcome::Opens;
    std::string message;
    try {
        const RawFile file = RawFile::fromBytes(test::viewOf(*bytes));
        // The check runs inside the try, so an error it throws becomes the outcome. A case
        // expecting Opens then fails, with that error's text as the message.
        if (c.check)
            c.check(file, RawFile::fromBytes(test::viewOf(intactBytes)));
    } catch (const NotRawFile& e) {
        got = Outcome::NotRaw, message = e.what();
    } catch (const UnsupportedVersion& e) {
        got = Outcome::Unsupported, message = e.what();
    } catch (const NoMsController& e) {
        got = Outcome::NoMs, message = e.what();
    } catch (const IncompleteFile& e) {
        got = Outcome::Incomplete, message = e.what();
    } catch (const FormatError& e) {
        got = Outcome::Damaged, message = e.what();
    }
    // The caught error's text is streamed as the message, so a wrong outcome shows what the parser
    // said.
    EXPECT_EQ(outcomeName(got), std::string(outcomeName(c.outcome))) << message;
    // Only a part of the text is required, so the wording around it can change. When nothing was
    // thrown the message is empty, and any required text then fails.
    if (c.message) {
        EXPECT_NE(message.find(c.message), std::string::npos)
            << "message \"" << message << "\" lacks \"" << c.message << "\"";
    }
}

// Passes only when read throws Error and its what() contains text. Returning normally adds a
// non-fatal failure. An exception of another type propagates to the test.
template <typename Error>
void expectScanError(const std::function<void()>& read, const std::string& text)
{
    try {
        read();
        ADD_FAILURE() << "no error; expected one saying \"" << text << "\"";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
    }
}

// Built once, on the first call, and kept for the life of the program. ValuesIn copies every
// element into the parameter set.
const std::vector<PatchCase>& patchCases()
{
    static const std::vector<PatchCase> cases = {
        {"format version 8 is refused",
         "small.RAW",
         [](auto& b, auto&) { storeU32(b, 36, 8); },
         Outcome::Unsupported,
         "unsupported format version 8",
         {}},
        {"format version 56 is refused",
         "small.RAW",
         [](auto& b, auto&) { storeU32(b, 36, 56); },
         Outcome::Unsupported,
         "unsupported format version 56",
         {}},
        {"format version 67 is refused",
         "small2.RAW",
         [](auto& b, auto&) { storeU32(b, 36, 67); },
         Outcome::Unsupported,
         "unsupported format version 67",
         {}},
        {"another magic number is not a RAW file",
         "small.RAW",
         [](auto& b, auto&) { storeU16(b, 0, 0xA102); },
         Outcome::NotRaw,
         nullptr,
         {}},
        {"another signature is not a RAW file",
         "small.RAW",
         [](auto& b, auto&) { storeU16(b, 2, 'f'); },
         Outcome::NotRaw,
         nullptr,
         {}},
        {"no controllers",
         "small2.RAW",
         [](auto& b, auto& at) { storeU32(b, at.rawFileInfo + 28, 0); },
         Outcome::NoMs,
         "no MS controller",
         {}},
        {"no controllers while acquiring",
         "small2.RAW",
         [](auto& b, auto& at) {
             // Controller count 0 together with the acquiring flag set. The case requires
             // IncompleteFile here, not NoMsController, when both conditions hold.
             storeU32(b, at.rawFileInfo + 28, 0);
             storeU32(b, at.rawFileInfo + 20, 1);
         },
         Outcome::Incomplete,
         "looks incomplete: still being written or copied? (its header marks it as still being "
         "acquired)",
         {}},
        {"an MS controller while acquiring",
         "small.RAW",
         [](auto& b, auto& at) { storeU32(b, at.rawFileInfo + 20, 1); },
         Outcome::Incomplete,
         "still being acquired",
         {}},
        {"a run header (32-bit form) that does not record its own address",
         "small.RAW",
         [](auto& b, auto& at) { storeU32(b, at.runHeader + 7396, 0); },
         Outcome::Incomplete,
         "run header is blank",
         {}},
        {"a run header (64-bit form) without its controller entry's copy",
         "small2.RAW",
         [](auto& b, auto& at) { storeI64(b, at.runHeader + 7472, 0); },
         Outcome::Incomplete,
         "run header is blank",
         {}},
        {"a blank last scan index entry",
         "small2.RAW",
         [](auto& b, auto& at) {
             // The entry's offset is scanIndexAddress + (lastScan − firstScan) × entry size. With
             // this sample's scans 1 to 95, that is 94 entries past the start of the index.
             const std::uint64_t entry = at.indexEntry(at.run.lastScan);
             std::fill(
                 b.begin() + static_cast<std::ptrdiff_t>(entry),
                 b.begin() + static_cast<std::ptrdiff_t>(entry + at.layout.scanIndexEntrySize), 0);
         },
         Outcome::Incomplete,
         "scan index's last entry is blank",
         {}},
        {"a blank last scan index entry in a layout whose entry size is inferred",
         "small2.RAW",
         [](auto& b, auto& at) {
             storeU32(b, 36, 65); // same sizes as 66, but checked scan by scan
             // The landmarks were found in the intact version-66 file, so the entry blanked is the
             // same one as in the previous case.
             const std::uint64_t entry = at.indexEntry(at.run.lastScan);
             std::fill(
                 b.begin() + static_cast<std::ptrdiff_t>(entry),
                 b.begin() + static_cast<std::ptrdiff_t>(entry + at.layout.scanIndexEntrySize), 0);
         },
         Outcome::Incomplete,
         "scan index's last entry is blank",
         {}},
        {"the end of the per-scan events blank, the trailer records written",
         "small.RAW",
         [](auto& b, auto& at) {
             // The last 200 bytes of the stream: the last event (about 140
             // bytes here) and the end of the one before it.
             const std::uint64_t end = at.run.trailerAddress;
             // The trailer address marks where the event stream ends, so the blanked range runs up
             // to it and not past it.
             std::fill(b.begin() + static_cast<std::ptrdiff_t>(end - 200),
                       b.begin() + static_cast<std::ptrdiff_t>(end), 0);
         },
         Outcome::Incomplete,
         "last per-scan scan event is blank",
         {}},
        {"a blank last trailer-extra record at the end of the file",
         "sample.raw",
         [](auto& b, auto&) {
             // Blanks from the start of the last record to the end of the file, so nothing after
             // that record holds data.
             const auto [last, size] = lastTrailerRecord(b);
             std::fill(b.begin() + static_cast<std::ptrdiff_t>(last), b.end(), 0);
         },
         Outcome::Incomplete,
         "last trailer-extra record is blank, and so is the rest of the file",
         {}},
        {"a blank last trailer-extra record followed by another controller's data",
         "Thermo-SRM.raw",
         [](auto& b, auto&) {
             // Blanks exactly one record and leaves whatever follows it in place. The file must
             // still open with its full scan range.
             const auto [last, size] = lastTrailerRecord(b);
             std::fill(b.begin() + static_cast<std::ptrdiff_t>(last),
                       b.begin() + static_cast<std::ptrdiff_t>(last + size), 0);
         },
         Outcome::Opens, nullptr,
         [](const RawFile& file, const RawFile& intact) {
             EXPECT_EQ(file.lastScan(), intact.lastScan());
         }},
        {"a UV controller only",
         "small.RAW",
         [](auto& b, auto& at) { storeU32(b, at.controllerEntry(0), 4); },
         Outcome::NoMs,
         "no MS controller",
         {}},
        {"the MS controller second, after a UV one", "small.RAW",
         [](auto& b, auto& at) {
             // Makes the table hold two controllers. Entry 1 becomes the MS controller, given the
             // run header's real address. Entry 0 gets type 4, the value the UV-only case uses,
             // and another address. The file must still open with the intact scan range, so the MS
             // controller has to be found past entry 0.
             storeU32(b, at.rawFileInfo + 28, 2);
             storeU32(b, at.controllerEntry(1), 0);
             storeU32(b, at.controllerEntry(1) + 8, static_cast<std::uint32_t>(at.runHeader));
             storeU32(b, at.controllerEntry(0), 4);
             storeU32(b, at.controllerEntry(0) + 8, 0xFFFFFFF0u);
         },
         Outcome::Opens, nullptr,
         [](const RawFile& file, const RawFile& intact) {
             EXPECT_EQ(file.lastScan(), intact.lastScan());
         }},
        {"a controller count beyond the table",
         "small2.RAW",
         [](auto& b, auto& at) { storeU32(b, at.rawFileInfo + 28, 65); },
         Outcome::Damaged,
         "controller count",
         {}},
        {"the MS run header outside the file",
         "small2.RAW",
         [](auto& b, auto& at) {
             // Other cases patch the run header at offsets up to 7472, so a run header starting
             // 100 bytes before the end of the file cannot fit.
             storeI64(b, at.controllerEntry(0) + 8, static_cast<std::int64_t>(b.size()) - 100);
         },
         Outcome::Damaged,
         "run header",
         {}},
        {"an empty run opens with no scans", "small2.RAW",
         [](auto& b, auto& at) { storeU32(b, at.runHeader + 12, at.run.firstScan - 1); },
         Outcome::Opens, nullptr,
         [](const RawFile& file, const RawFile& original) {
             // The last scan is set to first − 1: with a first scan of 1 the last is 0 and the
             // count is 0.
             EXPECT_EQ(file.scanCount(), 0u);
             EXPECT_EQ(file.lastScan(), file.firstScan() - 1);
             // The fields are the run's, with or without scans.
             ASSERT_EQ(file.trailerHeader().size(), original.trailerHeader().size());
             EXPECT_FALSE(file.trailerHeader().empty());
             // A scan request on an empty run is refused as InvalidRequest, not as a format error.
             expectScanError<InvalidRequest>([&] { file.msOrder(file.firstScan()); }, "no scans");
         }},
        {"a scan range running backwards",
         "small2.RAW",
         [](auto& b, auto& at) { storeU32(b, at.runHeader + 12, at.run.firstScan - 2); },
         Outcome::Damaged,
         "scan range",
         {}},
        {"more scans than the index can hold",
         "small.RAW",
         [](auto& b, auto& at) { storeU32(b, at.runHeader + 12, 0x7FFFFFFF); },
         Outcome::Damaged,
         "scan index",
         {}},
        {"the scan index outside the file",
         "small.RAW",
         [](auto& b, auto& at) {
             // Each index entry is at least 12 bytes long, since a word is patched at offset 8 of
             // one. An index starting 10 bytes before the end therefore cannot hold even one
             // entry.
             storeU32(b, at.runHeader + 28, static_cast<std::uint32_t>(b.size() - 10));
         },
         Outcome::Damaged,
         "scan index",
         {}},
        {"a negative 64-bit scan index address",
         "small2.RAW",
         [](auto& b, auto& at) { storeI64(b, at.runHeader + 7408, -72); },
         Outcome::Damaged,
         "negative",
         {}},
        {"more trailer-extra records than the file holds",
         "small2.RAW",
         [](auto& b, auto& at) { storeU32(b, at.runHeader + 7380, 0x7FFFFFFF); },
         Outcome::Damaged,
         "trailer-extra records",
         {}},
        // The run's first and last scan numbers against the counts the file
        // holds besides them.
        {"a last scan number cut short",
         "sample.raw",
         [](auto& b, auto& at) { storeU32(b, at.runHeader + 12, 62); },
         Outcome::Damaged,
         "scans 1 to 62 (62) are fewer than its 574 per-scan scan events",
         {}},
        {"a first scan number moved up",
         "small2.RAW",
         [](auto& b, auto& at) { storeU32(b, at.runHeader + 8, 5); },
         Outcome::Damaged,
         "are fewer than its 95 per-scan scan events",
         {}},
        {"a last scan number cut short where templates serve",
         "Thermo-SRM.raw",
         [](auto& b, auto& at) { storeU32(b, at.runHeader + 12, 100); },
         Outcome::Damaged,
         "are fewer than its 2778 trailer-extra records",
         {}},
        {"first and last scan numbers moved together",
         "small2.RAW",
         [](auto& b, auto& at) {
             // Both ends shift by one, so the count stays at 95 and passes the count checks of the
             // cases above. Only the scan numbers in the index entries, 1 to 95, can reveal the
             // change.
             storeU32(b, at.runHeader + 8, 2);
             storeU32(b, at.runHeader + 12, 96);
         },
         Outcome::Damaged,
         "disagree with the scan index, whose entries hold scans 1 to 95",
         {}},
        // Trailer-extra records that do not hold what their fields say.
        {"the trailer address moved by a few bytes",
         "small2.RAW",
         [](auto& b, auto&) { test::moveTrailerAddress(b, -6); },
         Outcome::Damaged,
         "not where the trailer-extra records begin",
         {}},
        {"the trailer address moved where templates serve",
         "Thermo-SRM.raw",
         [](auto& b, auto&) { test::moveTrailerAddress(b, -3); },
         Outcome::Damaged,
         "not where the trailer-extra records begin",
         {}},
        {"a charge state of 8192",
         "small2.RAW",
         [](auto& b, auto&) { test::setTrailerValue(b, 40, "Charge State:", 8192); },
         Outcome::Damaged,
         "scan 40: \"Charge State:\" holds 8192",
         {}},
        {"a precursor m/z of 1.5e-154",
         "small2.RAW",
         [](auto& b, auto&) { test::setTrailerValue(b, 7, "Monoisotopic M/Z:", 1.5e-154); },
         Outcome::Damaged,
         "holds 1.5e-154, not an m/z",
         {}},
        {"a subnormal real",
         "small2.RAW",
         [](auto& b, auto&) { test::setTrailerValue(b, 7, "Monoisotopic M/Z:", 5.3e-315); },
         Outcome::Damaged,
         "not a number an instrument records",
         {}},
        {"a precursor m/z beyond any instrument's",
         "small2.RAW",
         [](auto& b, auto&) { test::setTrailerValue(b, 7, "Monoisotopic M/Z:", 3e9); },
         Outcome::Damaged,
         "not an m/z",
         {}},
        {"a flag byte that is neither 0 nor 1",
         "small2.RAW",
         [](auto& b, auto&) { b[test::trailerFieldOffset(b, 9, "Reagent Ion AGC:")] = 0x40; },
         Outcome::Damaged,
         "not a yes or no",
         {}},
        {"a copy cut inside the last record's precursor m/z",
         "small2.RAW",
         [](auto& b, auto&) { test::cutInsideLastTrailerValue(b, "Monoisotopic M/Z:", 445.12); },
         Outcome::Incomplete,
         "\"Monoisotopic M/Z:\"",
         {}},
        {"a huge error-log count",
         "small2.RAW",
         [](auto& b, auto& at) { storeU32(b, at.runHeader + 20, 0x7FFFFFFF); },
         Outcome::Damaged,
         "error log",
         {}},
        {"fewer scan events than scans: the rest have none", "small2.RAW",
         [](auto& b, auto& at) { storeU32(b, at.runHeader + 7376, 10); }, Outcome::Opens, nullptr,
         [](const RawFile& file, const RawFile& intact) {
             // With scan events for only 10 scans, scan 10 keeps its event and scan 11 fails. Scan
             // 11's retention time, which needs no event, still reads as before.
             EXPECT_EQ(file.msOrder(10), intact.msOrder(10));
             expectScanError<FormatError>([&] { file.msOrder(11); }, "scan 11: no scan event");
             EXPECT_EQ(file.retentionTime(11), intact.retentionTime(11));
         }},
        {"fewer trailer records than scans: the rest have none", "small2.RAW",
         [](auto& b, auto& at) { storeU32(b, at.runHeader + 7380, 10); }, Outcome::Opens, nullptr,
         [](const RawFile& file, const RawFile&) {
             // With trailer records for only 10 scans, scan 10 still has one and scan 11 fails.
             // Yet an unknown label on scan 11 gives not-present rather than the missing-record
             // error.
             EXPECT_TRUE(file.trailerValue(10, "Charge State:"));
             expectScanError<FormatError>([&] { file.trailerValue(11, "Charge State:"); },
                                          "scan 11: no trailer-extra record");
             EXPECT_FALSE(file.trailerValue(11, "No Such Label:"))
                 << "a missing label stays not present";
         }},
        {"a template that the hierarchy lacks", "Thermo-SRM.raw",
         [](auto& b, auto& at) { storeU32(b, at.indexEntry(5) + 8, 0xFFFFFFFFu); }, Outcome::Opens,
         nullptr,
         [](const RawFile& file, const RawFile& intact) {
             // The 32-bit word at offset 8 of scan 5's index entry is set to all ones. The
             // expected text shows it read as a segment and an event of 65535 each. The
             // neighbouring scan 6 is unaffected.
             expectScanError<FormatError>([&] { file.msOrder(5); },
                                          "scan 5: no scan event (segment 65535, event 65535");
             expectScanError<FormatError>([&] { file.isProfile(5); }, "scan 5: no scan event");
             EXPECT_EQ(file.msOrder(6), intact.msOrder(6));
         }},
        // Versions whose layout is inferred: where the inferred sizes are those
        // of the file, it reads; where they are not, it fails instead of guessing.
        {"version 58 read with the layout of 57", "small.RAW",
         [](auto& b, auto&) { storeU32(b, 36, 58); }, Outcome::Opens, nullptr,
         [](const RawFile& file, const RawFile& intact) {
             // The version word now says 58, but the layout chosen for it must read every scan
             // exactly as the intact file does.
             for (std::int32_t scan = file.firstScan(); scan <= file.lastScan(); ++scan) {
                 EXPECT_EQ(file.msOrder(scan), intact.msOrder(scan));
                 EXPECT_EQ(file.reactionCount(scan), intact.reactionCount(scan));
             }
         }},
        {"a version-66 file taken as 65 (48-byte reactions)",
         "small2.RAW",
         [](auto& b, auto&) { storeU32(b, 36, 65); },
         Outcome::Damaged,
         nullptr,
         {}},
        {"a version-63 file taken as 62 (120-byte preamble)",
         "100225.raw",
         [](auto& b, auto&) { storeU32(b, 36, 62); },
         Outcome::Damaged,
         nullptr,
         {}},
    };
    return cases;
}

// Parameterised over patchCases(), so each case becomes one test.
class RawFileStructure : public ::testing::TestWithParam<PatchCase> {};

TEST_P(RawFileStructure, PatchedSampleGivesTheExpectedOutcome)
{
    runCase(GetParam());
}

// gtest names may hold only letters, digits and underscores, so every other character becomes '_'.
// For example, "format version 8 is refused" becomes format_version_8_is_refused. Names must
// remain unique after this mapping, so two cases differing only in punctuation would clash.
INSTANTIATE_TEST_SUITE_P(Patches, RawFileStructure, ::testing::ValuesIn(patchCases()),
                         [](const ::testing::TestParamInfo<PatchCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// Requests a file cannot answer, on an intact sample.
class RawFileRequests : public ::testing::Test {
protected:
    // A missing sample skips every test of the fixture. The bytes are kept so that each test can
    // open its own RawFile.
    void SetUp() override
    {
        auto bytes = test::readSampleBytes("small2.RAW");
        if (!bytes)
            GTEST_SKIP() << "sample file missing: small2.RAW (set CORVANE_SHARED_DIR)";
        bytes_ = std::move(*bytes);
    }
    // Parses the kept bytes anew on each call, so no two tests share a RawFile.
    RawFile file() const { return RawFile::fromBytes(test::viewOf(bytes_)); }
    std::vector<std::uint8_t> bytes_;
};

TEST_F(RawFileRequests, ScansOutsideTheRunAreNamedInTheError)
{
    const RawFile raw = file();
    // 0 and 96 lie just outside scans 1 to 95. -1, INT_MIN and INT_MAX are extremes where
    // subtracting the first scan could overflow a 32-bit int. Every accessor must still name the
    // scan in its error.
    for (const std::int32_t scan : {0, 96, -1, INT_MIN, INT_MAX}) {
        const std::string name =
            "scan " + std::to_string(scan) + " is outside the run (scans 1 to 95)";
        expectScanError<InvalidRequest>([&] { raw.msOrder(scan); }, name);
        expectScanError<InvalidRequest>([&] { raw.retentionTime(scan); }, name);
        expectScanError<InvalidRequest>([&] { raw.isProfile(scan); }, name);
        expectScanError<InvalidRequest>([&] { raw.precursorMass(scan, 0); }, name);
        expectScanError<InvalidRequest>([&] { raw.trailerValue(scan, "No Such Label:"); }, name);
        expectScanError<InvalidRequest>([&] { raw.packetLocation(scan); }, name);
        std::vector<double> list;
        expectScanError<InvalidRequest>([&] { raw.massList(scan, list); }, name);
    }
}

TEST_F(RawFileRequests, AReactionTheScanLacksIsAnInvalidRequest)
{
    const RawFile raw = file();
    // Scan 1 is MS1 and holds no reactions, so even reaction 0 is refused. Scan 2 is MS2 with one
    // reaction, so index 1 is the first one out of range.
    ASSERT_EQ(raw.msOrder(1), 1);
    expectScanError<InvalidRequest>([&] { raw.precursorMass(1, 0); },
                                    "scan 1: no reaction 0 (the scan has 0)");
    // A negative reaction index is refused in the same way.
    expectScanError<InvalidRequest>([&] { raw.activationType(1, -1); }, "scan 1: no reaction -1");
    ASSERT_EQ(raw.msOrder(2), 2);
    expectScanError<InvalidRequest>([&] { raw.precursorMass(2, 1); },
                                    "scan 2: no reaction 1 (the scan has 1)");
}

TEST_F(RawFileRequests, ALabelTheFileLacksIsNotPresent)
{
    const RawFile raw = file();
    // Labels must match exactly, trailing colon included: "Charge State" is absent while "Charge
    // State:" is present. The empty label is absent too.
    EXPECT_FALSE(raw.trailerValue(2, "Charge State"));
    EXPECT_FALSE(raw.trailerValue(2, ""));
    ASSERT_TRUE(raw.trailerValue(2, "Charge State:"));
}

} // namespace
} // namespace corvane::rawfile
