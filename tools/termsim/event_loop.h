#pragma once
// The simulator's single event loop: epoll over every socket, a timer queue for
// the device's delays (flash time, mode switch, slow replies), and SIGINT/SIGTERM
// through a signalfd. Everything the simulator does runs on this one thread, so
// its state needs no locks and it stays idle between packets.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

namespace zel::termsim {

class CEventLoop {
 public:
  using FdHandler = std::function<void(std::uint32_t events)>;
  using TimerHandler = std::function<void()>;

  CEventLoop() = default;
  ~CEventLoop();
  CEventLoop(const CEventLoop&) = delete;
  CEventLoop& operator=(const CEventLoop&) = delete;

  // Creates the epoll instance and, when `catchSignals`, blocks SIGINT and SIGTERM
  // and turns them into a stop of the loop.
  bool Init(bool catchSignals, std::string& error);

  // Registers `fd` (not owned) for EPOLLIN/EPOLLOUT/... events.
  bool Add(int fd, std::uint32_t events, FdHandler handler);
  bool Modify(int fd, std::uint32_t events);
  // Unregisters `fd`; a pending event of this round for it is not delivered.
  void Remove(int fd);

  // Runs `handler` once after `delayMs` real milliseconds; returns its id.
  std::uint64_t After(std::uint32_t delayMs, TimerHandler handler);
  void Cancel(std::uint64_t timerId);

  // Runs until Stop() or a caught signal.
  void Run();
  void Stop() { m_stop = true; }
  int StopSignal() const { return m_signal; }

 private:
  struct Registration {
    int fd = -1;
    FdHandler handler;
  };
  struct TimerEntry {
    std::uint64_t due;
    std::uint64_t id;
    bool operator>(const TimerEntry& other) const {
      return due != other.due ? due > other.due : id > other.id;
    }
  };

  int NextTimeoutMs() const;
  void RunDueTimers();
  void OnSignal();

  int m_epoll = -1;
  int m_signalFd = -1;
  bool m_stop = false;
  int m_signal = 0;
  std::uint64_t m_nextKey = 1;
  std::unordered_map<int, std::uint64_t> m_keyByFd;
  std::unordered_map<std::uint64_t, std::shared_ptr<Registration>> m_registrations;
  std::uint64_t m_nextTimer = 1;
  std::priority_queue<TimerEntry, std::vector<TimerEntry>, std::greater<TimerEntry>> m_timerQueue;
  std::unordered_map<std::uint64_t, TimerHandler> m_timers;
};

}  // namespace zel::termsim
