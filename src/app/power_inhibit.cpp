/*
 * Holds two desktop inhibitions over D-Bus. The screen saver one is taken on the session bus with
 * a blocking call that returns a cookie. The login manager's sleep "block" one is asked for
 * asynchronously on the system bus and is held as a file descriptor. Each inhibitor runs its own
 * Release before asking again, so one object holds at most one inhibition. A generation counter
 * lets the suspend inhibitor drop any reply that arrives after a Release or a newer Acquire.
 */
#include "app/power_inhibit.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace zel {
namespace {

// A local bus answers in milliseconds; a bus that hangs must not hold the start.
constexpr int kBusTimeoutMs = 2000;

const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kLoginService = QStringLiteral("org.freedesktop.login1");
const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kLoginManager = QStringLiteral("org.freedesktop.login1.Manager");

}  // namespace

bool CScreenSaverInhibitor::Inhibit(const QString& application, const QString& reason) {
  Release();
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || bus.interface() == nullptr) return false;
  // Asking first whether the service is registered returns false at once on a desktop without it,
  // instead of waiting out the call timeout.
  if (!bus.interface()->isServiceRegistered(kScreenSaverService).value()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath,
                                                     kScreenSaverService, QStringLiteral("Inhibit"));
  call << application << reason;
  const QDBusMessage reply = bus.call(call, QDBus::Block, kBusTimeoutMs);
  // An error reply, or a reply with no arguments, counts as refused and leaves nothing held.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  m_nCookie = reply.arguments().constFirst().toUInt();
  m_bHeld = true;
  return true;
}

void CScreenSaverInhibitor::Release() {
  if (!m_bHeld) return;
  // The flag is cleared before the call, so a failed or timed-out UnInhibit is not tried again by
  // the destructor.
  m_bHeld = false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath,
                                                     kScreenSaverService, QStringLiteral("UnInhibit"));
  call << m_nCookie;
  bus.call(call, QDBus::Block, kBusTimeoutMs);
}

void CSuspendInhibitor::Acquire(const QString& who, const QString& why) {
  Release();
  m_bWanted = true;
  // Release also bumps the counter, so a reply captured with generation 3 is ignored once the
  // counter reads 4.
  const std::uint64_t generation = ++m_nGeneration;
  QDBusConnection bus = QDBusConnection::systemBus();
  // With no system bus the request stays wanted, but IsHeld stays false.
  if (!bus.isConnected()) return;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kLoginService, kLoginPath, kLoginManager, QStringLiteral("Inhibit"));
  call << QStringLiteral("sleep") << who << why << QStringLiteral("block");
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kBusTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher* w) {
    QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
    // Deleting the watcher before the early return frees it on every path.
    w->deleteLater();
    // A reply to a request that was released meanwhile is dropped, which closes
    // its descriptor and so ends that inhibition at once.
    if (reply.isError() || generation != m_nGeneration || !m_bWanted) return;
    m_Fd = reply.value();
  });
}

void CSuspendInhibitor::Release() {
  m_bWanted = false;
  ++m_nGeneration;
  m_Fd = QDBusUnixFileDescriptor();  // closing our copy ends the inhibition
}

}  // namespace zel
