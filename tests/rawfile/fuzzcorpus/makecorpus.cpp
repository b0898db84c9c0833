// Writes the synthetic seed corpus of the .RAW fuzzer into a directory:
//   corvane_rawfile_corpus OUTPUT_DIR
// Prints how many files and bytes it wrote.

#include "tests/rawfile/fuzzcorpus/syntheticraw.h"

#include <cstdio>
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
    const auto files = corvane::test::synthetic::corpus();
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
