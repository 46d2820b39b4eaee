#pragma once
// What `zel-qarn show` prints: one JSON object, or lines for an operator.
#include <nlohmann/json.hpp>
#include <string>

#include "store_admin.h"

namespace zel::qarn {

// {"units":[{"mobile_sn","board_sn","imei","mac","items":{..},"results":[{"pass","at"}]}],
//  "free_imeis","free_macs"}; values a unit does not have yet are null.
nlohmann::ordered_json SnapshotJson(const StoreSnapshot& snapshot);
std::string SnapshotText(const std::string& storeDescription, const StoreSnapshot& snapshot);

}  // namespace zel::qarn
