#pragma once
// Program resources compiled into an executable (see cmake/ZelResources.cmake).
// A resource is found by its type ("BINARY", "STRING", ...) and identifier.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zel {

void RegisterResource(const char* type, int id, const std::uint8_t* data, std::size_t size);
// Empty span when the program carries no such resource.
std::span<const std::uint8_t> FindResource(const std::string& type, int id);

}  // namespace zel
