#pragma once
// Naming the scan in a failure that arises while one scan is read.

#include "rawfile/packets.h"
#include "rawfile/rawerrors.h"

#include <cstdint>
#include <string>

namespace corvane::rawfile::detail {

// Runs `read` and rethrows any FormatError it raises as "scan N: <reason>",
// keeping the failure's kind.
template <typename Read>
auto namingScan(std::int32_t scan, Read&& read) -> decltype(read())
{
    const auto named = [scan](const FormatError& error) {
        return "scan " + std::to_string(scan) + ": " + error.what();
    };
    try {
        return read();
    } catch (const UnsupportedPacket& error) {
        throw UnsupportedPacket(named(error));
    } catch (const UnknownLayout& error) {
        throw UnknownLayout(named(error));
    } catch (const InvalidRequest& error) {
        throw InvalidRequest(named(error));
    } catch (const FormatError& error) {
        throw FormatError(named(error));
    }
}

} // namespace corvane::rawfile::detail
