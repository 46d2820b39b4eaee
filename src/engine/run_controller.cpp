#include "engine/run_controller.h"

#include <memory>
#include <thread>

#include "engine/download_manager.h"
#include "platform/clock.h"

namespace zel {
namespace {

// Position threads are started this far apart so that their first connections
// and searches do not all hit the switch at the same instant.
constexpr std::uint32_t kThreadStartSpacingMs = 1000;

}  // namespace

std::vector<PositionOutcome> CRunController::Run(const CustomizedInfoSetting& settings,
                                                 const LinkProvider& linkFor,
                                                 const FinishedHandler& onFinished) {
  std::vector<PositionOutcome> outcomes;
  bool expected = false;
  if (!m_bRunning.compare_exchange_strong(expected, true)) return outcomes;

  CDownloadManager& manager = CDownloadManager::Instance();
  const int count = manager.GetPositionCount();
  outcomes.resize(static_cast<std::size_t>(count));
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(count));

  for (int position = 0; position < count; ++position) {
    CQarnLink* link = linkFor ? linkFor(position) : nullptr;
    PositionOutcome* outcome = &outcomes[static_cast<std::size_t>(position)];
    outcome->position = position;
    try {
      threads.emplace_back([&manager, &settings, &onFinished, link, outcome] {
        const std::uint64_t start = TickMs();
        outcome->result = manager.RunPosition(outcome->position, link, settings);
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
