// The factory client library through its C contract, on both store backends:
// the success path of a unit through every operation, each operation's
// failures, and what zel-qarn reads back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <set>

#include "identity_values.h"
#include "qarn_fixture.h"
#include "support/postgres_server.h"
#include "store_operations.h"

namespace zel::test {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

class QarnLinkTest : public QarnStoreTest {
 protected:
  // m_link is created as a member before SetUp runs, and is initialised only after the base SetUp
  // has set QARN_STORE and the pools are seeded with 5 IMEIs and 5 MACs.
  void SetUp() override {
    QarnStoreTest::SetUp();
    // A skipped or failed base SetUp leaves no store to seed.
    if (IsSkipped() || HasFatalFailure()) return;
    AdminOk({"seed", "--tac", "35693803", "--imeis", "5", "--mac-from", "00:1E:42:00:00:10", "--macs", "5"});
    ASSERT_EQ(m_link.Init(), QARN_OK) << m_link.Error();
  }

  nlohmann::json Show() {
    const ProcessResult result = Admin({"show", "--json"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Parsing without exceptions, so bad output fails the comparisons instead of aborting.
    return nlohmann::json::parse(result.out, nullptr, false);
  }

  // Runs one operation of the link for `sn` by name; its result.
  int Call(const std::string& operation, const std::string& sn, const std::string& board = "B1") {
    const QarnAteCommunicateVtbl& ops = m_link.Ops();
    QarnAteCommunicate* self = m_link.Raw();
    std::string text;
    Pairs pairs;
    int32_t number = 0;
    if (operation == "ValidateWorkstate") return ops.ValidateWorkstate(self, sn.c_str());
    if (operation == "AutoLink") return m_link.AutoLink(sn, board, number);
    if (operation == "ValidatePrintWorkstate") return ops.ValidatePrintWorkstate(self, sn.c_str(), board.c_str());
    if (operation == "GetCustomizedInfo") return ops.ValidateWorkstate(self, sn.c_str()), m_link.GetCustomizedInfo(pairs);
    if (operation == "GetPhyType") return m_link.GetPhyType(sn, number);
    if (operation == "CheckPhyValid") return ops.CheckPhyValid(self, sn.c_str(), "356938035643809");
    if (operation == "GetImei") return m_link.GetImei(sn, text);
    if (operation == "GetMac") return m_link.GetMac(sn, text);
    if (operation == "GetPhyItem") {
      AdminOk({"unit", "set", sn, "--imei", "356938035643809"});
      return m_link.GetPhyItem("356938035643809", "MAC", text);
    }
    if (operation == "GetBatchInfo") return m_link.GetBatchInfo(sn, pairs);
    if (operation == "UploadCustomizedInfo") {
      return ops.ValidateWorkstate(self, sn.c_str()), ops.UploadCustomizedInfo(self, "WIFI_KEY", "K");
    }
    if (operation == "LinkPhyNo") return ops.LinkPhyNo(self, "356938035643809", sn.c_str(), 1);
    if (operation == "CheckUnique") return m_link.CheckUnique(sn, "WIFI_KEY", "K", number);
    if (operation == "UploadTestResult") return ops.UploadTestResult(self, sn.c_str(), 1, 0);
    // An operation name with no branch here fails the test instead of passing silently.
    ADD_FAILURE() << "no call for " << operation;
    return -1;
  }

  QarnLink m_link;
};

TEST(QarnContract, CreateObjectKnowsOneInterfaceAndALinkNeedsInit) {
  std::string error;
  QarnCreateObjectFn create = LoadQarnLibrary(error);
  ASSERT_NE(create, nullptr) << error;
  // Any interface name but the one the library knows, or no name at all, creates nothing.
  EXPECT_EQ(create("IOther", nullptr), nullptr);
  EXPECT_EQ(create(nullptr, nullptr), nullptr);

  QarnLink link;
  ASSERT_TRUE(link.Created());
  // A created link refuses calls until Init succeeds.
  EXPECT_EQ(link.Ops().ValidateWorkstate(link.Raw(), "M1"), QARN_FAILED);
  EXPECT_NE(link.Error().find("not initialised"), std::string::npos) << link.Error();
  std::string imei;
  EXPECT_EQ(link.GetImei("M1", imei), QARN_FAILED);
}

TEST(QarnContract, InitNamesTheStoreItCannotOpen) {
  TempDir dir;
  struct Case {
    std::string store;
    std::string expected;
  };
  // The second case is a URL whose percent-encoded host names a socket directory that does not
  // exist. The expected text keeps the user name but drops the password part.
  const std::vector<Case> cases = {
      {dir.File("missing/dir/qarn.db"), "SQLite store " + dir.File("missing/dir/qarn.db")},
      {"postgresql://zel:secret@%2Fnonexistent-socket-dir/db", "PostgreSQL store postgresql://zel@"},
  };
  for (const Case& c : cases) {
    ScopedEnv env("QARN_STORE", c.store);
    QarnLink link;
    EXPECT_EQ(link.Init(), QARN_FAILED) << c.store;
    const std::string error = link.Error();
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    // The password in the store URL must not leak into the error text.
    EXPECT_EQ(error.find("secret"), std::string::npos) << "the password must not appear: " << error;
  }
}

TEST_P(QarnLinkTest, AUnitPassesEveryOperationAndARerunGetsTheSameIdentity) {
  AdminOk({"info", "set", "SECRET", "1"});
  AdminOk({"info", "set", "PLMN_ID", "00101,00102", "--number", "2"});
  AdminOk({"info", "set", "SECRETTYPE", "3"});
  // Setting SECRET again keeps its first position and replaces its number with 7; SECRETTYPE, set
  // without a number, reports 0.
  AdminOk({"info", "set", "SECRET", "1", "--number", "7"});  // set again: keeps its place
  const QarnAteCommunicateVtbl& ops = m_link.Ops();
  QarnAteCommunicate* self = m_link.Raw();

  ASSERT_EQ(ops.ValidateWorkstate(self, "M00001"), QARN_OK) << m_link.Error();
  int32_t kind = -1;
  ASSERT_EQ(m_link.AutoLink("M00001", "BRD001", kind), QARN_OK) << m_link.Error();
  // A first link of board and unit reports kind 0; the rerun below reports 1.
  EXPECT_EQ(kind, 0);
  ASSERT_EQ(ops.ValidatePrintWorkstate(self, "M00001", "BRD001"), QARN_OK) << m_link.Error();
  Pairs records;
  std::vector<int> numbers;
  ASSERT_NE(m_link.GetCustomizedInfo(records, &numbers), QARN_FAILED) << m_link.Error();
  EXPECT_EQ(records, (Pairs{{"SECRET", "1"}, {"PLMN_ID", "00101,00102"}, {"SECRETTYPE", "3"}}));
  EXPECT_EQ(numbers, (std::vector<int>{7, 2, 0}));

  ASSERT_EQ(m_link.GetPhyType("M00001", kind), QARN_OK) << m_link.Error();
  EXPECT_EQ(kind, QARN_PHY_TYPE_IMEI);
  std::string imei;
  ASSERT_NE(m_link.GetImei("M00001", imei), QARN_FAILED) << m_link.Error();
  EXPECT_TRUE(qarn::IsValidImei(imei)) << imei;
  EXPECT_EQ(imei.substr(0, 8), "35693803");
  std::string value;
  // GetMac has not run yet, so the unit holds no MAC item.
  EXPECT_NE(m_link.GetPhyItem(imei, "MAC", value), QARN_OK) << "no MAC yet";
  std::string mac;
  ASSERT_EQ(m_link.GetMac("M00001", mac), QARN_OK) << m_link.Error();
  // The unit takes the first MAC of the pool, in bare upper-case form.
  EXPECT_EQ(mac, "001E42000010");
  // This upload has no serial number and lands on M00001, the last unit named.
  ASSERT_EQ(ops.UploadCustomizedInfo(self, "MAC", mac.c_str()), QARN_OK) << m_link.Error();
  ASSERT_EQ(m_link.GetPhyItem(imei, "MAC", value), QARN_OK) << m_link.Error();
  EXPECT_EQ(value, mac);
  int32_t inUse = -1;
  // inUse 0 means no unit holds or has reserved the value.
  ASSERT_EQ(m_link.CheckUnique("M00001", "WIFI_KEY", "0123456789ABCDEF0123456789", inUse), QARN_OK);
  EXPECT_EQ(inUse, 0);
  ASSERT_EQ(ops.UploadCustomizedInfo(self, "WIFI_KEY", "0123456789ABCDEF0123456789"), QARN_OK) << m_link.Error();
  ASSERT_EQ(ops.UploadCustomizedInfo(self, "PIN_LOCK", "12345678"), QARN_OK) << m_link.Error();
  ASSERT_NE(ops.LinkPhyNo(self, imei.c_str(), "M00001", 1), QARN_FAILED) << m_link.Error();
  ASSERT_EQ(ops.UploadTestResult(self, "M00001", 0, 0), QARN_OK) << m_link.Error();

  // The rerun: same board, the IMEI it carries now is kept, nothing new is handed out.
  ASSERT_EQ(m_link.AutoLink("M00001", "BRD001", kind), QARN_OK) << m_link.Error();
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(ops.CheckPhyValid(self, "M00001", imei.c_str()), QARN_PHY_KEEP) << m_link.Error();
  std::string again;
  ASSERT_NE(m_link.GetImei("M00001", again), QARN_FAILED);
  EXPECT_EQ(again, imei);
  ASSERT_EQ(m_link.GetMac("M00001", again), QARN_OK);
  EXPECT_EQ(again, mac);
  Pairs batch;
  ASSERT_EQ(m_link.GetBatchInfo("M00001", batch), QARN_OK) << m_link.Error();
  // Batch entries arrive in the order MAC, IMEI, board.
  EXPECT_EQ(batch, (Pairs{{"MAC", mac}, {"IMEI", imei}, {"BOARD_SN", "BRD001"}}));
  ASSERT_EQ(ops.UploadTestResult(self, "M00001", 1, 0), QARN_OK) << m_link.Error();

  const nlohmann::json shown = Show();
  ASSERT_EQ(shown["units"].size(), 1u) << shown.dump();
  const nlohmann::json& unit = shown["units"][0];
  EXPECT_EQ(unit["mobile_sn"], "M00001");
  EXPECT_EQ(unit["board_sn"], "BRD001");
  EXPECT_EQ(unit["imei"], imei);
  EXPECT_EQ(unit["mac"], mac);
  // items is compared as a JSON object, so the order of its keys does not matter.
  EXPECT_EQ(unit["items"], (nlohmann::json{{"MAC", mac},
                                           {"PIN_LOCK", "12345678"},
                                           {"WIFI_KEY", "0123456789ABCDEF0123456789"}}));
  // Results keep their upload order: the failing result first, then the passing one.
  ASSERT_EQ(unit["results"].size(), 2u);
  EXPECT_EQ(unit["results"][0]["pass"], false);
  EXPECT_EQ(unit["results"][1]["pass"], true);
  // The timestamp has the fixed 24-character form of date, time with milliseconds and a zone
  // letter.
  EXPECT_EQ(unit["results"][1]["at"].get<std::string>().size(), std::string("2024-01-01T00:00:00.000Z").size());
  // Despite the rerun, only one IMEI and one MAC left the pools.
  EXPECT_EQ(shown["free_imeis"], 4);
  EXPECT_EQ(shown["free_macs"], 4);
}

TEST_P(QarnLinkTest, EveryOperationFailsWhenTheAdministratorRefusesItForTheUnit) {
  // Each operation gets its own unit, so a refusal cannot affect the next iteration; the error
  // must carry the administrator's reason.
  for (const char* operation : qarn::kRefusableOperations) {
    const std::string sn = std::string("R-") + operation;
    AdminOk({"unit", "refuse", sn, operation, "--reason", std::string("blocked: ") + operation});
    EXPECT_EQ(Call(operation, sn), QARN_FAILED) << operation;
    EXPECT_NE(m_link.Error().find(std::string("blocked: ") + operation), std::string::npos)
        << operation << ": " << m_link.Error();
    AdminOk({"unit", "allow", sn});
  }
}

TEST_P(QarnLinkTest, ChecksFollowTheUnitsWorkStateBoardAndKinds) {
  const QarnAteCommunicateVtbl& ops = m_link.Ops();
  QarnAteCommunicate* self = m_link.Raw();
  int32_t kind = -1;
  // A unit whose work state is not the normal one is refused by both validations, and the message
  // names the state.
  AdminOk({"unit", "set", "HELD", "--workstate", "hold"});
  EXPECT_EQ(ops.ValidateWorkstate(self, "HELD"), QARN_FAILED);
  EXPECT_NE(m_link.Error().find("unit HELD: work state is 'hold'"), std::string::npos) << m_link.Error();
  EXPECT_EQ(ops.ValidatePrintWorkstate(self, "HELD", "B"), QARN_FAILED);

  AdminOk({"unit", "set", "OTHER", "--board-sn", "BRD9"});
  ASSERT_EQ(ops.ValidateWorkstate(self, "M1"), QARN_OK) << m_link.Error();
  // A board already linked to OTHER cannot be linked to M1.
  EXPECT_EQ(m_link.AutoLink("M1", "BRD9", kind), QARN_FAILED);
  EXPECT_NE(m_link.Error().find("board BRD9 is linked to unit OTHER"), std::string::npos) << m_link.Error();
  // Print validation requires that the unit is already linked to that board.
  EXPECT_EQ(ops.ValidatePrintWorkstate(self, "M1", "BRD1"), QARN_FAILED) << "not linked yet";
  ASSERT_EQ(m_link.AutoLink("M1", "BRD1", kind), QARN_OK);
  // Once linked to BRD1, the unit refuses a different board.
  EXPECT_EQ(m_link.AutoLink("M1", "BRD2", kind), QARN_FAILED);
  EXPECT_NE(m_link.Error().find("linked to board BRD1, not to BRD2"), std::string::npos) << m_link.Error();
  EXPECT_EQ(ops.ValidatePrintWorkstate(self, "M1", "BRD2"), QARN_FAILED);

  AdminOk({"unit", "set", "M1", "--link-kind", "3", "--phy-type", "1"});
  ASSERT_EQ(m_link.AutoLink("M1", "BRD1", kind), QARN_OK);
  // Kinds set by the administrator override what AutoLink and GetPhyType would otherwise report.
  EXPECT_EQ(kind, 3) << "the kind the administrator set, for the 'unknown link' path";
  ASSERT_EQ(m_link.GetPhyType("M1", kind), QARN_OK);
  EXPECT_EQ(kind, 1);
  AdminOk({"unit", "set", "M1", "--link-kind", "auto"});
  ASSERT_EQ(m_link.AutoLink("M1", "BRD1", kind), QARN_OK);
  // With "auto", the kind is computed again; the unit is already linked to BRD1, so it is 1.
  EXPECT_EQ(kind, 1);

  // Operations other than ValidateWorkstate and the result upload need a registered unit.
  std::string imei;
  // Only ValidateWorkstate registers units, so GetImei on a serial never validated fails.
  EXPECT_EQ(m_link.GetImei("NEVER-SEEN", imei), QARN_FAILED);
  EXPECT_NE(m_link.Error().find("unit NEVER-SEEN: not registered"), std::string::npos) << m_link.Error();
  EXPECT_EQ(ops.ValidateWorkstate(self, ""), QARN_FAILED);
  EXPECT_NE(m_link.Error().find("no mobile serial number"), std::string::npos) << m_link.Error();
}

TEST_P(QarnLinkTest, CheckPhyValidKeepsOrRenewsTheIMEIAUnitCarries) {
  const QarnAteCommunicateVtbl& ops = m_link.Ops();
  QarnAteCommunicate* self = m_link.Raw();
  for (const char* sn : {"A", "B", "C"}) ASSERT_EQ(ops.ValidateWorkstate(self, sn), QARN_OK);
  std::string imeiA;
  ASSERT_NE(m_link.GetImei("A", imeiA), QARN_FAILED);
  const std::string foreign = qarn::MakeImei("49015420", 323751);  // 490154203237518
  std::string badCheck = foreign;
  // The last digit is swapped between 0 and 1. The foreign IMEI ends in 8, so this gives
  // 490154203237510, which fails the Luhn check.
  badCheck[14] = badCheck[14] == '0' ? '1' : '0';

  struct Case {
    const char* sn;
    std::string imei;
    int expected;
  };
  // The cases run in order and change the store: after the foreign case B holds that IMEI, so the
  // valid one after it is NEW.
  const std::vector<Case> cases = {
      {"A", imeiA, QARN_PHY_KEEP},      // its own IMEI
      {"B", imeiA, QARN_PHY_NEW},       // another unit's
      {"B", badCheck, QARN_PHY_NEW},    // wrong check digit
      {"B", "FFFFFFFFFFFFFFF", QARN_PHY_NEW},
      {"B", foreign, QARN_PHY_KEEP},    // unknown and valid: B keeps it and the store records it
      {"B", qarn::MakeImei("49015420", 1), QARN_PHY_NEW},  // B holds another now
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ops.CheckPhyValid(self, c.sn, c.imei.c_str()), c.expected) << c.sn << " " << c.imei << ": " << m_link.Error();
  }
  std::string imeiB;
  ASSERT_NE(m_link.GetImei("B", imeiB), QARN_FAILED);
  EXPECT_EQ(imeiB, foreign) << "GetImei gives the IMEI the store holds for the unit";
  // LinkPhyNo refuses an IMEI another unit holds, and one whose check digit is wrong.
  EXPECT_EQ(ops.LinkPhyNo(self, imeiA.c_str(), "C", 1), QARN_FAILED);
  EXPECT_NE(m_link.Error().find("IMEI " + imeiA + " is linked to unit A"), std::string::npos) << m_link.Error();
  EXPECT_EQ(ops.LinkPhyNo(self, badCheck.c_str(), "C", 1), QARN_FAILED);
  // CheckPhyValid fails for a unit that was never registered.
  EXPECT_EQ(ops.CheckPhyValid(self, "NOBODY", foreign.c_str()), QARN_FAILED);
}

TEST_P(QarnLinkTest, ExhaustedPoolsSaySoAndTooSmallBuffersTakeNothing) {
  const QarnAteCommunicateVtbl& ops = m_link.Ops();
  QarnAteCommunicate* self = m_link.Raw();
  std::string value;
  ASSERT_EQ(ops.ValidateWorkstate(self, "SMALL"), QARN_OK);
  // One byte short of the 16 needed for 15 digits and a terminator: GetImei fails outright, while
  // GetMac below reports QARN_TOO_SMALL.
  EXPECT_EQ(m_link.GetImei("SMALL", value, QARN_IMEI_CAPACITY - 1), QARN_FAILED);
  EXPECT_NE(m_link.Error().find("needs a buffer of 16 bytes"), std::string::npos) << m_link.Error();
  EXPECT_EQ(m_link.GetMac("SMALL", value, QARN_MAC_CAPACITY - 1), QARN_TOO_SMALL);
  // A call refused for its buffer takes nothing from the pool.
  EXPECT_EQ(Show()["free_imeis"], 5) << "nothing handed out for a buffer that was too small";
  EXPECT_EQ(Show()["free_macs"], 5);

  // Five units drain both pools.
  for (int i = 0; i < 5; ++i) {
    const std::string sn = "U" + std::to_string(i);
    ASSERT_EQ(ops.ValidateWorkstate(self, sn.c_str()), QARN_OK);
    ASSERT_NE(m_link.GetImei(sn, value), QARN_FAILED) << m_link.Error();
    ASSERT_EQ(m_link.GetMac(sn, value), QARN_OK) << m_link.Error();
  }
  EXPECT_EQ(m_link.GetImei("SMALL", value), QARN_FAILED);
  // The exhaustion message gives the pool size and names the store kind.
  EXPECT_NE(m_link.Error().find("unit SMALL: the IMEI pool is exhausted (all 5 handed out)"), std::string::npos)
      << m_link.Error();
  EXPECT_NE(m_link.Error().find(GetParam() == Backend::kSqlite ? "SQLite store" : "PostgreSQL store"),
            std::string::npos);
  EXPECT_NE(m_link.GetMac("SMALL", value), QARN_OK);
  EXPECT_NE(m_link.Error().find("the MAC pool is exhausted"), std::string::npos) << m_link.Error();
  Pairs batch;
  // GetBatchInfo for a unit with no MAC fails with the same MAC exhaustion message.
  EXPECT_NE(m_link.GetBatchInfo("SMALL", batch), QARN_OK);
  EXPECT_NE(m_link.Error().find("the MAC pool is exhausted"), std::string::npos) << m_link.Error();

  // The error text is cut to the buffer but its whole length is returned.
  char shortBuffer[8];
  // An 8-byte buffer receives the first 7 characters and a terminator; the return value is still
  // the full length.
  const int32_t length = ops.GetErrorMessage(self, shortBuffer, sizeof shortBuffer);
  EXPECT_EQ(static_cast<size_t>(length), m_link.Error().size());
  EXPECT_EQ(std::string(shortBuffer), m_link.Error().substr(0, 7));

  ASSERT_EQ(ops.UploadCustomizedInfo(self, "LONG", "0123456789"), QARN_OK);
  // U0's IMEI goes into value, which the GetPhyItem call below uses as both input and output.
  ASSERT_EQ(m_link.GetImei("U0", value), QARN_OK);
  AdminOk({"unit", "set", "U0"});
  // Naming U0 makes it the current unit for the upload that follows.
  ASSERT_EQ(ops.ValidateWorkstate(self, "U0"), QARN_OK);
  ASSERT_EQ(ops.UploadCustomizedInfo(self, "LONG", "0123456789"), QARN_OK);
  // The 10-character value needs 11 bytes, so a capacity of 10 gives QARN_TOO_SMALL.
  EXPECT_EQ(m_link.GetPhyItem(value, "LONG", value, 10), QARN_TOO_SMALL);
  EXPECT_NE(m_link.Error().find("needs a buffer of 11 bytes"), std::string::npos) << m_link.Error();
  // A null callback and a null kind pointer both fail.
  EXPECT_EQ(ops.GetCustomizedInfo(self, nullptr, nullptr), QARN_FAILED);
  EXPECT_EQ(ops.GetPhyType(self, "U0", nullptr), QARN_FAILED);
}

TEST_P(QarnLinkTest, OperationsWithoutSerialNumberApplyToTheLastUnitNamed) {
  const QarnAteCommunicateVtbl& ops = m_link.Ops();
  QarnAteCommunicate* self = m_link.Raw();
  Pairs records;
  // Before any serial number is named there is no current unit.
  EXPECT_EQ(ops.UploadCustomizedInfo(self, "X", "1"), QARN_FAILED);
  EXPECT_NE(m_link.Error().find("no current unit"), std::string::npos) << m_link.Error();
  EXPECT_EQ(m_link.GetCustomizedInfo(records), QARN_FAILED);

  ASSERT_EQ(ops.ValidateWorkstate(self, "A"), QARN_OK);
  ASSERT_EQ(ops.ValidateWorkstate(self, "B"), QARN_OK);
  // B was named last, so this item belongs to B.
  ASSERT_EQ(ops.UploadCustomizedInfo(self, "ITEM", "for-B"), QARN_OK);
  std::string mac;
  // GetMac names A, so the next uploads go to A; handing out a MAC does not add a MAC item.
  ASSERT_EQ(m_link.GetMac("A", mac), QARN_OK);
  ASSERT_EQ(ops.UploadCustomizedInfo(self, "ITEM", "for-A"), QARN_OK);
  ASSERT_EQ(ops.UploadCustomizedInfo(self, "ITEM", "for-A again"), QARN_OK);  // the last value counts

  // A MAC item must be a MAC, and one no other unit holds.
  EXPECT_EQ(ops.UploadCustomizedInfo(self, "MAC", "12345"), QARN_FAILED);
  EXPECT_NE(m_link.Error().find("is not a MAC address"), std::string::npos) << m_link.Error();
  // Validating B makes it the current unit again.
  ASSERT_EQ(ops.ValidateWorkstate(self, "B"), QARN_OK);
  EXPECT_EQ(ops.UploadCustomizedInfo(self, "MAC", mac.c_str()), QARN_FAILED);
  EXPECT_NE(m_link.Error().find("MAC " + mac + " is held by unit A"), std::string::npos) << m_link.Error();
  // The item keeps the text as given, while the unit's MAC field is stored in bare upper-case
  // form.
  ASSERT_EQ(ops.UploadCustomizedInfo(self, "MAC", "02:00:00:00:00:01"), QARN_OK) << m_link.Error();

  const nlohmann::json units = Show()["units"];
  ASSERT_EQ(units.size(), 2u);
  // A, registered first, is listed first.
  EXPECT_EQ(units[0]["items"], (nlohmann::json{{"ITEM", "for-A again"}}));
  EXPECT_EQ(units[1]["items"], (nlohmann::json{{"ITEM", "for-B"}, {"MAC", "02:00:00:00:00:01"}}));
  EXPECT_EQ(units[1]["mac"], "020000000001");
}

TEST_P(QarnLinkTest, CheckUniqueReservesAFreeValueForTheAskingUnit) {
  const QarnAteCommunicateVtbl& ops = m_link.Ops();
  QarnAteCommunicate* self = m_link.Raw();
  for (const char* sn : {"A", "B"}) ASSERT_EQ(ops.ValidateWorkstate(self, sn), QARN_OK);
  int32_t inUse = -1;
  // A free value is reserved for the asking unit: A gets 0 every time it asks, and B sees the
  // value in use.
  ASSERT_EQ(m_link.CheckUnique("A", "WIFI_KEY", "K1", inUse), QARN_OK);
  EXPECT_EQ(inUse, 0);
  ASSERT_EQ(m_link.CheckUnique("B", "WIFI_KEY", "K1", inUse), QARN_OK);
  EXPECT_NE(inUse, 0) << "reserved by A";
  ASSERT_EQ(m_link.CheckUnique("A", "WIFI_KEY", "K1", inUse), QARN_OK);
  EXPECT_EQ(inUse, 0) << "A asking again";
  // Reservations are kept per item name.
  ASSERT_EQ(m_link.CheckUnique("B", "WLANKEY", "K1", inUse), QARN_OK);
  EXPECT_EQ(inUse, 0) << "another item name";
  ASSERT_EQ(ops.ValidateWorkstate(self, "A"), QARN_OK);
  ASSERT_EQ(ops.UploadCustomizedInfo(self, "WIFI_KEY", "K2"), QARN_OK);
  // A value uploaded by a unit counts as in use for any other unit.
  ASSERT_EQ(m_link.CheckUnique("B", "WIFI_KEY", "K2", inUse), QARN_OK);
  EXPECT_NE(inUse, 0) << "uploaded by A";
  // An empty value is refused.
  EXPECT_EQ(m_link.CheckUnique("B", "WIFI_KEY", "", inUse), QARN_FAILED);
}

// Links live as long as the program; a server restart must not end them.
TEST(QarnPostgres, ALinkCarriesOnAfterTheServerRestarts) {
  ZEL_REQUIRE_POSTGRES(server);
  const std::string store = server.CreateDatabase("restart" + std::to_string(getpid()));
  ASSERT_FALSE(store.empty()) << server.Problem();
  ScopedEnv env("QARN_STORE", store);
  QarnLink link;
  ASSERT_EQ(link.Init(), QARN_OK) << link.Error();
  ASSERT_EQ(link.Ops().ValidateWorkstate(link.Raw(), "BEFORE"), QARN_OK) << link.Error();
  // The link opened before the restart must serve calls after it without a new Init.
  ASSERT_TRUE(server.Restart()) << server.Problem();
  EXPECT_EQ(link.Ops().ValidateWorkstate(link.Raw(), "AFTER"), QARN_OK) << link.Error();
  EXPECT_EQ(link.Ops().UploadTestResult(link.Raw(), "AFTER", 1, 0), QARN_OK) << link.Error();
}

// Every link test runs on both backends, each test with its own store.
INSTANTIATE_TEST_SUITE_P(Backends, QarnLinkTest, testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace zel::test
