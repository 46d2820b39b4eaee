#pragma once
// What the simulator adds to the product's wire formats (router control
// messages, router packets and downloader commands are declared once in
// src/protocol): the report's hex texts and device frames that can carry a
// deliberately wrong FCS.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zel::termsim {

std::string Hex32Text(std::uint32_t value);  // "0x100" (unit types)
std::string Hex16Text(std::uint16_t value);  // "0x1D0F" (CRC-16 values)

// A device frame: leading flag, escaped payload and FCS, closing flag. With
// `corruptFcs` the FCS is deliberately wrong (fault injection).
std::vector<std::uint8_t> EncodeDeviceFrame(const std::uint8_t* payload, std::size_t length,
                                            bool corruptFcs);

}  // namespace zel::termsim
