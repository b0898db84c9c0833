#pragma once
// One output file written whole or not at all: the writer writes to a
// temporary name in the target directory, and the file appears under its
// own name only when commit() renames it there. Anything else (a failure, an
// exception, an interruption) removes the temporary and leaves an earlier
// file of that name as it was.

#include <string>

namespace corvane::cli {

class AtomicOutput {
public:
    // Creates the temporary file (hidden, beside finalPath, so that the
    // rename stays on one file system and a directory listing of .RAW files
    // never meets it). Throws std::system_error when it cannot be created.
    explicit AtomicOutput(std::string finalPath);
    ~AtomicOutput();

    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    const std::string& temporaryPath() const { return temporaryPath_; }
    const std::string& finalPath() const { return finalPath_; }

    // Moves the complete file to its own name, replacing an earlier one.
    // Throws std::system_error when the rename fails (the temporary is then
    // removed by the destructor).
    void commit();

private:
    std::string finalPath_;
    std::string temporaryPath_;
    bool committed_ = false;
};

} // namespace corvane::cli
