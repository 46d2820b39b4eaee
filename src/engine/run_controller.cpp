#include "engine/run_controller.h"

#include <system_error>
#include <thread>

#include "engine/upgrade_sequence.h"
#include "platform/clock.h"

namespace zel {
namespace {

// Position threads are started this far apart so that their first connections
// and searches do not all hit the switch at the same instant.
constexpr std::uint32_t kThreadStartSpacingMs = 1000;

}  // namespace

std::vector<PositionOutcome> CRunController::Run(const CDownloadManager& engine, const RunOptions& options,
                                                 const FinishedHandler& onFinished) {
  std::vector<PositionOutcome> outcomes;
  bool expected = false;
  if (!m_bRunning.compare_exchange_strong(expected, true)) return outcomes;

  const int count = engine.GetPositionCount();
  outcomes.resize(static_cast<std::size_t>(count));
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(count));

  for (int position = 0; position < count; ++position) {
    PositionOutcome* outcome = &outcomes[static_cast<std::size_t>(position)];
    outcome->position = position;
    try {
      // A production run will hand each position its own factory link here,
      // beside the options every position shares.
      threads.emplace_back([&engine, &options, &onFinished, outcome] {
        const std::uint64_t start = TickMs();
        outcome->result = RunPosition(engine, outcome->position, options);
        outcome->elapsedMs = TickMs() - start;
        if (onFinished) onFinished(*outcome);
      });
    } catch (const std::system_error&) {
      // A position whose thread cannot be created is skipped; the others run.
      outcome->result = 0;
      continue;
    }
    if (position + 1 < count) PauseMs(kThreadStartSpacingMs);
  }
  // Every position thread is waited for, however many there are.
  for (std::thread& thread : threads) thread.join();
  m_bRunning = false;
  return outcomes;
}

}  // namespace zel
