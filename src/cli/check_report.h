#pragma once
// Printing the one-click check and setup errors for zelctl.
#include <string>

#include "engine/one_click_check.h"

namespace zel::cli {

// Runs the check on the packages already loaded into `engine`.
CheckOutcome RunCheckStep(CDownloadManager& engine, bool allowMismatch);
// Two rows (type, current version, upgrade version, status) and the verdict;
// JSON: {"rows":[{"type","current","package","loaded","matches","status_id","status"}],
//        "allowed": bool, "error": string (when the check stopped early)}.
void PrintCheck(const CheckOutcome& outcome, bool json);
// Prints a setup error (plain or {"error": ...}) and returns the usage exit status.
int ReportSetupError(const std::string& message, bool json);

}  // namespace zel::cli
