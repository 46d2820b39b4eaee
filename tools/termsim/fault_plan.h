#pragma once
// Injected faults: which terminal misbehaves how. Written on the command line as
// KIND[:TERMINAL][:PARAM] (TERMINAL: an index from 0, or '*' for every terminal);
// a fault for one terminal takes precedence over the same kind for all.
// Probabilistic faults draw from one generator seeded with --seed.
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace zel::termsim {

enum class FaultKind {
  kNak,           // downloader commands answered with a negative acknowledgement
  kLose,          // downloader replies not sent
  kFcs,           // replies (TCP and UDP) sent with a corrupted frame check sequence
  kSlow,          // every reply delayed
  kResult,        // router result code other than 4, or none
  kSwitchStuck,   // downloader switch acknowledged but never taking effect
  kNvBackupFail,  // AT^NVBACKUP answered with ERROR
  kResetFail,     // DIAG_Reset answered with a negative acknowledgement
  kUdpDrop,       // control messages (of one type, or all) left unanswered
  kRefuse,        // TCP connections refused
  kReset,         // TCP connections reset after some bytes
  kShellLatePrompt,    // the shell's login prompt comes late (a shell still starting)
  kShellSlow,          // every shell answer delayed
  kShellSplit,         // every shell answer sent in two parts
  kShellWrong,         // shell answers with wrong values or "failure"
  kShellDrop,          // the shell drops the connection at a given line
  kShellEchoPassword,  // the shell echoes the password
};

struct FaultSpec {
  FaultKind kind = FaultKind::kNak;
  int terminal = -1;        // -1: every terminal
  double rate = 1.0;        // nak, lose, fcs
  // slow, shell-slow, shell-split, shell-late-prompt: ms; result: code; udp-drop: type (0 all);
  // refuse: N; reset: bytes; shell-drop: line
  std::uint32_t number = 0;
  bool none = false;        // result:none
  std::string prefix;       // shell-wrong: the commands it applies to (empty: all)
  std::string text;         // the rule as written
};

class CFaultPlan {
 public:
  explicit CFaultPlan(std::uint64_t seed = 1) : m_rng(seed) {}

  static bool Parse(const std::string& text, FaultSpec& out, std::string& error);
  static std::string HelpText();

  void Reseed(std::uint64_t seed) { m_rng.seed(seed); }
  void Add(const FaultSpec& rule) { m_specs.push_back(rule); }
  const std::vector<FaultSpec>& Specs() const { return m_specs; }

  // The fault of this kind that applies to the terminal, or null.
  const FaultSpec* Find(FaultKind kind, int terminal) const;
  // True when a fault of this kind applies and its rate draw fires.
  bool Roll(FaultKind kind, int terminal);
  // Extra reply delay for the terminal (unscaled ms, 0 without a slow fault).
  std::uint32_t SlowMs(int terminal) const;
  // True when replies to control messages of this type are dropped.
  bool DropsControl(int terminal, std::uint8_t type) const;

 private:
  std::vector<FaultSpec> m_specs;
  std::mt19937_64 m_rng;
};

const char* FaultKindName(FaultKind kind);

}  // namespace zel::termsim
