/*
 * Runs the one-click check on packages already loaded into an engine and prints the result for
 * zelctl. Output is either a fixed-width table with a verdict line or one compact JSON object.
 * Status texts are looked up in the string table by identifier.
 */
#include "cli/check_report.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/command.h"
#include "text/string_table.h"

namespace zel::cli {
namespace {

// An indent of -1 gives compact JSON and ensure_ascii false keeps non-ASCII text; invalid UTF-8 is
// replaced instead of throwing.
std::string Dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

CheckOutcome RunCheckStep(CDownloadManager& engine, bool allowMismatch) {
  CheckOptions options;
  options.packagesLoaded = true;
  // allowMismatch becomes the numeric allowWord, 1 or 0.
  options.allowWord = allowMismatch ? 1 : 0;
  return RunOneClickCheck(engine, options);
}

void PrintCheck(const CheckOutcome& outcome, bool json) {
  if (json) {
    nlohmann::json rows = nlohmann::json::array();
    for (const CheckRow& row : outcome.rows) {
      rows.push_back({{"type", row.typeName},
                      {"current", row.currentVersion},
                      {"package", row.packageVersion},
                      {"loaded", row.loaded},
                      {"matches", row.matches},
                      {"status_id", row.statusId},
                      {"status", LoadText(row.statusId)}});
    }
    nlohmann::json report = {{"rows", rows}, {"allowed", outcome.allowed}};
    // A non-zero message id means the check stopped early: the JSON form still lists the rows plus
    // an error field, while the text form prints only the message.
    if (outcome.messageId != 0) report["error"] = LoadText(outcome.messageId);
    std::printf("%s\n", Dump(report).c_str());
    return;
  }
  if (outcome.messageId != 0) {
    std::printf("%s\n", LoadText(outcome.messageId).c_str());
    return;
  }
  std::printf("%-28s %-20s %-20s %s\n", "Type", "Current Version", "Upgrade Version", "Status");
  for (const CheckRow& row : outcome.rows) {
    std::printf("%-28s %-20s %-20s %s\n", row.typeName.c_str(), row.currentVersion.c_str(),
                row.packageVersion.c_str(), LoadText(row.statusId).c_str());
  }
  std::printf("Upgrade %s\n", outcome.allowed ? "allowed" : "not allowed");
}

int ReportSetupError(const std::string& message, bool json) {
  if (json) {
    std::printf("%s\n", Dump(nlohmann::json{{"error", message}}).c_str());
  } else {
    std::fprintf(stderr, "zelctl: %s\n", message.c_str());
  }
  // Both output forms return kExitUsage, the setup-error status.
  return kExitUsage;
}

}  // namespace zel::cli
