#pragma once
// Keeping the desktop awake: the screen saver is inhibited while the tool is
// open, and system suspend while a run is in progress. Both use the desktop's
// D-Bus services when they are there and do nothing when they are not (no
// session, a minimal desktop, a test machine).
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <cstdint>

namespace zel {

// org.freedesktop.ScreenSaver on the session bus (a cookie per inhibition).
class CScreenSaverInhibitor {
 public:
  CScreenSaverInhibitor() = default;
  ~CScreenSaverInhibitor() { Release(); }
  CScreenSaverInhibitor(const CScreenSaverInhibitor&) = delete;
  CScreenSaverInhibitor& operator=(const CScreenSaverInhibitor&) = delete;

  // True when the desktop granted the inhibition.
  bool Inhibit(const QString& application, const QString& reason);
  void Release();
  bool IsHeld() const { return m_bHeld; }

 private:
  std::uint32_t m_nCookie = 0;
  bool m_bHeld = false;
};

// The login manager's "sleep" block inhibitor on the system bus (a file
// descriptor that holds the inhibition until it is closed). Asked for
// asynchronously so the window never waits on the bus.
class CSuspendInhibitor : public QObject {
  Q_OBJECT
 public:
  explicit CSuspendInhibitor(QObject* parent = nullptr) : QObject(parent) {}

  void Acquire(const QString& who, const QString& why);
  void Release();
  // Between Acquire and Release (whether or not the login manager answered).
  bool IsWanted() const { return m_bWanted; }
  // The login manager granted it and it is held now.
  bool IsHeld() const { return m_Fd.isValid(); }

 private:
  bool m_bWanted = false;
  std::uint64_t m_nGeneration = 0;  // tells a late reply from the current request
  QDBusUnixFileDescriptor m_Fd;
};

}  // namespace zel
