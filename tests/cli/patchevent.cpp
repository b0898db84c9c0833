// Writes a copy of a .RAW file whose first COUNT scans' own scan events hold
// VALUE in preamble byte BYTE, for the process tests of what corvane-convert
// says of values the reader cannot decode:
//   corvane_patchevent INPUT OUTPUT BYTE VALUE COUNT

#include "tests/support/eventpatch.h"

#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::cerr << "usage: corvane_patchevent INPUT OUTPUT BYTE VALUE COUNT\n";
        return 2;
    }
    try {
        std::ifstream input(argv[1], std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(input)),
                                        std::istreambuf_iterator<char>());
        if (!input.eof() && !input)
            throw std::runtime_error(std::string("cannot read ") + argv[1]);
        corvane::test::patchEventPreambles(bytes, std::stoull(argv[3]),
                                           static_cast<std::uint8_t>(std::stoul(argv[4])),
                                           std::stoull(argv[5]));
        std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
        output.write(reinterpret_cast<const char*>(bytes.data()),
                     static_cast<std::streamsize>(bytes.size()));
        output.close();
        if (!output)
            throw std::runtime_error(std::string("cannot write ") + argv[2]);
    } catch (const std::exception& error) {
        std::cerr << "corvane_patchevent: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
