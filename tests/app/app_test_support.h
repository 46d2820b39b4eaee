#pragma once
// Helpers of the window tests: an isolated environment (profile, settings file,
// config and runtime directories in a scratch folder, loopback network profile,
// fast time scale), a message sink that records and answers, and a scripted
// engine the windows drive instead of terminals.
#include <QCoreApplication>
#include <QString>
#include <QTest>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/engine_bridge.h"
#include "app/message_sink.h"
#include "engine/display.h"
#include "platform/clock.h"
#include "support/temp_env.h"
#include "transport/network_profile.h"

namespace zel::test {

// Every file the windows read or write lives in a scratch folder; the network
// profile points at loopback; pauses run at a hundredth of their length.
class CAppTestEnvironment {
 public:
  CAppTestEnvironment() {
    m_Env.Set("XDG_CONFIG_HOME", m_Dir.Path() + "config");
    m_Env.Set("XDG_RUNTIME_DIR", m_Dir.Path() + "run");
    m_Env.Set("XDG_STATE_HOME", m_Dir.Path() + "state");
    m_Env.Set("ZEL_APP_PROFILE", ProfilePath());
    m_Env.Set("ZEL_CONFIG", ConfigPath());
    m_Env.Set("ZEL_LOG_DIR", m_Dir.Path() + "logs");
    m_Env.Set("ZEL_TIME_SCALE", "0.01");
    m_Env.Set("ZEL_TIMEOUT_SCALE", std::nullopt);
    m_Env.Set("ZEL_DEFAULT_ROUTER_IP", "127.0.0.1");
    m_Env.Set("ZEL_DEFAULT_BROADCAST", "127.255.255.255");
    m_Env.Set("ZEL_LIMITED_BROADCAST", "127.255.255.255");
    m_Env.Set("ZEL_ARP_FLUSH_COMMAND", "");
    ReloadTimeScale();
    ReloadNetworkProfile();
  }
  ~CAppTestEnvironment() {
    ReloadTimeScale();
    ReloadNetworkProfile();
  }

  const std::string& Dir() const { return m_Dir.Path(); }
  std::string File(const std::string& name) const { return m_Dir.File(name); }
  std::string ProfilePath() const { return m_Dir.File("Quelix.ini"); }
  std::string ConfigPath() const { return m_Dir.File("CustomizedInfo.ini"); }
  std::string ConfigDir() const { return m_Dir.Path() + "config/zel/"; }
  std::string RuntimeDir() const { return m_Dir.Path() + "run/zel/"; }
  ScopedEnv& Env() { return m_Env; }

 private:
  TempDir m_Dir;
  ScopedEnv m_Env;
};

// Records every message and file dialog; answers from scripted queues (a Yes/No
// question without a scripted answer gets No, a file dialog gets Cancel).
class CRecordingSink : public IMessageSink {
 public:
  struct Message {
    QString text;
    MessageIcon icon;
    MessageButtons buttons;
  };

  CRecordingSink() { m_pPrevious = SetMessageSink(this); }
  ~CRecordingSink() override { SetMessageSink(m_pPrevious); }

  MessageAnswer ShowMessage(QWidget*, const QString& text, MessageIcon icon, MessageButtons buttons) override {
    messages.push_back({text, icon, buttons});
    if (buttons == MessageButtons::Ok) return MessageAnswer::Ok;
    if (answers.empty()) return MessageAnswer::No;
    const MessageAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  QString ChooseOpenFile(QWidget*, const QString&, const QString&, const QString& filter) override {
    filters.push_back(filter);
    if (files.empty()) return {};
    const QString file = files.front();
    files.pop_front();
    return file;
  }
  bool OpenDocument(const QString& path, const QString& anchor) override {
    opened.push_back(path + QLatin1Char('#') + anchor);
    return true;
  }

  QStringList Texts() const {
    QStringList texts;
    for (const Message& m : messages) texts << m.text;
    return texts;
  }

  std::vector<Message> messages;
  std::deque<MessageAnswer> answers;
  std::deque<QString> files;  // an empty entry cancels that dialog
  QStringList filters;
  QStringList opened;

 private:
  IMessageSink* m_pPrevious = nullptr;
};

// A door a worker thread waits at until the test opens it (bounded).
class CGate {
 public:
  void Open() {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_bOpen = true;
    m_Changed.notify_all();
  }
  void Close() {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_bOpen = false;
  }
  void Pass() {
    std::unique_lock<std::mutex> guard(m_Lock);
    m_nWaiting++;
    m_Changed.notify_all();
    m_Changed.wait_for(guard, std::chrono::seconds(60), [this] { return m_bOpen; });
    m_nWaiting--;
  }
  bool HasWaiter() {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_nWaiting > 0;
  }

 private:
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  bool m_bOpen = true;
  int m_nWaiting = 0;
};

// The engine as the windows see it, scripted by the test.
class CFakeEngine : public IEngineBridge {
 public:
  void Attach(bool oneClick, IDisplay* display) override {
    std::lock_guard<std::mutex> guard(lock);
    attachedOneClick = oneClick;
    this->display = display;
  }

  bool LoadEmbeddedPackage(int slot, int resourceId) override {
    std::lock_guard<std::mutex> guard(lock);
    embeddedRequests.push_back({slot, resourceId});
    return embeddedSlots.count(slot) != 0;
  }
  bool LoadPackageFile(const std::string& path, int& kind) override {
    std::lock_guard<std::mutex> guard(lock);
    loadRequests.push_back(path);
    auto it = packageKinds.find(path);
    if (it == packageKinds.end()) {
      kind = 2;
      return false;
    }
    kind = it->second;
    loadedSlots[kind] = path;
    return true;
  }
  void UnloadPackage(int slot) override {
    std::lock_guard<std::mutex> guard(lock);
    unloadRequests.push_back(slot);
    loadedSlots.erase(slot);
  }

  CheckOutcome RunCheck(const CheckOptions& options, const std::string& previousWirelessVersion) override {
    checkGate.Pass();
    std::lock_guard<std::mutex> guard(lock);
    checkOptions.push_back(options);
    previousWireless.push_back(previousWirelessVersion);
    CheckOutcome outcome = checkOutcome;
    if (outcome.messageId == 0) outcome.allowed = outcome.allowed || options.allowWord != 0;
    return outcome;
  }

  bool DiscoverAll(const std::string& gateway, std::vector<std::string>& notes) override {
    discoverGate.Pass();
    std::lock_guard<std::mutex> guard(lock);
    gateways.push_back(gateway);
    notes = discoveryNotes;
    if (!discoverResult) return false;
    positions = discovered;
    return true;
  }
  std::vector<PositionText> Positions() override {
    std::lock_guard<std::mutex> guard(lock);
    return positions;
  }

  int RunAllPositions(const CustomizedInfoSetting& settings) override {
    std::vector<PositionText> snapshot;
    IDisplay* target = nullptr;
    std::function<void(IDisplay&, int)> script;
    {
      std::lock_guard<std::mutex> guard(lock);
      runSettings.push_back(settings);
      snapshot = positions;
      target = display;
      script = positionScript;
    }
    runGate.Pass();
    if (target != nullptr && script) {
      for (int i = 0; i < static_cast<int>(snapshot.size()); ++i) script(*target, i);
    }
    return static_cast<int>(snapshot.size());
  }

  int RunCount() {
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<int>(runSettings.size());
  }

  std::mutex lock;
  bool attachedOneClick = false;
  IDisplay* display = nullptr;

  std::set<int> embeddedSlots;
  std::vector<std::pair<int, int>> embeddedRequests;
  std::map<std::string, int> packageKinds;  // path -> kind; other paths do not parse
  std::vector<std::string> loadRequests;
  std::vector<int> unloadRequests;
  std::map<int, std::string> loadedSlots;

  CheckOutcome checkOutcome;
  std::vector<CheckOptions> checkOptions;
  std::vector<std::string> previousWireless;
  CGate checkGate;

  bool discoverResult = true;
  std::vector<PositionText> discovered;
  std::vector<PositionText> positions;
  std::vector<std::string> gateways;
  std::vector<std::string> discoveryNotes;
  CGate discoverGate;

  // Called on the run's worker thread for each position, in order.
  std::function<void(IDisplay&, int position)> positionScript;
  std::vector<CustomizedInfoSetting> runSettings;
  CGate runGate;
};

// An outcome of a check that ran through, rows as given.
inline CheckOutcome MakeOutcome(bool allowed, std::array<CheckRow, 2> rows) {
  CheckOutcome outcome;
  outcome.allowed = allowed;
  outcome.rows = std::move(rows);
  return outcome;
}

inline CheckRow LoadedRow(const std::string& type, const std::string& current, const std::string& package,
                          bool matches) {
  CheckRow row;
  row.typeName = type;
  row.currentVersion = current;
  row.packageVersion = package;
  row.loaded = true;
  row.matches = matches;
  row.statusId = matches ? 155 : 153;
  return row;
}

inline CheckRow MissingRow(const std::string& type) {
  CheckRow row;
  row.typeName = type;
  row.statusId = 158;
  return row;
}

// Generous bound for anything the windows do on their worker threads.
inline constexpr int kWaitMs = 20000;

// The base of the window test classes: a fresh environment, sink and engine per
// test function (StartContext in init(), EndContext in cleanup()).
class CWindowTestBase : public QObject {
 protected:
  void StartContext() {
    m_Env = std::make_unique<CAppTestEnvironment>();
    m_Sink = std::make_unique<CRecordingSink>();
    m_Engine = std::make_unique<CFakeEngine>();
  }
  // No worker may stay parked at a gate once the test is over.
  void OpenGates() {
    m_Engine->checkGate.Open();
    m_Engine->discoverGate.Open();
    m_Engine->runGate.Open();
  }
  void EndContext() {
    OpenGates();
    m_Engine.reset();
    m_Sink.reset();
    m_Env.reset();
  }

  std::unique_ptr<CAppTestEnvironment> m_Env;
  std::unique_ptr<CRecordingSink> m_Sink;
  std::unique_ptr<CFakeEngine> m_Engine;
};

}  // namespace zel::test
