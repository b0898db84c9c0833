// Writes a copy of a .RAW file whose first COUNT scans' own scan events hold
// VALUE in preamble byte BYTE, for the process tests of what corvane-convert
// says of values the reader cannot decode:
//   corvane_patchevent INPUT OUTPUT BYTE VALUE COUNT

#include "tests/cli/filebytes.h"
#include "tests/support/eventpatch.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::cerr << "usage: corvane_patchevent INPUT OUTPUT BYTE VALUE COUNT\n";
        return 2;
    }
    try {
        std::vector<std::uint8_t> bytes = corvane::test::readFileBytes(argv[1]);
        corvane::test::patchEventPreambles(bytes, std::stoull(argv[3]),
                                           static_cast<std::uint8_t>(std::stoul(argv[4])),
                                           std::stoull(argv[5]));
        corvane::test::writeFileBytes(argv[2], bytes);
    } catch (const std::exception& error) {
        std::cerr << "corvane_patchevent: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
