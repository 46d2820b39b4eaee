// zel-qarn on a SQLite store: seeding, records, refusals and its exit statuses;
// and the identity values it seeds.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "identity_values.h"
#include "qarn_fixture.h"

namespace zel::test {
namespace {

// The check digit is Luhn over the 8-digit TAC and the 6-digit serial. For 49015420323751, the
// undoubled digits sum to 22 and the doubled digits to 30, giving 52, so the check digit is 8.
TEST(QarnIdentityValues, CheckDigitsAndMacForms) {
  EXPECT_EQ(qarn::MakeImei("49015420", 323751), "490154203237518");  // a published example
  EXPECT_TRUE(qarn::IsValidImei("490154203237518"));
  // A wrong check digit, a 14-digit string and a non-digit are all refused.
  EXPECT_FALSE(qarn::IsValidImei("490154203237519"));
  EXPECT_FALSE(qarn::IsValidImei("49015420323751"));
  EXPECT_FALSE(qarn::IsValidImei("49015420323751A"));
  // Bare, colon-separated and lower-case dash-separated forms all normalise to 12 upper-case hex
  // digits without separators.
  for (const char* form : {"001E42AABBCC", "00:1E:42:AA:BB:CC", "00-1e-42-aa-bb-cc"}) {
    ASSERT_TRUE(qarn::ParseMac(form).has_value()) << form;
    EXPECT_EQ(qarn::FormatMac(*qarn::ParseMac(form)), "001E42AABBCC") << form;
  }
  // Refused: empty, too few or too many bytes, a trailing separator with a missing byte, a non-hex
  // digit and a leading separator.
  for (const char* bad : {"", "001E42AABB", "001E42AABBCCDD", "00:1E:42:AA:BB:", "001E42AABBCG", ":001E42AABBCC"}) {
    EXPECT_FALSE(qarn::ParseMac(bad).has_value()) << bad;
  }
}

class QarnAdminTest : public QarnStoreTest {};

TEST_P(QarnAdminTest, SeedsValidIdentitiesAndContinuesWhereItLeftOff) {
  // Three IMEIs with serials 000000 to 000002, and three MACs counting up from ...00FE, which
  // carry into the fifth byte: FE, FF, 0100.
  AdminOk({"seed", "--tac", "35693803", "--imeis", "3", "--mac-from", "00-1E-42-00-00-FE", "--macs", "3"});
  // A second seed with the same TAC continues at serial 000003 instead of starting over.
  AdminOk({"seed", "--tac", "35693803", "--imeis", "2"});
  // HOLDER already owns ...0101 before that value is seeded below.
  AdminOk({"unit", "set", "HOLDER", "--mac", "001E42000101"});
  AdminOk({"seed", "--mac-from", "001E420000FE", "--macs", "4"});  // overlaps: only new values count
  QarnLink link;
  ASSERT_EQ(link.Init(), QARN_OK) << link.Error();
  std::vector<std::string> imeis;
  std::vector<std::string> macs;
  for (int i = 0; i < 5; ++i) {
    const std::string sn = "S" + std::to_string(i);
    std::string imei;
    std::string mac;
    // ValidateWorkstate registers the unit, and the hand-out calls that follow require a
    // registered unit.
    ASSERT_EQ(link.Ops().ValidateWorkstate(link.Raw(), sn.c_str()), QARN_OK);
    // Any status other than QARN_FAILED counts as a hand-out.
    ASSERT_NE(link.GetImei(sn, imei), QARN_FAILED) << link.Error();
    imeis.push_back(imei);
    if (i < 3) {
      ASSERT_EQ(link.GetMac(sn, mac), QARN_OK) << link.Error();
      macs.push_back(mac);
    }
  }
  const std::vector<std::string> expected = {"356938030000000", "356938030000018", "356938030000026",
                                             "356938030000034", "356938030000042"};
  ASSERT_EQ(imeis.size(), expected.size());
  for (size_t i = 0; i < imeis.size(); ++i) {
    // Only TAC plus serial is compared; the check digit is checked separately through IsValidImei.
    EXPECT_EQ(imeis[i].substr(0, 14), expected[i].substr(0, 14));
    EXPECT_TRUE(qarn::IsValidImei(imeis[i])) << imeis[i];
  }
  // Counting up across a byte; the one a unit already held stays out of the pool.
  EXPECT_EQ(macs, (std::vector<std::string>{"001E420000FE", "001E420000FF", "001E42000100"}));
  const ProcessResult shown = Admin({"show", "--json"});
  // After three MACs are taken the pool is empty: the overlapping seed added nothing, and ...0101,
  // held by HOLDER, never joined it.
  EXPECT_EQ(nlohmann::json::parse(shown.out)["free_macs"], 0) << shown.out;
}

// Argument errors exit with 2 and name the problem on stderr. Other failures exit with 1, and
// --version exits with 0.
TEST_P(QarnAdminTest, RefusesBadArgumentsWithStatusTwoAndNamesTheProblem) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"seed", "--tac", "3569380", "--imeis", "1"}, "--tac must be 8 decimal digits"},
      {{"seed", "--mac-from", "00:1E:42", "--macs", "1"}, "--mac-from must be a MAC"},
      {{"seed", "--mac-from", "01:00:5E:00:00:01", "--macs", "1"}, "group (multicast) address"},
      {{"seed", "--mac-from", "00:00:00:00:00:00", "--macs", "1"}, "means 'no MAC'"},
      {{"seed", "--mac-from", "00:1E:42:FF:FF:FF", "--macs", "2"}, "would leave its first three bytes"},
      {{"seed"}, "give --imeis N and/or --macs N"},
      {{"unit", "refuse", "M1", "NoSuchOperation"}, "unknown operation NoSuchOperation"},
      {{"unit", "set", "M1", "--link-kind", "sometimes"}, "--link-kind"},
      {{"frobnicate"}, ""},
  };
  // For "frobnicate" the expected text is empty, which find locates at position 0, so only the
  // exit code is checked.
  for (const Case& c : cases) {
    const ProcessResult result = Admin(c.args);
    EXPECT_EQ(result.exitCode, 2) << c.args[0] << ": " << result.out << result.err;
    EXPECT_NE(result.err.find(c.expected), std::string::npos) << result.err;
  }
  // A store that cannot be opened is also status 2, and the message names the store kind and path.
  const ProcessResult unreachable = RunProcess({kZelQarnPath, "--store", "/nonexistent/dir/q.db", "show"});
  EXPECT_EQ(unreachable.exitCode, 2);
  EXPECT_NE(unreachable.err.find("SQLite store /nonexistent/dir/q.db"), std::string::npos) << unreachable.err;
  // A 6-digit serial allows exactly 1000000 values per TAC, so asking for 1000001 fails with
  // status 1.
  const ProcessResult full = Admin({"seed", "--tac", "35693803", "--imeis", "1000001"});
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_NE(full.err.find("1000000 serial numbers left"), std::string::npos) << full.err;
  const ProcessResult version = Admin({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // rfind at position 0 checks that the output starts with the tool name.
  EXPECT_EQ(version.out.rfind("zel-qarn ", 0), 0u) << version.out;
}

TEST_P(QarnAdminTest, RecordsKeepTheirOrderAndRefusalsAreLifted) {
  AdminOk({"info", "set", "B", "2"});
  AdminOk({"info", "set", "A", "1", "--number", "5"});
  AdminOk({"info", "set", "B", "3"});
  // Each line is name, number and value, separated by tabs. B stays first although it was set
  // again, takes the new value 3, and its number defaults to 0.
  ProcessResult list = Admin({"info", "list"});
  EXPECT_EQ(list.out, "B\t0\t3\nA\t5\t1\n");
  AdminOk({"info", "unset", "B"});
  // Unsetting a record that is no longer there exits with 1.
  EXPECT_EQ(Admin({"info", "unset", "B"}).exitCode, 1);
  list = Admin({"info", "list"});
  EXPECT_EQ(list.out, "A\t5\t1\n");

  // The operation name is matched without regard to case, and "show" reports it in its canonical
  // spelling, GetImei.
  AdminOk({"unit", "refuse", "M1", "getimei", "--reason", "no IMEIs for this order"});
  AdminOk({"unit", "refuse", "M1", "GetMac"});
  const ProcessResult shown = Admin({"show"});
  EXPECT_NE(shown.out.find("refuses GetImei: no IMEIs for this order"), std::string::npos) << shown.out;
  const ProcessResult allowed = Admin({"unit", "allow", "M1"});
  // allow lifts every refusal of the unit and reports how many it lifted.
  EXPECT_EQ(allowed.out, "lifted 2 refusal(s)\n");
}

// zel-qarn is exercised only on the SQLite backend.
INSTANTIATE_TEST_SUITE_P(Backends, QarnAdminTest, testing::Values(Backend::kSqlite), BackendName);

}  // namespace
}  // namespace zel::test
