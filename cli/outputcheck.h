#pragma once
// Whether a file at an output's name is a whole document: what
// --skip-existing asks before it calls an output up to date. corvane-convert
// writes every output whole or not at all, but another program may not: the
// window leaves a document it could not finish under its own name.

#include "cli/options.h"

#include <string>

namespace corvane::cli {

// True when the file ends as a document of the chosen format ends: the end
// tag of its root element (an MGF: its last block's END IONS, or nothing at
// all for a run without MSn spectra), then at most white space (read through gzip for
// --gzip, whose stream must end whole too). A metadata file must be whole
// JSON.
bool isWholeDocument(const std::string& path, const Options& options);
bool isWholeMetadata(const std::string& path);

} // namespace corvane::cli
