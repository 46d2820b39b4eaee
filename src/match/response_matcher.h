#pragma once
// Regular expressions for device replies and list-file lines.
//
// A CRegex is compiled once and searched many times: Search finds the leftmost
// match anywhere in the text (not anchored), with Perl-like backtracking and
// greedy quantifiers, case-sensitive, no multi-line mode. Group offsets are byte
// offsets into the searched text, end exclusive; -1 for a group that did not take
// part in the match or does not exist. `\s` covers space, \t, \n, \v, \f and \r;
// `\w` is ASCII letters, digits and underscore.
//
// Compile once:
//   - fixed patterns: a function-local `static const CRegex kOk("OK");` (its
//     initialisation is thread-safe; the object is then shared read-only);
//   - patterns with substituted values: build the text with RegexEscape(value)
//     for literal strings, then keep one CRegex for the exchange, or call
//     CachedRegex(text), which keeps the patterns compiled last.
//
// Thread safety: a compiled CRegex may be searched from any number of threads at
// once (each Search uses its own match data); Compile and SetLimits must not run
// concurrently with searches on the same object.
//
// Run-away protection: every search is bounded by match, depth and heap limits,
// so no reply can make a search run long or eat memory. A search that hits a
// limit reports no match, with status kLimitExceeded to tell it apart.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

enum class MatchStatus {
  kMatched,
  kNoMatch,
  kLimitExceeded,  // the search was stopped by a limit; treated as no match
  kNotCompiled,    // the pattern did not compile (or none was given)
  kError,          // any other engine failure, or a text too long for int offsets
};

const char* MatchStatusText(MatchStatus status);

class MatchResult {
 public:
  bool IsMatched() const { return m_status == MatchStatus::kMatched; }
  MatchStatus Status() const { return m_status; }
  // Group 0 is the whole match; groups 1..GroupCount() are the capturing groups.
  int GroupStart(int n) const;
  int GroupEnd(int n) const;
  // The text of group n, "" when it did not take part. `text` must be the
  // searched text.
  std::string Group(std::string_view text, int n) const;
  // Number of capturing groups of the pattern (0 when not compiled).
  int GroupCount() const { return m_offsets.empty() ? 0 : static_cast<int>(m_offsets.size() / 2) - 1; }

 private:
  friend class CRegex;
  MatchStatus m_status = MatchStatus::kNotCompiled;
  std::vector<int> m_offsets;  // start, end per group, group 0 first
};

struct RegexLimits {
  // Backtracking steps per search (the engine's own default is 10,000,000).
  std::uint32_t matchLimit = 1'000'000;
  // Nesting depth of backtracking.
  std::uint32_t depthLimit = 20'000;
  // Heap for backtracking frames, in KiB.
  std::uint32_t heapLimitKiB = 16 * 1024;
};

class CRegex {
 public:
  CRegex();
  // Compiles `pattern`; check IsCompiled().
  explicit CRegex(std::string_view pattern);
  ~CRegex();
  CRegex(CRegex&&) noexcept;
  CRegex& operator=(CRegex&&) noexcept;
  CRegex(const CRegex&) = delete;
  CRegex& operator=(const CRegex&) = delete;

  // Compiles with the default options (case-sensitive, single-line, no UTF).
  // False on a malformed pattern, with ErrorText() saying why and where.
  bool Compile(std::string_view pattern);
  bool IsCompiled() const;
  const std::string& ErrorText() const;
  const std::string& Pattern() const;
  int GroupCount() const;

  void SetLimits(const RegexLimits& limits);
  const RegexLimits& Limits() const;

  // Leftmost match at or after byte offset `start`.
  MatchResult Search(std::string_view text, std::size_t start = 0) const;
  bool IsFoundIn(std::string_view text) const { return Search(text).IsMatched(); }

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// Escapes `literal` so that it matches itself inside a pattern: letters, digits
// and '_' stay; other printable characters get a backslash; other bytes become
// \x{hh}.
std::string RegexEscape(std::string_view literal);

// A compiled pattern shared from a small process-wide cache of the patterns
// compiled last (thread-safe; the oldest entry leaves first). Never null; check
// IsCompiled() for malformed patterns, which are not kept.
std::shared_ptr<const CRegex> CachedRegex(std::string_view pattern);

}  // namespace zel
