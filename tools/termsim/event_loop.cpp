/*
 * Runs the simulator's single-threaded loop. epoll_wait waits on the registered descriptors, the
 * signalfd and the earliest timer; each ready descriptor's handler then runs, and after it every
 * due timer. Descriptors are tracked by a key that is never reused. Timers are tracked by an id
 * kept in a min-heap beside a map of live handlers, and Cancel removes only the map entry.
 */
#include "event_loop.h"

#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/clock.h"

namespace zel::termsim {

namespace {
// Reserved key of the signalfd registration.
constexpr std::uint64_t kSignalKey = 0;
}  // namespace

CEventLoop::~CEventLoop() {
  if (m_signalFd >= 0) close(m_signalFd);
  if (m_epoll >= 0) close(m_epoll);
}

bool CEventLoop::Init(bool catchSignals, std::string& error) {
  m_epoll = epoll_create1(EPOLL_CLOEXEC);
  if (m_epoll < 0) {
    error = std::string("epoll_create1: ") + std::strerror(errno);
    return false;
  }
  if (!catchSignals) return true;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // Signals are blocked before the signalfd is made, so SIGINT and SIGTERM are queued for the fd
  // instead of taking their default action.
  if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) {
    error = std::string("sigprocmask: ") + std::strerror(errno);
    return false;
  }
  m_signalFd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (m_signalFd < 0) {
    error = std::string("signalfd: ") + std::strerror(errno);
    return false;
  }
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kSignalKey;
  if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_signalFd, &ev) != 0) {
    error = std::string("epoll_ctl(signalfd): ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool CEventLoop::Add(int fd, std::uint32_t events, FdHandler handler) {
  if (m_epoll < 0 || fd < 0 || m_keyByFd.count(fd) != 0) return false;
  // Keys start at 1 and only grow, so none equals kSignalKey and a reused fd number gets a fresh
  // key; a failed epoll_ctl uses up a key but stores nothing.
  const std::uint64_t key = m_nextKey++;
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = key;
  if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev) != 0) return false;
  auto registration = std::make_shared<Registration>();
  registration->fd = fd;
  registration->handler = std::move(handler);
  m_registrations[key] = std::move(registration);
  m_keyByFd[fd] = key;
  return true;
}

bool CEventLoop::Modify(int fd, std::uint32_t events) {
  const auto it = m_keyByFd.find(fd);
  if (it == m_keyByFd.end()) return false;
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = it->second;
  return epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &ev) == 0;
}

void CEventLoop::Remove(int fd) {
  const auto it = m_keyByFd.find(fd);
  if (it == m_keyByFd.end()) return;
  epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
  // Erasing the registration is what makes Run skip an event already fetched for this key.
  m_registrations.erase(it->second);
  m_keyByFd.erase(it);
}

std::uint64_t CEventLoop::After(std::uint32_t delayMs, TimerHandler handler) {
  const std::uint64_t id = m_nextTimer++;
  m_timers[id] = std::move(handler);
  // Equal due times run in id order, so timers set for the same moment fire in the order they were
  // added.
  m_timerQueue.push(TimerEntry{TickMs() + delayMs, id});
  return id;
}

void CEventLoop::Cancel(std::uint64_t timerId) { m_timers.erase(timerId); }

int CEventLoop::NextTimeoutMs() const {
  // Cancelled entries stay queued until due; they only cost an early wake-up.
  if (m_timerQueue.empty()) return -1;
  const std::uint64_t now = TickMs();
  const std::uint64_t due = m_timerQueue.top().due;
  if (due <= now) return 0;
  const std::uint64_t wait = due - now;
  // With no timers the wait is unbounded (-1); otherwise it is capped at 60 s.
  return wait > 60000 ? 60000 : static_cast<int>(wait);
}

void CEventLoop::RunDueTimers() {
  const std::uint64_t now = TickMs();
  while (!m_timerQueue.empty() && m_timerQueue.top().due <= now && !m_stop) {
    const std::uint64_t id = m_timerQueue.top().id;
    m_timerQueue.pop();
    const auto it = m_timers.find(id);
    if (it == m_timers.end()) continue;
    // The handler is moved out and erased before it runs, so it may call After or Cancel, even on
    // its own id.
    TimerHandler handler = std::move(it->second);
    m_timers.erase(it);
    handler();
  }
}

void CEventLoop::OnSignal() {
  signalfd_siginfo info{};
  // Reads until the non-blocking fd is empty; the last signal read is the one StopSignal reports.
  while (read(m_signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    m_signal = static_cast<int>(info.ssi_signo);
    m_stop = true;
  }
}

void CEventLoop::Run() {
  m_stop = false;
  epoll_event events[64];
  while (!m_stop) {
    const int n = epoll_wait(m_epoll, events, 64, NextTimeoutMs());
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // m_stop is checked per event, so Stop from a handler skips the rest of the batch and the due
    // timers.
    for (int i = 0; i < n && !m_stop; ++i) {
      const std::uint64_t key = events[i].data.u64;
      if (key == kSignalKey) {
        OnSignal();
        continue;
      }
      // Copy the registration: the handler may remove itself (or others).
      const auto it = m_registrations.find(key);
      if (it == m_registrations.end()) continue;
      std::shared_ptr<Registration> registration = it->second;
      registration->handler(events[i].events);
    }
    RunDueTimers();
  }
}

}  // namespace zel::termsim
