/*
 * Writes small mzML documents with MzMlWriter and searches the text read back for the expected
 * terms, attributes, orderings, byte offsets and checksum. A document is written by begin with a
 * run and the spectrum count it announces, one writeSpectrum per spectrum, then end with any SRM
 * transitions; the last test shows that a different count is refused. Most tests go through
 * writeSample and the fixture's run and spectra, changing one field to reach one case. The file
 * also checks the instrument model lookup in psims and the exception for a path that cannot be
 * opened.
 */
#include "mzml/mzmlwriter.h"

#include "documentfixture.h"
#include "standardoutput/psimsterms.h"
#include "standardoutput/sha1.h"

#include "spectrum/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {
namespace {

using testing::documentText;
using testing::elementText;
using testing::TemporaryPath;

// Announces 3 spectra and writes exactly 3, then one SRM transition, so the document holds three
// spectra and three chromatograms: TIC, BPC and the transition. The gzip test needs documentText
// to give the same text for a plain file and a gzip file.
std::string writeSample(const std::string& path, bool gzip,
                        const RunDescription& run = testing::sampleRun())
{
    MzMlWriter writer(path, gzip);
    writer.begin(run, 3);
    writer.writeSpectrum(testing::sampleMs1());
    writer.writeSpectrum(testing::sampleMs2());
    writer.writeSpectrum(testing::sampleMs3());
    TransitionTrace transition;
    transition.precursorMz = 149.0;
    transition.product = {102.6, 103.6};
    transition.polarity = Polarity::Positive;
    transition.timesMinutes = {0.1, 0.2};
    transition.intensities = {10.0, 20.0};
    writer.end({transition});
    return documentText(path);
}

// path_ is declared before text_, so the path exists when the member initializer writes the sample
// into it; each test gets a fresh document.
class MzMlDocument : public ::testing::Test {
protected:
    TemporaryPath path_{"sample.mzML"};
    std::string text_ = writeSample(path_.string(), false);
};

TEST_F(MzMlDocument, IndexPointsAtEverySpectrumAndChromatogram)
{
    // Entries of both indexes, each pairing an id with a byte offset into the document.
    const std::vector<testing::IndexEntry> entries = testing::indexEntries(text_, "idRef");
    for (const testing::IndexEntry& entry : entries) {
        // Each offset must land exactly on the opening tag of its element, not merely near it.
        const std::string at = text_.substr(entry.offset, 120);
        EXPECT_TRUE(at.rfind("<spectrum index=", 0) == 0
                    || at.rfind("<chromatogram index=", 0) == 0)
            << at;
        EXPECT_NE(at.find("id=\"" + entry.id + "\""), std::string::npos) << at;
    }
    // The sample's three spectra, plus the TIC, the BPC and the one transition.
    EXPECT_EQ(entries.size(), 3u + 3u);

    const auto listOffset = testing::textsBetween(text_, "<indexListOffset>", "</indexListOffset>");
    ASSERT_EQ(listOffset.size(), 1u);
    // indexListOffset gives the byte position of the indexList element itself.
    EXPECT_EQ(text_.substr(std::stoull(listOffset.front()), 10), "<indexList");
}

TEST_F(MzMlDocument, ChecksumIsTheSha1OfEverythingBeforeIt)
{
    const std::string tag = "<fileChecksum>";
    const std::size_t at = text_.find(tag);
    ASSERT_NE(at, std::string::npos);
    Sha1 sha1;
    // The hash covers every byte up to the end of the opening fileChecksum tag, so any change
    // earlier in the file changes the 40 hex digits.
    sha1.update(text_.data(), at + tag.size());
    EXPECT_EQ(text_.substr(at + tag.size(), 40), sha1.hexDigest());
    // After the digits only the closing tags and their newlines may follow.
    EXPECT_EQ(text_.substr(at + tag.size() + 40), "</fileChecksum>\n</indexedmzML>\n");
}

TEST_F(MzMlDocument, DescribesTheFileAndTheInstrument)
{
    const std::string source = elementText(text_, "sourceFile ");
    // The sample's file name and serial number contain XML-special characters, which must appear
    // escaped as &amp;, &lt; and &gt;.
    EXPECT_NE(source.find("name=\"run &amp; co.RAW\" location=\"file:///data/runs\""),
              std::string::npos);
    EXPECT_NE(source.find("accession=\"MS:1000569\" name=\"SHA-1\" "
                          "value=\"0123456789abcdef0123456789abcdef01234567\""),
              std::string::npos);
    EXPECT_NE(text_.find("<mzML xmlns=\"http://psi.hupo.org/ms/mzml\""), std::string::npos);
    EXPECT_NE(text_.find("id=\"_2024_run\" version=\"1.1.0\""), std::string::npos);
    EXPECT_NE(text_.find("accession=\"MS:1000556\" name=\"LTQ Orbitrap XL\""), std::string::npos);
    EXPECT_NE(text_.find("name=\"instrument serial number\" value=\"SN&lt;1&gt;\""),
              std::string::npos);
    // The sample's two instrument configurations, which the spectra name as IC1 and IC2.
    EXPECT_NE(text_.find("<instrumentConfigurationList count=\"2\">"), std::string::npos);
    EXPECT_NE(text_.find("name=\"nanoelectrospray\""), std::string::npos);
    EXPECT_NE(text_.find("name=\"orbitrap\""), std::string::npos);
    EXPECT_NE(text_.find("name=\"radial ejection linear ion trap\""), std::string::npos);
    EXPECT_NE(text_.find("name=\"peak picking\""), std::string::npos);
    EXPECT_NE(text_.find("startTimeStamp=\"2016-06-17T10:06:58Z\""), std::string::npos);
}

TEST_F(MzMlDocument, SpectrumCarriesItsValuesInShortestForm)
{
    // elementText finds the first spectrum element, the MS1 spectrum; numbers are expected in
    // shortest form, such as 3000 and 350 with no decimal part.
    const std::string ms1 = elementText(text_, "spectrum ");
    for (const char* expected : {
             "name=\"ms level\" value=\"1\"",
             "name=\"MS1 spectrum\"",
             "name=\"positive scan\"",
             "name=\"centroid spectrum\"",
             "name=\"base peak m/z\" value=\"500.5\"",
             "name=\"total ion current\" value=\"3000\"",
             "name=\"scan start time\" value=\"0.5\" unitCvRef=\"UO\" unitAccession=\"UO:0000031\" "
             "unitName=\"minute\"",
             "name=\"filter string\" value=\"FTMS + p NSI Full ms [350.00-1200.00]\"",
             "name=\"ion injection time\" value=\"0.1\"",
             "name=\"scan window lower limit\" value=\"350\"",
             "instrumentConfigurationRef=\"IC1\"",
             "<binaryDataArray encodedLength=\"24\">",
         })
        EXPECT_NE(ms1.find(expected), std::string::npos) << expected;
}

TEST_F(MzMlDocument, PrecursorsReferToTheirParentsWithActivation)
{
    // Index 1 is the MS2 spectrum; its precursor refers to scan 1 by its native id.
    const std::string ms2 = elementText(text_, "spectrum index=\"1\"");
    for (const char* expected : {
             "<precursor spectrumRef=\"controllerType=0 controllerNumber=1 scan=1\">",
             "name=\"isolation window target m/z\" value=\"445.125\"",
             "name=\"isolation window lower offset\" value=\"1\"",
             "name=\"selected ion m/z\" value=\"444.875\"",
             "name=\"charge state\" value=\"2\"",
             "name=\"collision-induced dissociation\"",
             "name=\"collision energy\" value=\"35\"",
             "instrumentConfigurationRef=\"IC2\"",
         })
        EXPECT_NE(ms2.find(expected), std::string::npos) << expected;

    // The last stage first, its window with the level it was isolated from;
    // the supplemental activation's energy as its own term.
    const std::string ms3 = elementText(text_, "spectrum index=\"2\"");
    EXPECT_NE(ms3.find("<precursorList count=\"2\">"), std::string::npos);
    EXPECT_NE(ms3.find("name=\"negative scan\""), std::string::npos);
    EXPECT_NE(ms3.find("name=\"profile spectrum\""), std::string::npos);
    // Cuts the MS3 spectrum at the end of its first precursor, which is the one isolated from the
    // MS2 stage.
    const std::size_t between = ms3.find("</precursor>");
    const std::string fromMs2 = ms3.substr(0, between);
    for (const char* expected : {
             "spectrumRef=\"controllerType=0 controllerNumber=1 scan=2\"",
             "<userParam name=\"ms level\" value=\"2\"/>",
             "name=\"electron transfer dissociation\"",
             "name=\"supplemental beam-type collision-induced dissociation\"",
             "name=\"collision energy\" value=\"50\"",
             "name=\"supplemental collision energy\" value=\"20\"",
         })
        EXPECT_NE(fromMs2.find(expected), std::string::npos) << expected;
    // The rest holds the precursor from the MS1 stage, with its own collision energy of 35.
    const std::string fromMs1 = ms3.substr(between);
    EXPECT_NE(fromMs1.find("spectrumRef=\"controllerType=0 controllerNumber=1 scan=1\""),
              std::string::npos);
    EXPECT_NE(fromMs1.find("name=\"collision energy\" value=\"35\""), std::string::npos);
    // Neither precursor of the MS3 spectrum has a charge state, and no charge term is written for
    // it.
    EXPECT_EQ(ms3.find("charge state"), std::string::npos);
}

// The base64 of the doubles, as an uncompressed 64-bit array holds them.
std::string base64OfDoubles(const std::vector<double>& values)
{
    // Copies the doubles' bytes in host order, with no compression, before the base64 encoding.
    std::vector<unsigned char> bytes(values.size() * sizeof(double));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    // The output buffer is sized by base64::encodedLength for the byte count.
    std::string text(base64::encodedLength(bytes.size()), '\0');
    base64Encode(bytes.data(), bytes.size(), text.data(), text.size());
    return text;
}

TEST_F(MzMlDocument, ChromatogramsHoldTheTicTheBasePeakAndEachTransition)
{
    EXPECT_NE(text_.find("<chromatogramList count=\"3\""), std::string::npos);
    const std::string tic = elementText(text_, "chromatogram ");
    EXPECT_NE(tic.find("id=\"TIC\" defaultArrayLength=\"3\""), std::string::npos);
    // Searches again from just past the TIC id, so the next chromatogram element found is the BPC.
    const std::string bpc = elementText(text_, "chromatogram ", text_.find("id=\"TIC\"") + 1);
    EXPECT_NE(bpc.find("id=\"BPC\" defaultArrayLength=\"3\""), std::string::npos);
    EXPECT_NE(bpc.find("accession=\"MS:1000628\" name=\"basepeak chromatogram\""),
              std::string::npos);
    // Each spectrum's time and base peak intensity, 0 where it has none.
    EXPECT_NE(bpc.find(base64OfDoubles({0.5, 0.515625, 0.6})), std::string::npos);
    EXPECT_NE(bpc.find(base64OfDoubles({2000.0, 0.0, 0.0})), std::string::npos);
    // In the same way, the element after the BPC is the SRM chromatogram of the single transition.
    const std::string srm = elementText(text_, "chromatogram ", text_.find("id=\"BPC\"") + 1);
    EXPECT_NE(srm.find("name=\"selected reaction monitoring chromatogram\""), std::string::npos);
    EXPECT_NE(srm.find("name=\"isolation window target m/z\" value=\"149\""), std::string::npos);
    EXPECT_NE(srm.find("<product>"), std::string::npos);
}

TEST(MzMlWriter, CentroidValuesAreArraysOfTheirTerms)
{
    TemporaryPath path("arrays.mzML");
    MzMlWriter writer(path.string(), false);
    writer.begin(testing::sampleRun(), 2);
    SpectrumDescription withValues = testing::sampleMs1();
    // Four extra per-peak arrays on the first spectrum, two values each to match its peaks.
    withValues.peaks.noise = {10.5, 11.0};
    withValues.peaks.baseline = {-1.25, 2.0};
    withValues.peaks.resolution = {120000.0, 90000.0};
    withValues.peaks.charge = {2, 0};
    writer.writeSpectrum(withValues);
    SpectrumDescription partly = testing::sampleMs2();
    partly.scanNumber = 2;
    // The second spectrum gets only a charge array.
    partly.peaks.charge = {3};
    writer.writeSpectrum(partly);
    writer.end();
    const std::string text = documentText(path.string());

    const std::string first = elementText(text, "spectrum ");
    // m/z and intensity plus the four extra arrays make 6.
    EXPECT_NE(first.find("<binaryDataArrayList count=\"6\">"), std::string::npos);
    // Each extra term must come after the one before it, starting after the intensity array, which
    // fixes the order noise, baseline, resolution, charge.
    std::size_t previous = first.find("name=\"intensity array\"");
    for (const char* term :
         {"MS:1002742\" name=\"noise array\"", "MS:1002530\" name=\"baseline array\"",
          "MS:1002529\" name=\"resolution array\"", "MS:1000516\" name=\"charge array\""}) {
        const std::size_t at = first.find(term);
        EXPECT_NE(at, std::string::npos) << term;
        EXPECT_GT(at, previous) << term;
        previous = at;
    }
    // The charges as 32-bit integers (2, 0): "AgAAAAAAAAA=".
    const std::size_t charges = first.find("name=\"charge array\"");
    // rfind looks back from the charge array term, so the 32-bit integer term must come before it.
    EXPECT_NE(first.rfind("name=\"32-bit integer\"", charges), std::string::npos);
    EXPECT_NE(first.find("<binary>AgAAAAAAAAA=</binary>", charges), std::string::npos);

    // Searches from the end of the first spectrum to reach the second.
    const std::string second = elementText(text, "spectrum ", text.find("</spectrum>"));
    // Only arrays with values are written: m/z, intensity and charge give 3, and the noise array
    // is left out.
    EXPECT_NE(second.find("<binaryDataArrayList count=\"3\">"), std::string::npos);
    EXPECT_EQ(second.find("noise array"), std::string::npos);
}

TEST(MzMlWriter, GzipHoldsTheSameDocument)
{
    TemporaryPath plain("plain.mzML");
    TemporaryPath packed("packed.mzML.gz");
    const std::string plainText = writeSample(plain.string(), false);
    const std::string packedText = writeSample(packed.string(), true);
    EXPECT_TRUE(testing::isGzip(packed.string()));
    // The gzip file must decompress to exactly the plain document, offsets and checksum included.
    EXPECT_EQ(packedText, plainText);
}

TEST(MzMlWriter, CompressedArraysAreMarked)
{
    TemporaryPath path("zlib.mzML");
    RunDescription run = testing::sampleRun();
    // Per the checks below, m/z at 32 bits, intensity at 64 bits, both zlib-compressed.
    run.binary = {32, 64, true};
    const std::string text = writeSample(path.string(), false, run);
    EXPECT_NE(text.find("name=\"zlib compression\""), std::string::npos);
    EXPECT_EQ(text.find("name=\"no compression\""), std::string::npos);
    const std::string ms1 = elementText(text, "spectrum ");
    // Each precision term comes before its array's type term, inside the same array.
    EXPECT_LT(ms1.find("name=\"32-bit float\""), ms1.find("name=\"m/z array\""));
    EXPECT_LT(ms1.find("name=\"64-bit float\""), ms1.find("name=\"intensity array\""));
}

TEST(MzMlWriter, WithoutInstrumentDataNamesOnlyTheVendor)
{
    TemporaryPath path("bare.mzML");
    // A run with only an id and one spectrum type; the instrument, start time and configuration
    // fields stay at their defaults.
    RunDescription run;
    run.id = "bare";
    run.spectrumTypes = {SpectrumType::Ms1};
    const std::string text = writeSample(path.string(), false, run);
    EXPECT_NE(text.find("name=\"Thermo Fisher Scientific instrument model\" value=\"\""),
              std::string::npos);
    EXPECT_NE(text.find("<instrumentConfigurationList count=\"1\">"), std::string::npos);
    EXPECT_EQ(text.find("<componentList"), std::string::npos);
    EXPECT_EQ(text.find("startTimeStamp"), std::string::npos);
    // Without configurations the spectra name no configuration at all.
    EXPECT_EQ(text.find("instrumentConfigurationRef=\"IC"), std::string::npos);
}

TEST(MzMlWriter, FileContentNamesARepresentationOnlyWhenAllShareIt)
{
    const struct {
        bool centroid, profile;
        const char* expected;
    } cases[] = {
        {true, false, "centroid spectrum"},
        {false, true, "profile spectrum"},
        {true, true, nullptr},
    };
    for (const auto& c : cases) {
        // Written again in each iteration, so each case checks its own document.
        TemporaryPath path("content.mzML");
        RunDescription run = testing::sampleRun();
        // Both true is the mixed case, where fileContent names neither representation.
        run.hasCentroidSpectra = c.centroid;
        run.hasProfileSpectra = c.profile;
        const std::string content =
            elementText(writeSample(path.string(), false, run), "fileContent");
        // A representation term appears exactly when a single one is expected.
        EXPECT_EQ(content.find("centroid spectrum") != std::string::npos
                      || content.find("profile spectrum") != std::string::npos,
                  c.expected != nullptr);
        if (c.expected) {
            EXPECT_NE(content.find(c.expected), std::string::npos) << content;
        }
    }
}

TEST(MzMlWriter, AModelTheVocabularyLacksKeepsItsName)
{
    TemporaryPath path("model.mzML");
    RunDescription run = testing::sampleRun();
    run.instrument.model = "Orbitrap Velos Pro";
    run.instrument.serialNumber = "SN1";
    const std::string text = writeSample(path.string(), false, run);
    // The generic term goes without a value (the mapping rules allow none);
    // the name follows every cvParam as a user parameter.
    const std::size_t generic =
        text.find("name=\"Thermo Fisher Scientific instrument model\" value=\"\"");
    const std::size_t serial = text.find("name=\"instrument serial number\" value=\"SN1\"");
    const std::size_t name = text.find(
        "<userParam name=\"instrument model\" type=\"xsd:string\" value=\"Orbitrap Velos Pro\"/>");
    ASSERT_NE(generic, std::string::npos);
    ASSERT_NE(serial, std::string::npos);
    ASSERT_NE(name, std::string::npos);
    // The generic model term, then the serial number, then the model's name as a user parameter.
    EXPECT_LT(generic, serial);
    EXPECT_LT(serial, name);
}

// In-source CID, FAIMS and zoom, where the mapping rules allow them: the
// voltages in the scan (the source attribute as a user parameter after
// every cvParam), the zoom term beside the spectrum type.
TEST(MzMlWriter, SourceVoltagesAndZoomGoWhereTheRulesAllow)
{
    TemporaryPath path("kinds.mzML");
    SpectrumDescription spectrum = testing::sampleMs1();
    // Zoom mode, both source voltages and an injection time, which the checks below place in
    // order.
    spectrum.mode = ScanMode::Zoom;
    spectrum.sourceOffsetVoltage = 15.0;
    spectrum.compensationVoltage = -45.0;
    spectrum.injectionTimeMs = 20.0;
    {
        MzMlWriter writer(path.string(), false);
        writer.begin(testing::sampleRun(), 1);
        writer.writeSpectrum(spectrum);
        writer.end({});
    }
    const std::string text = elementText(documentText(path.string()), "spectrum ");
    const std::size_t type = text.find("name=\"MS1 spectrum\"");
    const std::size_t zoom = text.find("name=\"zoom scan\" value=\"\"");
    ASSERT_NE(type, std::string::npos);
    ASSERT_NE(zoom, std::string::npos);
    // The zoom term follows the spectrum type term, with an empty value.
    EXPECT_LT(type, zoom);
    const std::string scan = elementText(text, "scan ");
    const std::size_t faims =
        scan.find("accession=\"MS:1001581\" name=\"FAIMS compensation voltage\" value=\"-45\"");
    const std::size_t injection = scan.find("name=\"ion injection time\"");
    const std::size_t offset = scan.find(
        "<userParam name=\"offset voltage\" type=\"xsd:double\" value=\"15\" unitCvRef=\"UO\" "
        "unitAccession=\"UO:0000218\" unitName=\"volt\"/>");
    ASSERT_NE(faims, std::string::npos) << scan;
    ASSERT_NE(injection, std::string::npos) << scan;
    ASSERT_NE(offset, std::string::npos) << scan;
    // The offset voltage user parameter follows the cvParams of the scan, the injection time among
    // them.
    EXPECT_LT(injection, offset);
    EXPECT_EQ(scan.find("MS:1001879"), std::string::npos);
}

TEST(PsiMsTerms, ModelsByTheirNameOrWithoutTheAnalyzerTheExactiveSeriesAppend)
{
    const struct {
        const char* model;
        const char* accession; // nullptr: not in the vocabulary
    } cases[] = {
        {"LTQ Orbitrap XL", "MS:1000556"},
        {"LTQ Orbitrap", "MS:1000449"}, // its own term, not "LTQ" with the suffix dropped
        {"Q Exactive HF-X Orbitrap", "MS:1002877"},
        {"Q Exactive HF-X", "MS:1002877"},
        {"Orbitrap Velos Pro", nullptr},
        {"TSQ Quantum Access Max", nullptr},
        {" Orbitrap", nullptr},
    };
    for (const auto& c : cases) {
        // A lookup that finds no term returns an empty result; the test does not try to read its
        // accession.
        const auto term = psims::instrumentModelTerm(c.model);
        if (c.accession) {
            // ASSERT, because the next line dereferences the term.
            ASSERT_TRUE(term) << c.model;
            EXPECT_EQ(term->accession, c.accession) << c.model;
        } else {
            // A leading space is enough to make a name unknown, so names are matched as given.
            EXPECT_FALSE(term) << c.model;
        }
    }
}

TEST(MzMlWriter, AnUnwritablePathThrowsNamingIt)
{
    const std::string path = "/nonexistent-directory/out.mzML";
    try {
        // The constructor alone must throw; FAIL is reached only when it returns.
        MzMlWriter writer(path, false);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        // The message has to contain the full path it failed to open.
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }
}

TEST(MzMlWriter, ARunWithoutSpectraIsAWholeIndexedDocument)
{
    TemporaryPath path("empty.mzML");
    {
        MzMlWriter writer(path.string(), false);
        // Announcing zero spectra and writing none is a valid, complete run.
        writer.begin(testing::sampleRun(), 0);
        writer.end();
    }
    const std::string text = documentText(path.string());
    EXPECT_NE(text.find("<spectrumList count=\"0\""), std::string::npos);
    // The schema wants at least one offset in an index.
    EXPECT_EQ(text.find("<index name=\"spectrum\">"), std::string::npos);
    // Only the chromatogram index remains, since the TIC is still written with length 0.
    EXPECT_NE(text.find("<indexList count=\"1\">"), std::string::npos);
    EXPECT_NE(text.find("id=\"TIC\" defaultArrayLength=\"0\""), std::string::npos);
    // The document is closed normally; the last 15 characters are the closing root tag and its
    // newline.
    EXPECT_EQ(text.substr(text.size() - 15), "</indexedmzML>\n");
}

// The count announced at the start is held against the elements written: one
// more is refused when it begins, one fewer at the end.
TEST(MzMlWriter, WritingOtherThanTheAnnouncedCountThrows)
{
    struct Case {
        std::size_t announced;
        std::size_t written;
        const char* message;
    };
    // 2 then 1 is refused by end; 0 then 1 and 1 then 2 are refused by the first writeSpectrum
    // past the count.
    for (const Case& c : {Case{2, 1, "2 spectra announced, 1 written at the end"},
                          Case{0, 1, "0 spectra announced, 0 written, and one more"},
                          Case{1, 2, "1 spectra announced, 1 written, and one more"}}) {
        // Each case writes its own file through its own writer.
        const TemporaryPath path("count.mzML");
        MzMlWriter writer(path.string(), false);
        writer.begin(testing::sampleRun(), c.announced);
        try {
            for (std::size_t i = 0; i < c.written; ++i)
                writer.writeSpectrum(testing::sampleMs1());
            writer.end();
            // ADD_FAILURE rather than FAIL, so the loop goes on to the remaining cases.
            ADD_FAILURE() << c.announced << " announced, " << c.written << " written: no exception";
        } catch (const std::logic_error& error) {
            // A std::logic_error whose message names both counts and when the mismatch was found.
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

} // namespace
} // namespace corvane
