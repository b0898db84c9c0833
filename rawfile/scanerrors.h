#pragma once
// Naming the scan in a failure that arises while one scan is read.

#include "rawfile/packets.h"
#include "rawfile/rawerrors.h"

#include <cstdint>
#include <string>

namespace corvane::rawfile::detail {

// Runs `read` and rethrows any FormatError it raises as "scan N: <reason>",
// keeping the failure's kind and offset and recording the scan.
template <typename Read>
auto namingScan(std::int32_t scan, Read&& read) -> decltype(read())
{
    const auto named = [scan](const FormatError& error) {
        return "scan " + std::to_string(scan) + ": " + error.what();
    };
    try {
        return read();
    } catch (const UnsupportedPacket& error) {
        throw UnsupportedPacket(named(error), error.offset(), scan);
    } catch (const FileChanged& error) {
        throw FileChanged(named(error), error.offset(), scan);
    } catch (const UnknownLayout& error) {
        throw UnknownLayout(named(error), error.offset(), scan);
    } catch (const InvalidRequest& error) {
        throw InvalidRequest(named(error), error.offset(), scan);
    } catch (const FormatError& error) {
        throw FormatError(named(error), error.offset(), scan);
    }
}

// Runs `read` and rethrows a FormatError it raises without an offset with
// `offset` (the start of the structure it was reading), keeping its kind.
template <typename Read>
auto locatingAt(std::uint64_t offset, Read&& read) -> decltype(read())
{
    try {
        return read();
    } catch (const FormatError& error) {
        if (error.offset())
            throw;
        const std::string message = error.what();
        if (dynamic_cast<const UnsupportedPacket*>(&error))
            throw UnsupportedPacket(message, offset, error.scan());
        if (dynamic_cast<const UnknownLayout*>(&error))
            throw UnknownLayout(message, offset, error.scan());
        if (dynamic_cast<const InvalidRequest*>(&error))
            throw InvalidRequest(message, offset, error.scan());
        throw FormatError(message, offset, error.scan());
    }
}

} // namespace corvane::rawfile::detail
