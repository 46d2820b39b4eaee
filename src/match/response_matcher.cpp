/*
 * Wraps PCRE2 in 8-bit mode. CRegex keeps the compiled pattern, its capture count and one match
 * context holding the search limits in a private Impl. Search fills a MatchResult with a status
 * and a flat start/end offset array, and CachedRegex shares compiled patterns process-wide.
 * Compile or SetLimits must come before searches; after a move the source has no Impl, so its
 * accessors fall back to static defaults until Compile or SetLimits recreates one.
 */
#include "match/response_matcher.h"

// The width must be defined before pcre2.h is included, selecting the 8-bit function names used
// below.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <climits>
#include <cstdio>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace zel {

const char* MatchStatusText(MatchStatus status) {
  switch (status) {
    case MatchStatus::kMatched: return "matched";
    case MatchStatus::kNoMatch: return "no match";
    case MatchStatus::kLimitExceeded: return "search limit exceeded";
    case MatchStatus::kNotCompiled: return "pattern not compiled";
    case MatchStatus::kError: return "search error";
  }
  return "unknown";
}

int MatchResult::GroupStart(int n) const {
  // Pair n exists when 2n+1 is inside the array: with 2 capture groups the array has 6 entries, so
  // n = 2 reads index 4 and n = 3 gives -1.
  if (n < 0 || 2 * static_cast<std::size_t>(n) + 1 >= m_offsets.size()) return -1;
  return m_offsets[2 * static_cast<std::size_t>(n)];
}

int MatchResult::GroupEnd(int n) const {
  if (n < 0 || 2 * static_cast<std::size_t>(n) + 1 >= m_offsets.size()) return -1;
  return m_offsets[2 * static_cast<std::size_t>(n) + 1];
}

std::string MatchResult::Group(std::string_view text, int n) const {
  const int start = GroupStart(n), end = GroupEnd(n);
  // Checking against the text's size turns a result paired with the wrong text into "" rather than
  // an out-of-range read.
  if (start < 0 || end < start || static_cast<std::size_t>(end) > text.size()) return {};
  return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

struct CRegex::Impl {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  RegexLimits limits;
  std::string pattern;
  std::string error;
  int groups = 0;

  ~Impl() {
    pcre2_code_free(code);
    pcre2_match_context_free(context);
  }

  // The context is only read during searches, so all threads share it.
  bool ApplyLimits() {
    // The context is created once and then reused; later calls only rewrite its three limits.
    if (!context) context = pcre2_match_context_create(nullptr);
    if (!context) return false;
    pcre2_set_match_limit(context, limits.matchLimit);
    pcre2_set_depth_limit(context, limits.depthLimit);
    pcre2_set_heap_limit(context, limits.heapLimitKiB);
    return true;
  }
};

CRegex::CRegex() : m_impl(std::make_unique<Impl>()) {}
CRegex::CRegex(std::string_view pattern) : CRegex() { Compile(pattern); }
CRegex::~CRegex() = default;
CRegex::CRegex(CRegex&&) noexcept = default;
CRegex& CRegex::operator=(CRegex&&) noexcept = default;

bool CRegex::Compile(std::string_view pattern) {
  if (!m_impl) m_impl = std::make_unique<Impl>();
  Impl& impl = *m_impl;
  // Any earlier compiled code is freed first, so a failed recompile leaves the object uncompiled
  // rather than holding the old pattern.
  pcre2_code_free(impl.code);
  impl.code = nullptr;
  impl.groups = 0;
  impl.pattern.assign(pattern);
  impl.error.clear();

  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  impl.code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0, &errorCode,
                            &errorOffset, nullptr);
  if (!impl.code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(errorCode, message, sizeof message);
    impl.error = reinterpret_cast<const char*>(message);
    // The library's message is followed by the byte offset where compiling stopped.
    impl.error += " at offset " + std::to_string(errorOffset);
    return false;
  }
  std::uint32_t captures = 0;
  pcre2_pattern_info(impl.code, PCRE2_INFO_CAPTURECOUNT, &captures);
  impl.groups = static_cast<int>(captures);
  // Context creation is the only way this can fail, hence the out-of-memory text.
  if (!impl.ApplyLimits()) {
    pcre2_code_free(impl.code);
    impl.code = nullptr;
    impl.error = "out of memory";
    return false;
  }
  return true;
}

bool CRegex::IsCompiled() const { return m_impl && m_impl->code; }

const std::string& CRegex::ErrorText() const {
  static const std::string kMoved = "pattern not compiled";
  return m_impl ? m_impl->error : kMoved;
}

const std::string& CRegex::Pattern() const {
  static const std::string kEmpty;
  return m_impl ? m_impl->pattern : kEmpty;
}

int CRegex::GroupCount() const { return IsCompiled() ? m_impl->groups : 0; }

void CRegex::SetLimits(const RegexLimits& limits) {
  if (!m_impl) m_impl = std::make_unique<Impl>();
  m_impl->limits = limits;
  // Without a context the limits are only stored; the next Compile applies them.
  if (m_impl->context) m_impl->ApplyLimits();
}

const RegexLimits& CRegex::Limits() const {
  static const RegexLimits kDefaults;
  return m_impl ? m_impl->limits : kDefaults;
}

MatchResult CRegex::Search(std::string_view text, std::size_t start) const {
  MatchResult result;
  if (!IsCompiled()) return result;
  const Impl& impl = *m_impl;
  // Every pair starts at -1, so groups that did not take part, and all groups of a failed search,
  // stay -1.
  result.m_offsets.assign(2 * (static_cast<std::size_t>(impl.groups) + 1), -1);
  // Offsets are stored as int, so a longer text is refused before searching.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    result.m_status = MatchStatus::kError;
    return result;
  }
  if (start > text.size()) {
    result.m_status = MatchStatus::kNoMatch;
    return result;
  }
  // Match data per search keeps concurrent searches of one pattern independent.
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(impl.code, nullptr);
  if (!data) {
    result.m_status = MatchStatus::kError;
    return result;
  }
  // The subject pointer must not be null even for an empty text.
  static const char kEmpty = 0;
  const char* subject = text.data() ? text.data() : &kEmpty;
  const int rc = pcre2_match(impl.code, reinterpret_cast<PCRE2_SPTR>(subject), text.size(), start, 0, data,
                             impl.context);
  if (rc >= 0) {
    result.m_status = MatchStatus::kMatched;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    const std::uint32_t pairs = pcre2_get_ovector_count(data);
    // Only pairs that the pattern declares are copied, and unset pairs keep their -1.
    for (std::size_t i = 0; i < pairs && i <= static_cast<std::size_t>(impl.groups); ++i) {
      if (ovector[2 * i] == PCRE2_UNSET) continue;
      result.m_offsets[2 * i] = static_cast<int>(ovector[2 * i]);
      result.m_offsets[2 * i + 1] = static_cast<int>(ovector[2 * i + 1]);
    }
  } else if (rc == PCRE2_ERROR_NOMATCH) {
    result.m_status = MatchStatus::kNoMatch;
  } else if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT) {
    result.m_status = MatchStatus::kLimitExceeded;
  } else {
    result.m_status = MatchStatus::kError;
  }
  pcre2_match_data_free(data);
  return result;
}

std::string RegexEscape(std::string_view literal) {
  std::string escaped;
  escaped.reserve(literal.size() * 2);
  for (const char c : literal) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_') {
      escaped.push_back(c);
    } else if (u >= 0x20 && u < 0x7F) {
      escaped.push_back('\\');
      escaped.push_back(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x{%02x}", u);
      escaped += hex;
    }
  }
  return escaped;
}

std::shared_ptr<const CRegex> CachedRegex(std::string_view pattern) {
  // Enough for every fixed and substituted pattern of a multi-position run; the
  // oldest entry goes first when full (callers keep their shared_ptr alive).
  constexpr std::size_t kCapacity = 128;
  static std::mutex mutex;
  static std::unordered_map<std::string, std::shared_ptr<const CRegex>> cache;
  static std::deque<std::string> order;

  std::string key(pattern);
  {
    std::lock_guard<std::mutex> lock(mutex);
    // A hit is returned without compiling; lookups do not move an entry, so eviction follows
    // insertion order only.
    if (auto it = cache.find(key); it != cache.end()) return it->second;
  }
  // Compile outside the lock; a concurrent compile of the same text is harmless.
  auto compiled = std::make_shared<CRegex>(pattern);
  // A malformed pattern is handed back uncached, so every call with it compiles again.
  if (!compiled->IsCompiled()) return compiled;
  std::lock_guard<std::mutex> lock(mutex);
  auto [it, inserted] = cache.emplace(key, compiled);
  // When another thread stored the same text first, its object is returned and this one dropped;
  // only new keys join the order queue, keeping it in step with the map.
  if (inserted) {
    order.push_back(std::move(key));
    if (order.size() > kCapacity) {
      cache.erase(order.front());
      order.pop_front();
    }
  }
  return it->second;
}

}  // namespace zel
