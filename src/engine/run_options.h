#pragma once
// What every position of a run shares besides the engine: where its reports
// go, the front end's mode and the production settings. The front end makes
// it and hands it to the run controller, which hands it to each position task.
#include "engine/display.h"
#include "production/customized_info.h"

namespace zel {

enum class RunMode {
  kMultiPosition,  // a line: logs per position and date, each terminal gets its default address back
  kOneClick,       // a service desk: one terminal, one log, the verdict shown per module
};

struct RunOptions {
  IDisplay* display = nullptr;  // null: reports go to the position logs only
  RunMode mode = RunMode::kMultiPosition;
  CustomizedInfoSetting settings;  // each position task keeps its own copy
};

}  // namespace zel
