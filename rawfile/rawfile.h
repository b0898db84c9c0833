#pragma once
// A Thermo .RAW file opened for reading the mass spectrometer's scans.
//
// Opening checks the file's structure up to the per-scan level: the header,
// the controller table, the run header, the scan index, the trailer-extra
// header and the start of every per-scan scan event. It costs time in
// proportion to the scan index and keeps no copy of the file. Each scan's
// values are decoded only when asked for.
//
// Every failure is a FormatError or one of its kinds (rawfile/rawerrors.h,
// UnsupportedPacket in rawfile/packets.h) with a message that says in words
// what failed. Scan numbers outside the run raise InvalidRequest.
//
// A file still being written or copied (full size, the rest still zeros) is
// refused at open with IncompleteFile, decided by the file's own structure:
// the in-acquisition flag, and structures that are written whole and are
// never all zeros (the run header's record of its own address, the scan
// index's last entry, the last scan's event, the last trailer-extra record
// with the rest of the file). A file opened by path that changes while it is
// read (truncated under the mapping, rewritten) fails the operation that
// notices with FileChanged, never with a crash or values read from the
// change; see mappedfile.h.

#include "rawfile/byteview.h"
#include "rawfile/genericdata.h"
#include "rawfile/layout.h"
#include "rawfile/mappedfile.h"
#include "rawfile/packets.h"
#include "rawfile/runheader.h"
#include "rawfile/runlogs.h"
#include "rawfile/scanevent.h"
#include "rawfile/scanvalues.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::rawfile {

class RawFile {
public:
    // Maps the file at the UTF-8 path and opens it. Throws FileAccessError
    // when the file cannot be read, NotRawFile, UnsupportedVersion,
    // NoMsController, or FormatError for damage.
    // IncompleteFile for a file still being written or copied, FileChanged
    // when it changes during the open.
    static RawFile open(const std::string& utf8Path);

    // Opens bytes that the caller keeps alive and unchanged for the lifetime
    // of the result.
    static RawFile fromBytes(ByteView bytes);

    RawFile(RawFile&&) noexcept = default;
    RawFile& operator=(RawFile&&) noexcept = default;

    std::uint32_t formatVersion() const noexcept { return layout_.version; }
    std::int32_t firstScan() const noexcept { return run_.firstScan; }
    // first - 1 for a run without scans.
    std::int32_t lastScan() const noexcept { return run_.lastScan; }
    std::uint64_t scanCount() const noexcept { return scanCount_; }

    // Throws FileChanged when the file opened by path has changed since it
    // was opened (its size or modification time differ, or a read faulted);
    // a system call. Every operation already fails when a read faulted; call
    // this at the end of a pass over the file before trusting what it
    // produced, to catch a change no read ran into. Does nothing for bytes
    // given to fromBytes.
    void checkUnchanged() const;

    // Hands the whole file as it was opened to consume, in order, in blocks
    // of at most kBlockSize bytes: for a checksum of the very bytes the other
    // operations read (a second open by path could meet another file). The
    // pages read leave the resident set as a long pass's do. Throws
    // FileChanged when the file changed under the mapping meanwhile.
    static constexpr std::uint64_t kBlockSize = 1u << 20;
    void forEachBlock(const std::function<void(ByteView)>& consume) const;

    // --- File and run ------------------------------------------------------
    // The file's creation as .NET ticks (100 ns units since 0001-01-01 UTC),
    // exactly as the vendor's library reports its creation date; the id of
    // the user who created it. Read from the file header on each call.
    std::int64_t creationTicks() const;
    std::string creatorId() const;

    // The MS controller's instrument description, read on each call. Throws
    // FormatError when the block does not fit the file.
    InstrumentData instrumentData() const;

    // The MS controller's run values (read at open).
    RunInfo runInfo() const;

    // The number of scans of each MS order (keys as MsOrder numbers: 1, 2,
    // ..., -1 parent, ...). Decodes every scan's event: a pass over the run,
    // not a lookup. Throws like scanEvent() for a scan whose event is damaged.
    std::map<std::int32_t, std::uint64_t> scanCountsByMsOrder() const;

    // The trailer-extra fields in file order, as the library declares them.
    std::vector<TrailerField> trailerHeader() const;

    // The MS controller's status log, tune data and error log, decoded on
    // each call (rawfile/runlogs.h). Damage in a log throws FormatError
    // from its call alone.
    StatusLog statusLog() const;
    TuneData tuneData() const;
    std::vector<ErrorLogEntry> errorLog() const;

    // --- Per scan (`scan` in firstScan()..lastScan(), else InvalidRequest) ---
    // Each call decodes what it returns once; nothing is cached, and the
    // const accessors change nothing, so threads may share one RawFile. A
    // writer that needs several values of a scan calls each accessor once.
    // Damage in the scan's structures throws FormatError naming the scan
    // ("scan 12: ..."); UnknownLayout is a FormatError too, so catch it
    // first to tell "not known for this file" from damage.

    // How the scan was acquired: every property of its scan event (MS order,
    // polarity, data type, scan mode, analyzer, ionization, every flag and
    // setting, every reaction and mass range; rawfile/scanvalues.h). A
    // preamble value the reader cannot interpret is no failure here: it is
    // reported in ScanEvent::uninterpreted.
    ScanEvent scanEvent(std::int32_t scan) const;
    // Its preamble's properties alone (decodeScanEventPreamble): no
    // reactions, mass ranges, source values or name.
    ScanEvent scanEventPreamble(std::int32_t scan) const;

    // Retention time, TIC, base peak, scan range and packet type, from the
    // scan index alone (no packet is read).
    ScanStatistics scanStatistics(std::int32_t scan) const;

    // The scan filter text byte for byte as the vendor's library formats it,
    // for example "FTMS + p NSI Full ms [350.00-1200.00]". Throws
    // UnknownLayout (rawfile/rawerrors.h) when the text cannot be known: the
    // event holds a preamble value the reader cannot interpret (the message
    // names the scan, the value and the byte: "scan 12: filter text:
    // unknown preamble flag 0x03 at byte 44"), or a setting whose text is
    // not known (the message names it). The scan's other values stay
    // readable.
    std::string filterText(std::int32_t scan) const;
    // The same, from the scan's event as scanEvent(scan) returned it: for a
    // caller that has the event already, which is then not decoded again.
    std::string filterText(std::int32_t scan, const ScanEvent& event) const;

    // The instrument's own centroids of an FT scan, interleaved m/z,
    // intensity (replacing the contents of `out`), reference and exception
    // peaks left out as the library's default does, unless the request
    // includes them; the request's flags receive each centroid's, its
    // details each centroid's noise, baseline, resolution and charge. Returns
    // false with `out` empty when the scan has no centroid stream (ion trap
    // and triple-quadrupole packets). Throws UnsupportedPacket for a packet
    // type the reader cannot decode, UnknownLayout when details are asked
    // for and a block they come from has a layout the reader does not know.
    bool centroidStream(std::int32_t scan, std::vector<double>& out,
                        const PointRequest& request = {}) const;

    // The structures found at open, for diagnostics.
    ByteView bytes() const noexcept { return file_; }
    std::uint64_t runHeaderAddress() const noexcept { return runHeaderAddress_; }
    const RunHeader& runHeader() const noexcept { return run_; }
    const std::vector<GenericField>& trailerFields() const noexcept
    {
        return trailerHeader_.fields();
    }
    // Where the scan's event lies (its template in a file without per-scan
    // events), with the parts of it, checked as scanEvent() checks them.
    ScanEventView scanEventLocation(std::int32_t scan) const;

    // Single per-scan values (each decodes the scan event again: prefer
    // scanEvent() when several are needed).
    std::int32_t msOrder(std::int32_t scan) const;
    double retentionTime(std::int32_t scan) const; // minutes
    bool isProfile(std::int32_t scan) const;

    // The scan event's precursor reactions; an MSn scan's stage n-1 is
    // reaction n-2. A reaction the scan lacks raises InvalidRequest.
    std::uint32_t reactionCount(std::int32_t scan) const;
    Reaction reaction(std::int32_t scan, std::int32_t reactionIndex) const;
    std::int32_t activationType(std::int32_t scan, std::int32_t reactionIndex) const;
    double precursorMass(std::int32_t scan, std::int32_t reactionIndex) const;

    // The trailer-extra value of the field with exactly this label, typed by
    // the field's type; nullopt when the file has no such field.
    std::optional<TypedValue> trailerValue(std::int32_t scan, std::string_view label) const;

    // The mass calibration coefficients of the scan's own event.
    std::vector<double> calibration(std::int32_t scan) const;

    // Where the scan's data packet lies, as the scan index gives it.
    PacketLocation packetLocation(std::int32_t scan) const;

    // The scan's points as m/z, intensity, m/z, intensity, ... (replacing the
    // contents of `out`), as the library's default gives them: profile points
    // under a reference or exception peak read as 0, such centroids are left
    // out; a request that includes them keeps every stored point and value.
    // The request's flags receive each point's (peakflag bits). Throws
    // UnsupportedPacket for a packet type the reader cannot decode.
    void massList(std::int32_t scan, std::vector<double>& out,
                  const PointRequest& request = {}) const;

private:
    RawFile(ByteView bytes, std::unique_ptr<MappedFile> mapping);

    void readStructures();
    void checkRunHeaderWritten() const;
    void readScanIndex();
    void checkScanCounts() const;
    void readEventHierarchyAndTrailerHeader();
    // Returns where the stream of per-scan events ends.
    std::uint64_t readPerScanEvents();
    void checkEventStreamEnd(std::uint64_t end) const;
    void checkTrailerRecords() const;
    void checkLastTrailerRecordWritten() const;
    // Every trailer-extra value what its field says it is: a flag 0 or 1, a
    // real a number, a charge state 0 to 100, a precursor m/z an ion's.
    void checkTrailerValues() const;
    // Whether the field's bytes end in zeros that run on to the end of the
    // file: a copy cut inside the value.
    bool cutInside(ByteView field, std::uint64_t fieldStart) const;

    // Runs read() and fails it with FileChanged (or FileAccessError) when the
    // mapping says that the bytes read may not be the file's, even when
    // read() itself failed on them.
    template <typename Read>
    auto guarded(Read&& read) const -> decltype(read());

    // The scan's position i in the index; InvalidRequest outside the run.
    std::uint64_t entryIndex(std::int32_t scan) const;
    // Runs read(i) for the scan, naming the scan in any failure.
    template <typename Read>
    auto perScan(std::int32_t scan, Read&& read) const -> decltype(read(std::uint64_t{}));

    // Where the packet decoders take a packet's bytes from: a copy read from
    // the file (MappedFile::copyOut) for packets of ordinary size, else the
    // file's view. `mappedBytes` says how many of a packet's bytes a read
    // takes through the mapping.
    PacketBytes packetBytes() const;
    std::uint64_t mappedBytes(std::uint64_t packetSize) const noexcept;

    ByteView indexEntry(std::uint64_t i) const;
    ScanEventView scanEventAt(std::uint64_t i) const;
    PacketLocation packetLocationAt(std::uint64_t i) const;

    std::unique_ptr<MappedFile> mapping_; // null when the caller holds the bytes
    ByteView file_;
    FormatLayout layout_;
    std::uint64_t runHeaderAddress_ = 0;
    RunHeader run_;
    std::uint64_t scanCount_ = 0;
    EventHierarchy templates_;
    GenericDataHeader trailerHeader_;
    std::uint64_t tuneHeaderAddress_ = 0;    // behind the trailer-extra header
    std::vector<std::uint64_t> eventStarts_; // per-scan events, by scan index
    // The event whose calibration each scan's profile is read with, by scan
    // index; empty when every scan takes its own (rawfile/sharedcalibration.h).
    std::vector<std::uint32_t> calibrationSources_;
};

} // namespace corvane::rawfile
