// The identifiers of the vendor reader's interfaces, shared by client and
// component. Builds on Windows too, where the layer itself is not used.

#include "platform/xrawfile.h"

extern "C" {
// The vendor reader's interfaces, shared by client and component.
const IID IID_IXRawfile = {
    0x11B488A0, 0x69B1, 0x41FC, {0xA6, 0x60, 0xFE, 0x8D, 0xF2, 0xA3, 0x1F, 0x5B}};
const IID IID_IXRawfileEx = {
    0xE7CF6760, 0x11CD, 0x4260, {0xB5, 0xB0, 0xFC, 0xE2, 0xAD, 0x97, 0x54, 0x7B}};

} // extern "C"
