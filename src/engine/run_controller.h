#pragma once
// Runs every position of the download manager in parallel: one thread per
// position, started a (scaled) second apart, and waits for all of them.
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "production/customized_info.h"

namespace zel {

class CQarnLink;  // factory information system link of a position (production mode)

struct PositionOutcome {
  int position = 0;
  int result = 0;           // string-table identifier; 103 is success
  std::uint64_t elapsedMs = 0;
};

class CRunController {
 public:
  using LinkProvider = std::function<CQarnLink*(int position)>;
  using FinishedHandler = std::function<void(const PositionOutcome&)>;

  // Blocks until every position thread has ended; outcomes in position order.
  // `onFinished` is called on the position's thread as soon as it ends.
  std::vector<PositionOutcome> Run(const CustomizedInfoSetting& settings,
                                   const LinkProvider& linkFor = nullptr,
                                   const FinishedHandler& onFinished = nullptr);

  bool IsRunning() const { return m_bRunning; }

 private:
  std::atomic<bool> m_bRunning{false};
};

}  // namespace zel
