/*
 * Logs a fresh Telnet client into the terminal's shell, repeating TryLogin until one pass succeeds
 * or the scaled time budget is spent. TryLogin connects, reads the greeting and waits for the
 * login prompt. It then sends the user name and password and, for types other than 1 and 2, the
 * testmode command. Each failure sets a reason in why and returns kRetry. LoginTelnet owns the
 * loop and the budget, and writes one line with the last reason when it gives up.
 */
#include "production/telnet_login.h"

#include "platform/clock.h"
#include "transport/arp_cache.h"
#include "transport/network_profile.h"

namespace zel {

namespace {

// Pauses of one attempt, protocol milliseconds.
constexpr std::uint32_t kStartPauseMs = 500;
// This pause and the longer one after the ARP flush together add 6000 ms to each attempt that
// cannot connect.
constexpr std::uint32_t kNoConnectionPauseMs = 1000;
constexpr std::uint32_t kAfterArpFlushPauseMs = 5000;
constexpr std::uint32_t kGreetingPauseMs = 600;
constexpr std::uint32_t kStepPauseMs = 400;
constexpr std::uint32_t kNoPromptPauseMs = 1000;
constexpr std::uint32_t kNoTestModePauseMs = 1000;
constexpr std::uint32_t kLoggedInPauseMs = 100;

// Types 1 and 2 end the password step at an ATP prompt and skip testmode; every other value waits
// for # and then sends testmode.
bool AnswersWithAtp(int zelType) { return zelType == ZEL_TYPE_ATP || zelType == ZEL_TYPE_ATP_NEW; }

enum class Attempt { kLoggedIn, kRetry };

// One pass of the login dialogue; `why` says what stopped it.
Attempt TryLogin(CTelnetView& telnet, const TelnetLoginTarget& target, std::string& why) {
  if (!telnet.ConnectServer(target.host, target.port)) {
    why = "no connection: " + telnet.LastErrorText();
    PauseMs(kNoConnectionPauseMs);
    telnet.CloseSocket();
    // The terminal may answer at this address with a new MAC (or another
    // unit may have held the address): the workstation must learn it anew.
    FlushArpCache();
    PauseMs(kAfterArpFlushPauseMs);
    return Attempt::kRetry;
  }
  PauseMs(kGreetingPauseMs);
  // Only type 2 negotiates options while reading the greeting; every other type just reads lines.
  if (target.zelType == ZEL_TYPE_ATP_NEW) {
    telnet.NegotiateAndReadLines();
  } else {
    telnet.ReadLines();
  }
  PauseMs(kStepPauseMs);
  if (telnet.FindLine("ogin:") == -1) {
    why = "no login prompt";
    telnet.CloseSocket();
    PauseMs(kNoPromptPauseMs);
    return Attempt::kRetry;
  }
  PauseMs(kStepPauseMs);
  // A failed step leaves the connection open; the next attempt replaces it.
  if (!telnet.SendCmdAndWait(target.login + "\r\n", "Password", TELNET_ANSWER_TIMEOUT_MS)) {
    why = "user name: " + telnet.LastErrorText();
    return Attempt::kRetry;
  }
  PauseMs(kStepPauseMs);
  const char* shellPrompt = AnswersWithAtp(target.zelType) ? "ATP" : "#";
  if (!telnet.SendCmdAndWait(target.password + "\r\n", shellPrompt, TELNET_ANSWER_TIMEOUT_MS)) {
    why = "password: " + telnet.LastErrorText();
    return Attempt::kRetry;
  }
  PauseMs(kStepPauseMs);
  telnet.ReadLines();
  if (AnswersWithAtp(target.zelType)) return Attempt::kLoggedIn;
  if (telnet.SendCmdAndWait("testmode\r\n", "#", TELNET_ANSWER_TIMEOUT_MS)) return Attempt::kLoggedIn;
  why = "testmode: " + telnet.LastErrorText();
  PauseMs(kNoTestModePauseMs);
  return Attempt::kRetry;
}

}  // namespace

TelnetLoginTarget TelnetLoginTarget::From(const CustomizedInfoSetting& settings, const std::string& host) {
  TelnetLoginTarget target;
  target.host = host;
  target.port = GetNetworkProfile().telnetPort;
  target.login = settings.TELNET_LOGIN;
  target.password = settings.TELNET_PW;
  target.zelType = settings.ZEL_TYPE;
  return target;
}

bool LoginTelnet(std::unique_ptr<CTelnetView>& telnet, const TelnetLoginTarget& target, ILogSink* log) {
  telnet.reset();
  telnet = std::make_unique<CTelnetView>();
  // Added before the trace is attached and before any connection, so the secret is already known
  // for every line the client produces, including the Masked() call below.
  telnet->AddSecret(target.password);
  if (log != nullptr && LogVerbosity() >= LOG_VERBOSITY_TRAFFIC) {
    telnet->SetTrace([log](const std::string& line) { log->Line(line); });
  }
  const std::uint32_t budget = ScaleTimeout(TELNET_LOGIN_BUDGET_MS);
  const std::uint64_t start = TickMs();
  PauseMs(kStartPauseMs);
  std::string why;
  for (int attempt = 1;; ++attempt) {
    // Suppose ScaleTimeout leaves the budget at 60000 and the pauses last as written. Attempts
    // that cannot connect then start at about 500, 6500, ..., 54500 ms, so at most ten run before
    // the check at about 60500 ms ends the loop.
    const std::uint64_t spent = TickMs() - start;
    if (spent >= budget) {
      telnet->CloseSocket();
      // The reason may quote the terminal's words; the password is masked.
      const std::string line = "Telnet login to " + target.host + ":" + std::to_string(target.port) +
                               " failed after " + std::to_string(attempt - 1) + " attempt(s) in " +
                               std::to_string(spent) + " ms: " + why;
      LogLine(log, "%s", telnet->Masked(line).c_str());
      return false;
    }
    // why keeps only the last attempt's reason; attempt - 1 in the failure line counts the passes
    // that actually ran.
    if (TryLogin(*telnet, target, why) == Attempt::kLoggedIn) break;
  }
  PauseMs(kLoggedInPauseMs);
  return true;
}

}  // namespace zel
