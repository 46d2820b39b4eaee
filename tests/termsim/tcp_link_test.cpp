// The TCP link of a simulated terminal: downloader exchanges, router image
// transfer and its result, connection handling.
#include <cerrno>

#include "platform/crc16.h"
#include "sim_fixture.h"

namespace zel::test::sim {
namespace {

// Since 7 is odd, i * 7 + seed steps through all 256 byte values in every run of 256 bytes, so any
// pattern of 256 bytes or more holds both flag and escape values. For seed 3 it starts 3, 10, 17.
Bytes Pattern(std::size_t length, std::uint8_t seed) {
  // Includes 0x7E and 0x7D so escaping and raw pass-through are exercised.
  Bytes data(length);
  for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return data;
}

// Formats the CRC as "0x" plus four upper-case hex digits, the string form the terminal report
// uses. The 8-byte buffer fits those six characters and the terminator.
std::string Crc16Hex(const Bytes& data) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", Crc16(data.data(), data.size()));
  return text;
}

// The one-byte reply the downloader gives to each accepted command; refusals in these tests start
// with 0x03 instead.
const Bytes kAck = {0x02};

class TcpLinkTest : public SimTest {
 protected:
  // A failed ASSERT inside this helper returns only from the helper, so the calling test runs on
  // unless it checks for a fatal failure.
  void Connect() { ASSERT_EQ(m_tcp.Connect(Ip(kSimRouterIp), m_port), 0); }

  // Writes one unit in 4096-byte blocks, each acknowledged.
  void WriteUnit(std::uint32_t type, const Bytes& data) {
    ASSERT_TRUE(m_tcp.SendFrame(DldInit(type, static_cast<std::uint32_t>(data.size()))));
    ASSERT_EQ(m_tcp.ReadFrame(), kAck);
    std::uint32_t block = 1;
    // Blocks are numbered from 1. A 5000-byte unit goes out as block 1 with 4096 bytes at offset
    // 0, then block 2 with 904 bytes at offset 4096. An empty unit sends no write at all, only
    // init and end.
    for (std::size_t at = 0; at < data.size(); at += 4096, ++block) {
      const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(4096, data.size() - at));
      ASSERT_TRUE(m_tcp.SendFrame(DldWrite(block, data.data() + at, length)));
      ASSERT_EQ(m_tcp.ReadFrame(), kAck) << "block " << block;
    }
    ASSERT_TRUE(m_tcp.SendFrame(DldEnd(type, static_cast<std::uint32_t>(data.size()))));
    ASSERT_EQ(m_tcp.ReadFrame(), kAck);
  }

  TcpClient m_tcp;
};

TEST_F(TcpLinkTest, DownloaderCommandsNeedTheDownloader) {
  StartSim();
  Connect();
  // The module is still in its normal software here, so the downloader refuses: status 0x18, then
  // the whole request echoed back.
  const Bytes init = DldInit(0x100, 10);
  ASSERT_TRUE(m_tcp.SendFrame(init));
  const Bytes reply = m_tcp.ReadFrame();
  ASSERT_GE(reply.size(), 2u);
  EXPECT_EQ(reply[0], 0x18) << "bad mode";
  EXPECT_EQ(Bytes(reply.begin() + 1, reply.end()), init) << "the request is echoed after the status";
}

TEST_F(TcpLinkTest, WirelessDownloadIsAcknowledgedVerifiedAndRecorded) {
  StartSim({"--new-wireless-version", "11.608.14.00.00"});
  const auto macs = SearchMacs();
  ASSERT_EQ(macs.size(), 1u);
  EnterDownloader(macs[0]);
  Connect();
  // Announces the wireless download. No reply is read for it, and the report's "announced" flag
  // depends on it.
  ASSERT_TRUE(m_tcp.SendFrame(RouterPacket("DLOAD Pkt", 0)));

  const Bytes first = Pattern(10000, 3);  // blocks of 4096, 4096, 1808
  WriteUnit(0x100, first);

  // A block re-sent after a lost acknowledgement is acknowledged again, not stored twice.
  const Bytes second = Pattern(4097, 9);
  ASSERT_TRUE(m_tcp.SendFrame(DldInit(0x101, 4097)));
  ASSERT_EQ(m_tcp.ReadFrame(), kAck);
  ASSERT_TRUE(m_tcp.SendFrame(DldWrite(1, second.data(), 4096)));
  ASSERT_EQ(m_tcp.ReadFrame(), kAck);
  // Block 1 again, with the same data. The report later counts 2 blocks and 1 duplicate, so the
  // repeat is acknowledged but not stored.
  ASSERT_TRUE(m_tcp.SendFrame(DldWrite(1, second.data(), 4096)));
  ASSERT_EQ(m_tcp.ReadFrame(), kAck);
  ASSERT_TRUE(m_tcp.SendFrame(DldWrite(2, second.data() + 4096, 1)));
  ASSERT_EQ(m_tcp.ReadFrame(), kAck);
  ASSERT_TRUE(m_tcp.SendFrame(DldEnd(0x101, 4097)));
  ASSERT_EQ(m_tcp.ReadFrame(), kAck);

  // Reset: a one-byte acknowledgement, then the module restarts into its normal software.
  ASSERT_TRUE(m_tcp.SendFrame({0x0A}));
  ASSERT_EQ(m_tcp.ReadFrame(), kAck);
  ASSERT_TRUE(WaitMode(Ip(kSimRouterIp), macs[0], 0));
  ASSERT_TRUE(m_tcp.Send(std::string("AT+CGMR\r\n")));
  EXPECT_NE(m_tcp.ReadTextUntil("OK").find("+CGMR:11.608.14.00.00"), std::string::npos)
      << "a complete download brings the new version";

  // The report is read only after the simulator stops, as in every test here.
  StopSim();
  const auto& units = m_sim.TerminalReport(0)["wireless_units"];
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0]["type"], "0x100");
  EXPECT_EQ(units[0]["length"], 10000);
  EXPECT_EQ(units[0]["received"], 10000);
  EXPECT_EQ(units[0]["blocks"], 3);
  EXPECT_EQ(units[0]["crc16"], Crc16Hex(first));
  EXPECT_EQ(units[0]["intact"], true);
  EXPECT_EQ(units[0]["announced"], true);
  EXPECT_EQ(units[1]["blocks"], 2);
  EXPECT_EQ(units[1]["duplicates"], 1);
  EXPECT_EQ(units[1]["crc16"], Crc16Hex(second));
  EXPECT_EQ(units[1]["intact"], true);
  EXPECT_EQ(m_sim.TerminalReport(0)["wireless_resets"], 1);
}

TEST_F(TcpLinkTest, DownloaderRefusesWhatDoesNotFitTheUnit) {
  StartSim();
  const auto macs = SearchMacs();
  EnterDownloader(macs[0]);
  Connect();
  const Bytes data = Pattern(8192, 1);
  const Bytes nakSequence = {0x03, 0x00, 0x02};
  const Bytes nakIncomplete = {0x03, 0x00, 0x07};
  const Bytes nakNoUnit = {0x03, 0x00, 0x04};

  // A write before any init has no unit to go into.
  ASSERT_TRUE(m_tcp.SendFrame(DldWrite(1, data.data(), 16)));
  EXPECT_EQ(m_tcp.ReadFrame(), nakNoUnit) << "a block before any unit";

  ASSERT_TRUE(m_tcp.SendFrame(DldInit(0x102, 8192)));
  ASSERT_EQ(m_tcp.ReadFrame(), kAck);
  // Block 2 comes before block 1 after a fresh init, so it is refused as out of order and not
  // stored.
  ASSERT_TRUE(m_tcp.SendFrame(DldWrite(2, data.data(), 4096)));
  EXPECT_EQ(m_tcp.ReadFrame(), nakSequence) << "block 2 before block 1";
  ASSERT_TRUE(m_tcp.SendFrame(DldWrite(1, data.data(), 4096)));
  EXPECT_EQ(m_tcp.ReadFrame(), kAck);
  // Only 4096 of the announced 8192 bytes have arrived, so the end is refused as incomplete. The
  // unit stays open, and the report records it with "received" 4096.
  ASSERT_TRUE(m_tcp.SendFrame(DldEnd(0x102, 8192)));
  EXPECT_EQ(m_tcp.ReadFrame(), nakIncomplete) << "end before all data";

  // An init command cut to two bytes is answered with status 0x15 and the request echoed.
  const Bytes badLength = {0x41, 0x00};
  ASSERT_TRUE(m_tcp.SendFrame(badLength));
  EXPECT_EQ(m_tcp.ReadFrame(), Bytes({0x15, 0x41, 0x00}));
  // An unknown command byte is answered with status 0x13 and the request echoed.
  ASSERT_TRUE(m_tcp.SendFrame({0x55, 0x01, 0x02}));
  EXPECT_EQ(m_tcp.ReadFrame(), Bytes({0x13, 0x55, 0x01, 0x02}));

  StopSim();
  const auto& units = m_sim.TerminalReport(0)["wireless_units"];
  ASSERT_EQ(units.size(), 1u) << "the open unit is recorded at exit";
  EXPECT_EQ(units[0]["intact"], false);
  EXPECT_EQ(units[0]["received"], 4096);
  EXPECT_EQ(units[0]["announced"], false) << "no DLOAD packet was sent";
  EXPECT_GE(units[0]["errors"].size(), 2u);
}

TEST_F(TcpLinkTest, RouterImageIsTakenRawAndAnsweredWithAResultPacket) {
  StartSim({"--new-router-version", "21.260.09.00.000"});
  Connect();
  const Bytes image = Pattern(20000, 0x7A);
  // After this announcement of 20000 bytes, the link takes the next bytes as image data without
  // framing.
  ASSERT_TRUE(m_tcp.SendFrame(RouterPacket("RUT Pkt", 20000)));
  // Raw bytes in uneven pieces, flags and escapes included, taken as data.
  ASSERT_TRUE(m_tcp.Send(Bytes(image.begin(), image.begin() + 14600)));
  ASSERT_TRUE(m_tcp.Send(Bytes(image.begin() + 14600, image.end())));
  const Bytes result = m_tcp.ReadFrame(5000);
  ASSERT_EQ(result.size(), 40u);
  EXPECT_EQ(result[0], 0xFF);
  // The result packet has the same 40-byte layout as RouterPacket, with its value little-endian at
  // offset 30. The report's "result" is the same 4 as text.
  EXPECT_EQ(LoadLe32(result.data() + 30), 4u);

  // A search now returns the version given on the command line, so a flash that completes takes
  // effect.
  const auto found = Udp(kSimRouterIp, ControlMsg(1));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(MsgText(found[0].payload), "21.260.09.00.000") << "the flashed image brings its version";

  // The link carries AT text again after the image.
  ASSERT_TRUE(m_tcp.Send(std::string("AT\r")));
  EXPECT_NE(m_tcp.ReadTextUntil("OK").find("OK"), std::string::npos);

  StopSim();
  const auto& units = m_sim.TerminalReport(0)["router_units"];
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0]["announced"], 20000);
  EXPECT_EQ(units[0]["received"], 20000);
  EXPECT_EQ(units[0]["crc16"], Crc16Hex(image));
  EXPECT_EQ(units[0]["intact"], true);
  EXPECT_EQ(units[0]["result"], "4");
}

TEST_F(TcpLinkTest, ImageCutOffByTheClientIsRecordedAsBroken) {
  StartSim();
  Connect();
  ASSERT_TRUE(m_tcp.SendFrame(RouterPacket("RUT Pkt", 30000)));
  ASSERT_TRUE(m_tcp.Send(Pattern(1000, 1)));
  Bytes ignored;
  // Reads for 100 ms before closing. This gives the 1000 bytes time to arrive, and the report
  // expects exactly 1000 received.
  m_tcp.ReadFor(100, ignored);
  m_tcp.Close();
  // A new connection succeeds, so the listener outlives a cut transfer.
  ASSERT_EQ(m_tcp.Connect(Ip(kSimRouterIp), m_port), 0);  // still serving
  StopSim();
  const auto& units = m_sim.TerminalReport(0)["router_units"];
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0]["received"], 1000);
  EXPECT_EQ(units[0]["intact"], false);
}

TEST_F(TcpLinkTest, ConnectionsGoOnlyWhereATerminalIs) {
  StartSim({"--terminals", "2", "--distinct"});
  // With --distinct and two terminals, only .1 and .2 have terminals. Each Connect closes the
  // previous socket first.
  EXPECT_EQ(m_tcp.Connect(Ip("127.77.1.2"), m_port), 0);
  EXPECT_EQ(m_tcp.Connect(Ip("127.77.1.3"), m_port), ECONNREFUSED);

  // After an address change the listener follows the terminal.
  const auto replies = Udp("127.77.1.2", ControlMsg(1));
  ASSERT_EQ(replies.size(), 1u);
  // A type 2 message with the MAC of the terminal at .2 moves it to .3. It is sent to the
  // broadcast address so it reaches that terminal wherever it is.
  const auto echo = Udp(kSimBroadcast, ControlMsg(2, Ip("127.77.1.3"), MsgMac(replies[0].payload)));
  ASSERT_EQ(echo.size(), 1u);
  EXPECT_EQ(m_tcp.Connect(Ip("127.77.1.3"), m_port), 0);
  EXPECT_EQ(m_tcp.Connect(Ip("127.77.1.2"), m_port), ECONNREFUSED);
}

TEST_F(TcpLinkTest, GarbageOnTheLinkIsDroppedAndTheLinkKeepsWorking) {
  StartSim();
  Connect();
  Bytes noise(20000, 0x11);                   // a frame far too long
  noise.push_back(0x7E);
  Bytes badFcs = Frame({0x0A});
  // Flips one bit of the byte after the leading flag, so the FCS no longer matches the decoded
  // bytes.
  badFcs[1] ^= 0x40;
  noise.insert(noise.end(), badFcs.begin(), badFcs.end());
  noise.insert(noise.end(), 5000, 'A');            // an endless text line
  noise.push_back('\r');
  // An escape right before a flag, with no byte left for it to escape.
  noise.insert(noise.end(), {0x7E, 0x7D, 0x7E});  // dangling escape
  ASSERT_TRUE(m_tcp.Send(noise));
  ASSERT_TRUE(m_tcp.SendFrame(RouterPacket("BOGUS", 1)));
  // Drains whatever the link answered to the noise so far, so the next read sees only the AT
  // reply.
  m_tcp.ReadText(200);
  ASSERT_TRUE(m_tcp.Send(std::string("AT^SN\r")));
  EXPECT_NE(m_tcp.ReadTextUntil("OK").find("^SN: "), std::string::npos);
  StopSim();
  // At least three of the damaged inputs must be logged, while the AT query still works.
  EXPECT_GE(m_sim.Events("bad_input").size(), 3u);
}

}  // namespace
}  // namespace zel::test::sim
