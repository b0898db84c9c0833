#pragma once
// How the output files of one batch are named. Qt-free, so that the window
// and the command-line converter follow the one rule.

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The extension of the reduced form's outputs, the window's and
// corvane-convert's alike.
inline constexpr char kReducedFormExtension[] = ".mzXML";

// The output path of each input file of one directory, in input order:
// outputDirectory, "/", the file name up to its last dot, then extension
// (".mzXML"): run.1.RAW -> run.1.mzXML. The "/" is always inserted, so a
// directory string ending in "/" gives a doubled slash, which file systems
// read as one.
//
// When two or more inputs would share an output path (run.RAW and run.raw,
// which Linux file systems tell apart), each of them is named after its
// whole file name instead (run.RAW.mzXML, run.raw.mzXML), so that no output
// replaces another. The rule is applied until no two outputs meet, and the
// result does not depend on the order of the inputs. fileNames are the
// distinct names of one directory.
std::vector<std::string> outputPathsFor(std::string_view outputDirectory,
                                        const std::vector<std::string>& fileNames,
                                        std::string_view extension);

} // namespace corvane
