#pragma once
// Names of the link's operations, as the store's administrator refuses them
// for a unit (zel-qarn unit refuse SN OPERATION).
#include <array>
#include <string>

namespace zel::qarn {

inline constexpr std::array<const char*, 14> kRefusableOperations = {
    "ValidateWorkstate", "AutoLink",   "ValidatePrintWorkstate", "GetCustomizedInfo", "GetPhyType",
    "CheckPhyValid",     "GetImei",    "GetMac",                 "GetPhyItem",        "GetBatchInfo",
    "UploadCustomizedInfo", "LinkPhyNo", "CheckUnique",          "UploadTestResult"};

// The operation's name as written above when `name` is one (any case), else empty.
std::string CanonicalOperation(const std::string& name);

}  // namespace zel::qarn
