// The naming of a batch's output files: shortened names where they are
// distinct, whole file names for every input whose shortened name another
// input shares.

#include "conversion/outputnaming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace corvane {
namespace {

struct NamingCase {
    const char* what;
    std::vector<std::string> fileNames;
    std::vector<std::string> expectedOutputs;
};

class OutputNaming : public testing::TestWithParam<NamingCase> {};

TEST_P(OutputNaming, NamesEachInputsOutput)
{
    const NamingCase& c = GetParam();
    EXPECT_EQ(outputPathsFor("/data", c.fileNames, ".mzXML"), c.expectedOutputs);
}

// The outcome depends on the set of names, not on the listing's order.
TEST_P(OutputNaming, IgnoresTheOrderOfTheListing)
{
    const NamingCase& c = GetParam();
    std::vector<std::string> names = c.fileNames;
    std::vector<std::string> expected = c.expectedOutputs;
    std::reverse(names.begin(), names.end());
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(outputPathsFor("/data", names, ".mzXML"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputNaming,
    testing::Values(NamingCase{"none", {}, {}}, NamingCase{"one", {"run.RAW"}, {"/data/run.mzXML"}},
                    NamingCase{"keepsInnerDots",
                               {"run.1.RAW", "run.2.raw"},
                               {"/data/run.1.mzXML", "/data/run.2.mzXML"}},
                    NamingCase{"twoCases",
                               {"run.RAW", "run.raw", "other.Raw"},
                               {"/data/run.RAW.mzXML", "/data/run.raw.mzXML", "/data/other.mzXML"}},
                    NamingCase{"threeCases",
                               {"a.RAW", "a.raw", "a.Raw"},
                               {"/data/a.RAW.mzXML", "/data/a.raw.mzXML", "/data/a.Raw.mzXML"}},
                    // The whole name of run.RAW is the shortened name of run.RAW.raw,
                    // which must then give way too.
                    NamingCase{
                        "wholeNameMeetsAnother",
                        {"run.RAW", "run.raw", "run.RAW.raw"},
                        {"/data/run.RAW.mzXML", "/data/run.raw.mzXML", "/data/run.RAW.raw.mzXML"}}),
    [](const testing::TestParamInfo<NamingCase>& info) { return std::string(info.param.what); });

TEST(OutputNamingPaths, JoinsWithOneSlashWhateverTheDirectoryEndsWith)
{
    EXPECT_EQ(outputPathsFor("/", {"run.RAW"}, ".mzXML"), std::vector<std::string>{"//run.mzXML"});
    EXPECT_EQ(outputPathsFor("/out", {"run.RAW"}, ".mzML.gz"),
              std::vector<std::string>{"/out/run.mzML.gz"});
}

} // namespace
} // namespace corvane
