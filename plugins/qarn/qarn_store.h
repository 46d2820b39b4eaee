#pragma once
// The factory store as the link sees it: every operation of the client
// library on one connection. Each returns false (or a failed verdict) with
// LastError() saying which store, which unit and what was wrong.
//
// Every hand-out and every write runs in one write transaction, so two links
// (positions of one station, or stations of a line) never receive one value
// twice. Semantics are described in docs/qarn-store.md.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "store_connection.h"

namespace zel::qarn {

struct CustomizedRecord {
  std::string name;
  int number = 0;
  std::string value;
};

using BatchEntries = std::vector<std::pair<std::string, std::string>>;

enum class PhyVerdict { kFailed, kKeep, kNew };

// UTC now as "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string UtcTimestamp();

class QarnStore {
 public:
  explicit QarnStore(std::unique_ptr<StoreConnection> connection);

  const std::string& LastError() const { return m_strLastError; }
  const std::string& Description() const { return m_connection->Description(); }
  StoreConnection& Connection() { return *m_connection; }

  // Registers an unknown unit; passes while its work state is "open".
  bool ValidateWorkstate(const std::string& mobileSn);
  // Links the unit to its board: kind 0 new link, 1 the same link existed
  // (or the kind the administrator set for the unit).
  bool AutoLink(const std::string& mobileSn, const std::string& boardSn, int& linkKind);
  bool ValidatePrintWorkstate(const std::string& mobileSn, const std::string& boardSn);
  bool CustomizedInfo(const std::string& mobileSn, std::vector<CustomizedRecord>& records);
  bool PhyType(const std::string& mobileSn, int& kind);
  PhyVerdict CheckPhyValid(const std::string& mobileSn, const std::string& imei);
  // The unit's IMEI, or MAC; one from the pool when it has none yet.
  bool TakeImei(const std::string& mobileSn, std::string& imei);
  bool TakeMac(const std::string& mobileSn, std::string& mac);
  bool PhyItem(const std::string& imei, const std::string& name, std::string& value);
  bool BatchInfo(const std::string& mobileSn, const std::string& customer, BatchEntries& entries);
  bool UploadItem(const std::string& mobileSn, const std::string& name, const std::string& value);
  bool LinkPhyNo(const std::string& imei, const std::string& mobileSn);
  bool CheckUnique(const std::string& mobileSn, const std::string& name, const std::string& value, bool& inUse);
  bool UploadResult(const std::string& mobileSn, bool pass, const std::string& station);

 private:
  struct Unit {
    SqlValue boardSn;
    SqlValue imei;
    SqlValue mac;
    int phyType = 0;
    std::string workstate;
    SqlValue linkKind;
  };
  struct Pool;

  bool Start(const std::string& subject, const std::string& operation);
  bool LoadUnit(const std::string& mobileSn, Unit& unit, bool lockRow);
  bool Holder(const std::string& sql, const std::vector<SqlValue>& params, std::string& holder);
  bool BeginOnUnit(WriteTransaction& transaction, const std::string& mobileSn, Unit& unit);
  bool OtherHolder(const std::string& column, const std::string& value, const std::string& mobileSn,
                   std::string& holder);
  bool OpenWorkstate(const std::string& mobileSn, const Unit& unit);
  bool Take(const Pool& pool, const std::string& mobileSn, std::string& value);
  bool Bind(const Pool& pool, const std::string& mobileSn, const std::string& value);
  bool Fail(const std::string& subject, const std::string& text);
  bool DatabaseFail(const std::string& subject, const std::string& what);

  std::unique_ptr<StoreConnection> m_connection;
  std::string m_strLastError;
};

}  // namespace zel::qarn
