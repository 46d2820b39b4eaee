// The client library's C face: CreateObject and the operation table. Each
// operation checks its arguments, calls the store and turns the outcome into
// the factory system's result convention; nothing is thrown across.
//
// Several operations name no unit (GetCustomizedInfo, UploadCustomizedInfo):
// the link applies them to its current unit, the one named by the last
// operation that took a mobile serial number.
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "qarn_store.h"
#include "store_location.h"
#include "zel/qarn_ate_communicate.h"

namespace zel::qarn {
namespace {

// Per-link state behind the C object. store stays null until Init succeeds. station is the name
// Init was given, which UploadTestResult records. currentSn is the unit used by operations that
// name none, and lastError is the text GetErrorMessage returns.
struct LinkState {
  std::unique_ptr<QarnStore> store;
  std::string station;
  std::string currentSn;
  std::string lastError;
};

// Standard layout: the C object first, so a QarnAteCommunicate* is a LinkObject*.
struct LinkObject {
  QarnAteCommunicate base;
  LinkState* state;
};

// Valid only for objects CreateObject built: the cast relies on base being LinkObject's first
// member, so the C pointer and the LinkObject share an address.
LinkState& State(QarnAteCommunicate* self) { return *reinterpret_cast<LinkObject*>(self)->state; }

// Maps a null C string to an empty one, so the store's empty-value checks report a missing
// argument instead of dereferencing null.
std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// Records the text and returns QARN_FAILED, so an operation can fail with a single return
// statement.
int32_t Failed(LinkState& state, const std::string& text) {
  state.lastError = text;
  return QARN_FAILED;
}

// Runs one operation: null link, missing Init and escaping exceptions become failures.
template <typename Body>
int32_t Guard(QarnAteCommunicate* self, const char* operation, Body&& body) {
  // A null link has no state to hold a message, so it fails silently; GetErrorMessage also returns
  // 0 for it.
  if (self == nullptr) return QARN_FAILED;
  LinkState& state = State(self);
  // Cleared on entry so that a message never outlives the next operation on this link.
  state.lastError.clear();
  // Every operation except Init, Release and GetErrorMessage passes through here, so none of them
  // touches a store before Init has made one.
  if (!state.store) return Failed(state, std::string(operation) + ": the link is not initialised (Init first)");
  // Exceptions are caught because they must not cross the C boundary; each becomes an ordinary
  // failure prefixed with the operation name.
  try {
    return body(state, *state.store);
  } catch (const std::exception& error) {
    return Failed(state, std::string(operation) + ": internal error: " + error.what());
  } catch (...) {
    return Failed(state, std::string(operation) + ": internal error");
  }
}

// The store's outcome in the result convention: QARN_OK or QARN_FAILED.
int32_t Outcome(LinkState& state, QarnStore& store, bool ok) {
  // The store has already written the reason, so only its text is copied into the link.
  if (ok) return QARN_OK;
  return Failed(state, store.LastError());
}

void NameUnit(LinkState& state, const char* mobileSn) {
  // A null or empty serial leaves the current unit unchanged, but the store still receives the
  // empty value and fails. For example, GetImei with a null serial after ValidateWorkstate("A")
  // fails and keeps "A" current.
  if (mobileSn != nullptr && *mobileSn != '\0') state.currentSn = mobileSn;
}

// Strictly less, because the terminator needs a byte: a 15-character value needs a capacity of at
// least 16.
bool FitsIn(const std::string& value, size_t capacity) { return value.size() < capacity; }

// Copies the terminator too. Callers check FitsIn first, so the buffer always has size()+1 bytes.
void CopyOut(const std::string& value, char* buffer) { std::memcpy(buffer, value.c_str(), value.size() + 1); }

// needed counts the terminator; capacity is what the caller passed, or 0 for a null buffer.
std::string TooSmall(const char* what, size_t needed, size_t capacity) {
  return std::string(what) + " needs a buffer of " + std::to_string(needed) + " bytes, the caller gave " +
         std::to_string(capacity);
}

// Frees the state, and with it the store and its connection, then the object itself. A null link
// is ignored, and 0 is returned in every case.
int32_t Release(QarnAteCommunicate* self) {
  if (self == nullptr) return 0;
  auto* object = reinterpret_cast<LinkObject*>(self);
  delete object->state;
  delete object;
  return 0;
}

int32_t ValidateWorkstate(QarnAteCommunicate* self, const char* mobileSn) {
  return Guard(self, "ValidateWorkstate", [&](LinkState& state, QarnStore& store) {
    // Each operation that takes a serial names the current unit before anything else, even when it
    // then fails.
    NameUnit(state, mobileSn);
    return Outcome(state, store, store.ValidateWorkstate(Text(mobileSn)));
  });
}

int32_t ValidatePrintWorkstate(QarnAteCommunicate* self, const char* mobileSn, const char* boardSn) {
  return Guard(self, "ValidatePrintWorkstate", [&](LinkState& state, QarnStore& store) {
    NameUnit(state, mobileSn);
    return Outcome(state, store, store.ValidatePrintWorkstate(Text(mobileSn), Text(boardSn)));
  });
}

int32_t GetImei(QarnAteCommunicate* self, const char* mobileSn, char* imei, size_t capacity) {
  return Guard(self, "GetImei", [&](LinkState& state, QarnStore& store) {
    NameUnit(state, mobileSn);
    // Checked before anything is handed out: a too-small buffer wastes no IMEI.
    if (imei == nullptr || capacity < QARN_IMEI_CAPACITY) {
      return Failed(state, "GetImei: " + TooSmall("an IMEI", QARN_IMEI_CAPACITY, imei == nullptr ? 0 : capacity));
    }
    // The IMEI is taken before its length is known. If it does not fit, the unit keeps it, and a
    // retry with a larger buffer gets the same IMEI because the store returns the IMEI a unit
    // already holds.
    std::string value;
    if (!store.TakeImei(Text(mobileSn), value)) return Failed(state, store.LastError());
    if (!FitsIn(value, capacity)) return Failed(state, "GetImei: " + TooSmall("the IMEI", value.size() + 1, capacity));
    CopyOut(value, imei);
    return QARN_OK;
  });
}

// The trailing int32_t exists only to match the table's signature and is not read.
int32_t LinkPhyNo(QarnAteCommunicate* self, const char* imei, const char* mobileSn, int32_t) {
  return Guard(self, "LinkPhyNo", [&](LinkState& state, QarnStore& store) {
    NameUnit(state, mobileSn);
    return Outcome(state, store, store.LinkPhyNo(Text(imei), Text(mobileSn)));
  });
}

int32_t GetCustomizedInfo(QarnAteCommunicate* self, QarnSelfInfoCallback onRecord, void* context) {
  return Guard(self, "GetCustomizedInfo", [&](LinkState& state, QarnStore& store) {
    // Checked before the store is asked, so a missing callback costs no query.
    if (onRecord == nullptr) return Failed(state, "GetCustomizedInfo: no callback given");
    std::vector<CustomizedRecord> records;
    // Uses the current unit, not an argument. An empty currentSn, meaning no serial has been named
    // since Init, makes the store fail.
    if (!store.CustomizedInfo(state.currentSn, records)) return Failed(state, store.LastError());
    for (const CustomizedRecord& record : records) {
      // The pointers in info point into records, which lives only for this call, so a callback
      // must copy anything it keeps.
      const QarnSelfInfo info{record.name.c_str(), record.number, record.value.c_str()};
      onRecord(context, &info);
    }
    return QARN_OK;
  });
}

int32_t CheckPhyValid(QarnAteCommunicate* self, const char* mobileSn, const char* imei) {
  return Guard(self, "CheckPhyValid", [&](LinkState& state, QarnStore& store) {
    NameUnit(state, mobileSn);
    const PhyVerdict verdict = store.CheckPhyValid(Text(mobileSn), Text(imei));
    state.lastError = store.LastError();  // for kNew it says why
    // The three verdicts map to three distinct codes, so a result other than QARN_OK is not
    // necessarily a failure here.
    if (verdict == PhyVerdict::kFailed) return QARN_FAILED;
    return verdict == PhyVerdict::kKeep ? QARN_PHY_KEEP : QARN_PHY_NEW;
  });
}

int32_t UploadCustomizedInfo(QarnAteCommunicate* self, const char* name, const char* value) {
  return Guard(self, "UploadCustomizedInfo", [&](LinkState& state, QarnStore& store) {
    // Names no unit itself, so it writes to whichever unit the last serial-taking operation named.
    return Outcome(state, store, store.UploadItem(state.currentSn, Text(name), Text(value)));
  });
}

int32_t GetErrorMessage(QarnAteCommunicate* self, char* buffer, size_t capacity) {
  // Not routed through Guard: reading the message neither needs Init nor clears the message, so it
  // works after any failure, including a failed Init.
  if (self == nullptr) return 0;
  const std::string& text = State(self).lastError;
  if (buffer != nullptr && capacity > 0) {
    // Copies at most capacity-1 characters plus a terminator and returns the full length, so a
    // caller can detect truncation. For example, a 30-character message and a capacity of 10 copy
    // 9 characters and return 30.
    const size_t length = text.size() < capacity ? text.size() : capacity - 1;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
  }
  return static_cast<int32_t>(text.size());
}

int32_t GetMac(QarnAteCommunicate* self, const char* mobileSn, char* mac, size_t capacity) {
  return Guard(self, "GetMac", [&](LinkState& state, QarnStore& store) {
    NameUnit(state, mobileSn);
    // A buffer problem here returns QARN_TOO_SMALL rather than QARN_FAILED, and the message gives
    // the size needed.
    if (mac == nullptr || capacity < QARN_MAC_CAPACITY) {
      state.lastError = "GetMac: " + TooSmall("a MAC", QARN_MAC_CAPACITY, mac == nullptr ? 0 : capacity);
      return QARN_TOO_SMALL;
    }
    std::string value;
    if (!store.TakeMac(Text(mobileSn), value)) return Failed(state, store.LastError());
    if (!FitsIn(value, capacity)) {
      state.lastError = "GetMac: " + TooSmall("the MAC", value.size() + 1, capacity);
      return QARN_TOO_SMALL;
    }
    CopyOut(value, mac);
    return QARN_OK;
  });
}

int32_t GetPhyItem(QarnAteCommunicate* self, const char* imei, const char* name, char* value, size_t capacity) {
  return Guard(self, "GetPhyItem", [&](LinkState& state, QarnStore& store) {
    // The current unit is left unchanged because this operation takes an IMEI. The item's length
    // is known only after the lookup, so the buffer is checked afterwards.
    std::string item;
    if (!store.PhyItem(Text(imei), Text(name), item)) return Failed(state, store.LastError());
    // A null buffer is reported as capacity 0, so the message still states the bytes needed.
    if (value == nullptr || !FitsIn(item, capacity)) {
      state.lastError = "GetPhyItem: " + TooSmall(("item " + Text(name)).c_str(), item.size() + 1,
                                                  value == nullptr ? 0 : capacity);
      return QARN_TOO_SMALL;
    }
    CopyOut(item, value);
    return QARN_OK;
  });
}

int32_t GetPhyType(QarnAteCommunicate* self, const char* mobileSn, int32_t* kind) {
  return Guard(self, "GetPhyType", [&](LinkState& state, QarnStore& store) {
    NameUnit(state, mobileSn);
    if (kind == nullptr) return Failed(state, "GetPhyType: no place for the kind given");
    int value = 0;
    if (!store.PhyType(Text(mobileSn), value)) return Failed(state, store.LastError());
    *kind = value;
    return QARN_OK;
  });
}

int32_t CheckUnique(QarnAteCommunicate* self, const char* mobileSn, const char* name, const char* value,
                    int32_t* inUse) {
  return Guard(self, "CheckUnique", [&](LinkState& state, QarnStore& store) {
    NameUnit(state, mobileSn);
    if (inUse == nullptr) return Failed(state, "CheckUnique: no place for the answer given");
    // The out-parameter is written only on success; on failure the caller's value is left as it
    // was.
    bool used = false;
    if (!store.CheckUnique(Text(mobileSn), Text(name), Text(value), used)) return Failed(state, store.LastError());
    *inUse = used ? 1 : 0;
    return QARN_OK;
  });
}

int32_t UploadTestResult(QarnAteCommunicate* self, const char* mobileSn, int32_t pass, int32_t) {
  return Guard(self, "UploadTestResult", [&](LinkState& state, QarnStore& store) {
    NameUnit(state, mobileSn);
    // Any non-zero pass counts as a pass. The station recorded is the one Init stored, and the
    // trailing int32_t is not read.
    return Outcome(state, store, store.UploadResult(Text(mobileSn), pass != 0, state.station));
  });
}

int32_t GetBatchInfo(QarnAteCommunicate* self, const char* mobileSn, QarnBatchInfoCallback onEntry, void* context,
                     const char* customer) {
  return Guard(self, "GetBatchInfo", [&](LinkState& state, QarnStore& store) {
    NameUnit(state, mobileSn);
    if (onEntry == nullptr) return Failed(state, "GetBatchInfo: no callback given");
    BatchEntries entries;
    // customer is passed through unchanged, and the entry pointers, like those in
    // GetCustomizedInfo, are valid only during the callback.
    if (!store.BatchInfo(Text(mobileSn), Text(customer), entries)) return Failed(state, store.LastError());
    for (const auto& [name, value] : entries) {
      const QarnBatchInfo entry{name.c_str(), value.c_str()};
      onEntry(context, &entry);
    }
    return QARN_OK;
  });
}

int32_t AutoLink(QarnAteCommunicate* self, const char* mobileSn, const char* boardSn, int32_t* linkKind, int32_t) {
  return Guard(self, "AutoLink", [&](LinkState& state, QarnStore& store) {
    NameUnit(state, mobileSn);
    if (linkKind == nullptr) return Failed(state, "AutoLink: no place for the link kind given");
    int kind = 0;
    // linkKind is written only on success.
    if (!store.AutoLink(Text(mobileSn), Text(boardSn), kind)) return Failed(state, store.LastError());
    *linkKind = kind;
    return QARN_OK;
  });
}

int32_t Init(QarnAteCommunicate* self, const char* station, const char* serverAddress, const char*, const char*,
             int32_t) {
  // Init runs outside Guard because it creates the store; it still clears the message and turns a
  // std::exception into a failure.
  if (self == nullptr) return QARN_FAILED;
  LinkState& state = State(self);
  state.lastError.clear();
  try {
    std::string error;
    // The two unnamed strings and the int are not read; the store is chosen from the environment
    // together with serverAddress.
    auto connection = OpenStore(ChooseStore(StoreFromEnvironment(), Text(serverAddress)), error);
    // On failure the earlier store, station and current unit stay in place, because they are
    // replaced only below.
    if (!connection) return Failed(state, "Init: " + error);
    // Assigning destroys any store from an earlier Init. The current unit is reset so that
    // operations after a re-Init cannot act on a unit named before it.
    state.store = std::make_unique<QarnStore>(std::move(connection));
    state.station = Text(station);
    state.currentSn.clear();
    return QARN_OK;
  } catch (const std::exception& error) {
    return Failed(state, std::string("Init: internal error: ") + error.what());
  }
}

const QarnAteCommunicateVtbl kTable = [] {
  // Value-initialised so any slot not assigned below is null; a single table is shared by every
  // object CreateObject makes.
  QarnAteCommunicateVtbl table{};
  table.Release = Release;
  table.ValidateWorkstate = ValidateWorkstate;
  table.ValidatePrintWorkstate = ValidatePrintWorkstate;
  table.GetImei = GetImei;
  table.LinkPhyNo = LinkPhyNo;
  table.GetCustomizedInfo = GetCustomizedInfo;
  table.CheckPhyValid = CheckPhyValid;
  table.UploadCustomizedInfo = UploadCustomizedInfo;
  table.GetErrorMessage = GetErrorMessage;
  table.GetMac = GetMac;
  table.GetPhyItem = GetPhyItem;
  table.GetPhyType = GetPhyType;
  table.CheckUnique = CheckUnique;
  table.UploadTestResult = UploadTestResult;
  table.GetBatchInfo = GetBatchInfo;
  table.AutoLink = AutoLink;
  table.Init = Init;
  return table;
}();

}  // namespace
}  // namespace zel::qarn

extern "C" __attribute__((visibility("default"))) QarnAteCommunicate* CreateObject(const char* interfaceName,
                                                                                   void*) {
  // Returns null for any other interface name, and for a null name.
  if (interfaceName == nullptr || std::strcmp(interfaceName, QARN_INTERFACE_NAME) != 0) return nullptr;
  // The nothrow allocations keep exceptions out of this C entry point. Both are attempted first,
  // and if either fails both are deleted, since deleting null does nothing.
  auto* state = new (std::nothrow) zel::qarn::LinkState;
  // No store is made here; operations fail until Init succeeds.
  auto* object = new (std::nothrow) zel::qarn::LinkObject{{&zel::qarn::kTable}, state};
  if (state == nullptr || object == nullptr) {
    delete state;
    delete object;
    return nullptr;
  }
  // Returns the embedded C object, whose address is the LinkObject's, so Release can cast it back.
  return &object->base;
}
