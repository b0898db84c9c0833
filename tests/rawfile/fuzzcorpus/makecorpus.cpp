// Writes the synthetic seed corpus of the .RAW fuzzer into a directory:
//   corvane_rawfile_corpus OUTPUT_DIR
// Prints how many files and bytes it wrote. Besides the generator's files,
// copies of a few of them with one field damaged (fielddamage.h), which the
// reader must refuse: seeds next to the fields whose values it checks.

#include "rawfile/rawfile.h"
#include "tests/rawfile/fuzzcorpus/fielddamage.h"
#include "tests/rawfile/fuzzcorpus/syntheticraw.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <filesystem>
#include <fstream>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " OUTPUT_DIR\n";
        return 2;
    }
    const std::filesystem::path directory = argv[1];
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
        std::cerr << "cannot create " << directory << ": " << error.message() << "\n";
        return 1;
    }
    std::size_t bytes = 0;
    auto files = corvane::test::synthetic::corpus();
    for (const char* base :
         {"v57-scans.raw", "v64-scans.raw", "v66-scans.raw", "v66-templates.raw"}) {
        const auto found = std::find_if(files.begin(), files.end(),
                                        [&](const auto& file) { return file.name == base; });
        if (found == files.end())
            continue;
        const corvane::test::Bytes intact = found->bytes;
        const auto raw = corvane::rawfile::RawFile::fromBytes(
            corvane::rawfile::ByteView(intact.data(), intact.size()));
        const std::string stem = std::string(base).substr(0, std::strlen(base) - 4);
        for (const auto& damage :
             corvane::test::openTimeFieldDamages(raw.firstScan(), raw.lastScan())) {
            corvane::test::Bytes copy = intact;
            damage.apply(copy);
            files.push_back({stem + "-" + damage.name + ".raw", std::move(copy),
                             damage.incomplete ? corvane::test::synthetic::Expected::incomplete
                                               : corvane::test::synthetic::Expected::damaged,
                             std::nullopt});
        }
    }
    for (const auto& file : files) {
        std::ofstream out(directory / file.name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.bytes.data()),
                  static_cast<std::streamsize>(file.bytes.size()));
        if (!out) {
            std::cerr << "cannot write " << (directory / file.name) << "\n";
            return 1;
        }
        bytes += file.bytes.size();
    }
    std::cout << files.size() << " synthetic .RAW files, " << bytes << " bytes, in "
              << directory.string() << "\n";
    return 0;
}
