/*
 * Keeps one process-wide map from (type, id) to byte spans, filled by RegisterResource and
 * searched by FindResource under one mutex.
 */
#include "platform/resources.h"

#include <map>
#include <mutex>
#include <utility>

namespace zel {
namespace {

struct Registry {
  std::mutex lock;
  std::map<std::pair<std::string, int>, std::span<const std::uint8_t>> entries;
};

Registry& TheRegistry() {
  // Built on first call, so registration works even from other files' static initializers.
  static Registry registry;
  return registry;
}

}  // namespace

void RegisterResource(const char* type, int id, const std::uint8_t* data, std::size_t size) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  // Only pointer and size are kept, so data must outlive every lookup; a repeated type and id
  // replaces the span.
  registry.entries[{type, id}] = std::span<const std::uint8_t>(data, size);
}

std::span<const std::uint8_t> FindResource(const std::string& type, int id) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  auto it = registry.entries.find({type, id});
  return it == registry.entries.end() ? std::span<const std::uint8_t>() : it->second;
}

}  // namespace zel
