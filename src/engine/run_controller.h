#pragma once
// Runs every position of an engine in parallel: one thread per position,
// started a (scaled) second apart, and waits for all of them.
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/download_manager.h"
#include "engine/run_options.h"

namespace zel {

struct PositionOutcome {
  int position = 0;
  int result = 0;  // string-table identifier; RESULT_SUCCESS is success
  std::uint64_t elapsedMs = 0;
};

class CRunController {
 public:
  using FinishedHandler = std::function<void(const PositionOutcome&)>;

  // Blocks until every position thread has ended; outcomes in position order.
  // `onFinished` is called on the position's thread as soon as it ends. The
  // engine must not change while the run lasts.
  std::vector<PositionOutcome> Run(const CDownloadManager& engine, const RunOptions& options,
                                   const FinishedHandler& onFinished = nullptr);

  bool IsRunning() const { return m_bRunning; }

 private:
  std::atomic<bool> m_bRunning{false};
};

}  // namespace zel
