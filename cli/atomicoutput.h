#pragma once
// One output file written whole or not at all: the writer writes to a
// temporary file in the target directory, and the file appears under its
// own name only when commit() has flushed it to disk and renamed it there.
// Anything else (a failure, an exception, an interruption) removes the
// temporary and leaves an earlier file of that name as it was.
//
// Where the file system has unnamed temporary files (Linux's O_TMPFILE:
// ext4, XFS, Btrfs, tmpfs), the temporary has no name until commit() links
// it, so that not even SIGKILL or a crash can leave it behind. Elsewhere
// (NFS, some FUSE file systems) it has a short hidden name,
// ".OUTPUT.corvane-HOST-PID-RANDOM.part", the output's name shortened so
// that the whole stays within the file system's name limit for every legal
// output name; a temporary of a process that died is removed by the next
// run that writes that output (removeStaleTemporaries).

#include <string>
#include <vector>

namespace corvane::cli {

class AtomicOutput {
public:
    // Creates the temporary beside finalPath (so that the rename stays on
    // one file system). Throws std::system_error when it cannot be created.
    explicit AtomicOutput(std::string finalPath);
    ~AtomicOutput();

    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    // The path for the writer to open and write the temporary through:
    // "/proc/self/fd/N" for an unnamed file, its hidden name otherwise.
    const std::string& temporaryPath() const { return temporaryPath_; }
    const std::string& finalPath() const { return finalPath_; }

    // Flushes the complete file to disk (fsync), closes it and moves it to
    // its own name, replacing an earlier one. Throws std::system_error when
    // any of that fails (a late error of a network file system or a quota
    // shows at the flush or the close); nothing is renamed then, and the
    // destructor removes the temporary.
    void commit();

    // commit() in two steps, for outputs that must appear together: flush()
    // does everything that can fail but the rename (flush to disk, close,
    // the hidden name), so that after it only the renames are left;
    // commit() then renames. Throws as commit() does.
    void flush();

    // A writer's message about the temporary (its path in it) as one about
    // the output: the user knows no temporary.
    std::string aboutOutput(std::string message) const;

private:
    void createNamed();
    void linkUnnamed();
    void closeDescriptor();

    std::string finalPath_;
    std::string directory_;
    std::string temporaryPath_;
    std::string hiddenPath_; // the temporary's name, once it has one
    int descriptor_ = -1;
    bool flushed_ = false;
    bool committed_ = false;
};

// Removes the hidden temporaries of these outputs that earlier runs on this
// host left behind when they died (SIGKILL, a crash): a temporary whose
// process no longer exists, and which no process holds locked. Temporaries
// of live processes, and of other hosts (a shared file system), are left
// alone. Errors are ignored: the conversion of the output tells its own.
void removeStaleTemporaries(const std::vector<std::string>& finalPaths);

// The file now at finalPath kept under a hidden name of the temporaries'
// kind (a hard link, so nothing is copied) for as long as this lives, so
// that it can be put back should what replaces it have to go again. Keeps
// nothing when there is no such file or the file system makes no links.
class KeptFile {
public:
    explicit KeptFile(std::string finalPath);
    ~KeptFile(); // the hidden name goes, unless restore() used it

    KeptFile(const KeptFile&) = delete;
    KeptFile& operator=(const KeptFile&) = delete;

    bool kept() const { return !hiddenPath_.empty(); }
    // Puts the kept file back under its name, replacing what took it;
    // without a kept file, removes what took the name. Errors are ignored:
    // the failure being handled is the one to tell.
    void restore() noexcept;

private:
    std::string finalPath_;
    std::string hiddenPath_;
};

} // namespace corvane::cli
