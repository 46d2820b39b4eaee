/*
 * Drives CDiagCaller against a scripted local peer and checks its results, the bytes the peer
 * receives, and the exact lines written to the captured log. The fixture scales time so that
 * pauses vanish and time-outs shrink. ServeFrames and ServeText start the peer before connecting
 * the caller. Tests that need a separate peer build their own peer, log and caller. The log lines
 * are compared word for word, so their wording ("Execute#n> ...", "DIAG_Write#n> ...", "<command>:
 * Write or Read Fail") is part of what these tests pin down.
 */
#include "protocol/diag_caller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "protocol/router/router_packet.h"
#include "protocol/router/router_result.h"
#include "protocol/wireless/dloader_commands.h"
#include "support/diag_test_env.h"
#include "support/hex_literal.h"
#include "support/scripted_peer.h"
#include "support/temp_env.h"
#include "transport/hdlc_codec.h"
#include "transport/network_profile.h"

namespace zel {
namespace {

using test::Hex;
using test::PeerBytes;

// A caller connected to a scripted peer; pauses vanish and time-outs shrink
// (replies from the peer come within milliseconds, far inside every time-out).
class DiagCallerTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so the time scale is in force before the caller
  // exists, and the log exists before the caller takes its pointer.
  DiagCallerTest() : scale("0", "0.2"), caller(log.Ptr()) {}

  // The peer must be serving before Connect, since Connect dials its port; a failed connect ends
  // the test through ASSERT.
  void ServeFrames(test::CScriptedPeer::FrameHandler handler) {
    peer.ServeFrames(std::move(handler));
    ASSERT_TRUE(caller.Connect("127.0.0.1", peer.Port()));
  }
  void ServeText(test::CScriptedPeer::TextHandler handler) {
    peer.ServeText(std::move(handler));
    ASSERT_TRUE(caller.Connect("127.0.0.1", peer.Port()));
  }
  // For cases where the peer stays silent: every wait ends by its time-out.
  void ShortTimeouts() { scale.SetTimeoutScale("0.02"); }

  test::ScopedTimeScale scale;
  test::CapturedLog log;
  test::CScriptedPeer peer;
  CDiagCaller caller;
};

// Builds the per-attempt line the command executor logs; ExecuteLine(2, "Read Fail") gives
// "Execute#2> Read Fail".
std::string ExecuteLine(int attempt, const std::string& rest) {
  return "Execute#" + std::to_string(attempt) + "> " + rest;
}

// Every reply is a NAK, so DLD_Init spends all five attempts and then logs one summary line naming
// the command.
TEST_F(DiagCallerTest, NegativeAcknowledgementsAreRetriedFiveTimes) {
  ServeFrames([](const PeerBytes&) { return std::vector<PeerBytes>{Hex("03 00 01")}; });
  EXPECT_FALSE(caller.Dloader().DLD_Init(0x90000, 4097));

  const std::vector<PeerBytes> frames = peer.ReceivedFrames();
  ASSERT_EQ(frames.size(), 5u);
  // Each resend carries identical bytes: 41, unit 00 09 00 00, length 4097 as 00 00 10 01, flag 00
  // 01 because unit 0x90000 takes flag 1, and a reserved 00.
  for (const PeerBytes& frame : frames) EXPECT_EQ(frame, Hex("41 00 09 00 00 00 00 10 01 00 01 00"));
  const std::vector<std::string> lines = log.Lines();
  std::vector<std::string> expected;
  for (int i = 1; i <= 5; ++i) expected.push_back(ExecuteLine(i, "(03 00 01)"));
  expected.push_back("DLD_Init: Write or Read Fail");
  EXPECT_EQ(lines, expected);
}

// NAK (03) and bad mode (18) lead to a retry. Bad command, parameters or length (13, 14, 15) end
// DIAG_Reset after one request. A reply of the wrong length is retried until the fifth attempt
// fails.
TEST_F(DiagCallerTest, ResponsesDecideBetweenRetryGiveUpAndSuccess) {
  struct Case {
    const char* name;
    std::vector<const char*> replies;  // one per attempt, the last repeats
    bool ok;
    std::vector<std::string> lines;
    std::size_t requests;
  };
  const std::vector<Case> cases = {
      {"ack", {"02"}, true, {}, 1},
      {"nak then ack", {"03 00 01", "02"}, true, {ExecuteLine(1, "(03 00 01)")}, 2},
      {"bad mode then ack", {"18 0A", "02"}, true, {ExecuteLine(1, "(18 0A CD)")}, 2},
      {"bad command", {"13 0A"}, false, {ExecuteLine(1, "13"), "DIAG_Reset: Write or Read Fail"}, 1},
      {"bad parameters", {"14 0A"}, false, {ExecuteLine(1, "14"), "DIAG_Reset: Write or Read Fail"}, 1},
      {"bad length", {"15 0A"}, false, {ExecuteLine(1, "15"), "DIAG_Reset: Write or Read Fail"}, 1},
      {"two bytes where one is expected",
       {"02 00"},
       false,
       {ExecuteLine(1, "Response's Length Error(Expect:1 Actual:2)"),
        ExecuteLine(2, "Response's Length Error(Expect:1 Actual:2)"),
        ExecuteLine(3, "Response's Length Error(Expect:1 Actual:2)"),
        ExecuteLine(4, "Response's Length Error(Expect:1 Actual:2)"),
        ExecuteLine(5, "Response's Length Error(Expect:1 Actual:2)"), "DIAG_Reset: Write or Read Fail"},
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::CapturedLog caseLog;
    test::CScriptedPeer casePeer;
    std::atomic<std::size_t> turn{0};
    casePeer.ServeFrames([&](const PeerBytes&) {
      // The post-increment and min make the last reply repeat: for "nak then ack", attempt 1 gets
      // index 0, and attempts 2 and later get index 1.
      const std::size_t i = std::min(turn++, c.replies.size() - 1);
      return std::vector<PeerBytes>{Hex(c.replies[i])};
    });
    // A fresh peer, log and caller per case keep request counts and log lines from mixing across
    // cases.
    CDiagCaller reset(caseLog.Ptr());
    ASSERT_TRUE(reset.Connect("127.0.0.1", casePeer.Port()));
    EXPECT_EQ(reset.Dloader().DIAG_Reset(), c.ok);
    EXPECT_EQ(caseLog.Lines(), c.lines);
    const std::vector<PeerBytes> frames = casePeer.ReceivedFrames();
    EXPECT_EQ(frames.size(), c.requests);
    // DIAG_Reset is the single byte 0A on every attempt.
    for (const PeerBytes& frame : frames) EXPECT_EQ(frame, Hex("0A"));
  }
}

// Short time-outs let all five silent read waits expire quickly.
TEST_F(DiagCallerTest, SilentModuleGivesReadFailOnEveryAttempt) {
  ShortTimeouts();
  ServeFrames([](const PeerBytes&) { return std::vector<PeerBytes>{}; });
  EXPECT_FALSE(caller.Dloader().DLD_End(0xA0000, 10));
  std::vector<std::string> expected;
  for (int i = 1; i <= 5; ++i) expected.push_back(ExecuteLine(i, "Read Fail"));
  expected.push_back("DLD_End: Write or Read Fail");
  EXPECT_EQ(log.Lines(), expected);
  const std::vector<PeerBytes> frames = peer.ReceivedFrames();
  ASSERT_EQ(frames.size(), 5u);
  // DLD_End layout: 43, length 10 as 00 00 00 0A, flag 00 00, unit 00 0A 00 00, then twelve zero
  // bytes, 23 in all.
  EXPECT_EQ(frames[0],
            Hex("43 00 00 00 0A 00 00 00 0A 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
}

// Without a connection every write fails. DIAG_Reset tries five times and logs a summary line.
// DIAG_Write tries seven times and logs no summary line.
TEST_F(DiagCallerTest, CommandsWithoutConnectionFailOnEveryWrite) {
  EXPECT_FALSE(caller.Dloader().DIAG_Reset());
  EXPECT_FALSE(caller.Dloader().DIAG_Write(1, 3, Hex("01 02 03").data()));
  std::vector<std::string> expected;
  for (int i = 1; i <= 5; ++i) expected.push_back(ExecuteLine(i, "Write Fail"));
  expected.push_back("DIAG_Reset: Write or Read Fail");
  for (int i = 1; i <= 7; ++i) expected.push_back("DIAG_Write#" + std::to_string(i) + "> Write Fail");
  EXPECT_EQ(log.Lines(), expected);
}

// Disconnect returns true even when already closed. A command on the closed caller fails, and
// Connect to the same port makes commands work again. Only that one command logs an attempt-1
// write failure.
TEST_F(DiagCallerTest, DisconnectedCallerFailsAndCanReconnect) {
  ServeFrames([](const PeerBytes&) { return std::vector<PeerBytes>{Hex("02")}; });
  EXPECT_TRUE(caller.Dloader().DIAG_Reset());
  EXPECT_TRUE(caller.Disconnect());
  EXPECT_FALSE(caller.IsConnected());
  EXPECT_TRUE(caller.Disconnect());  // closing a closed caller is fine
  EXPECT_FALSE(caller.Dloader().DIAG_Reset());
  ASSERT_TRUE(caller.Connect("127.0.0.1", peer.Port()));
  EXPECT_TRUE(caller.Dloader().DIAG_Reset());
  EXPECT_EQ(log.Count(ExecuteLine(1, "Write Fail")), 1);
}

TEST_F(DiagCallerTest, LongEraseUnitsWaitLongerAndCarryTheirFlag) {
  // The module answers these only after longer than the usual 7000 ms read
  // time-out (scaled); units 0xA0000 and 0xB0000 wait up to 25000 ms.
  scale.SetTimeoutScale("0.1");
  // With the time-out scale at 0.1, the usual 7000 ms read becomes 700 ms and the long one 2500
  // ms. A 1200 ms reply therefore succeeds only because these units wait longer.
  ServeFrames([](const PeerBytes&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    return std::vector<PeerBytes>{Hex("02")};
  });
  EXPECT_TRUE(caller.Dloader().DLD_Init(0xA0000, 5));
  EXPECT_TRUE(caller.Dloader().DLD_Init(0xB0000, 5));
  const std::vector<PeerBytes> frames = peer.ReceivedFrames();
  ASSERT_EQ(frames.size(), 2u);
  // The two requests differ only in the unit and the flag field: 00 00 for 0xA0000, 00 01 for
  // 0xB0000.
  EXPECT_EQ(frames[0], Hex("41 00 0A 00 00 00 00 00 05 00 00 00"));
  EXPECT_EQ(frames[1], Hex("41 00 0B 00 00 00 00 00 05 00 01 00"));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{});
}

TEST_F(DiagCallerTest, DataBlockIsResentUnchangedAfterNegativeAcknowledgements) {
  std::atomic<int> turn{0};
  // Two NAKs, then an ACK naming block 7 as 02 00 00 00 07, so three frames arrive.
  ServeFrames([&](const PeerBytes& payload) {
    if (turn++ < 2) return std::vector<PeerBytes>{Hex("03 00 01")};
    return std::vector<PeerBytes>{Hex("02 00 00 00 07")};
  });
  PeerBytes data(4096);
  // Bytes alternate 0x7D and 0x7E, the HDLC escape and flag values, so every data byte is escaped
  // on the wire; the decoded resends must still equal the data.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0x7D + i % 2);
  EXPECT_TRUE(caller.Dloader().DIAG_Write(7, static_cast<std::uint16_t>(data.size()), data.data()));

  const std::vector<PeerBytes> frames = peer.ReceivedFrames();
  ASSERT_EQ(frames.size(), 3u);
  for (const PeerBytes& frame : frames) {
    DldWriteHeader header;
    const std::uint8_t* block = nullptr;
    ASSERT_TRUE(DecodeDldWrite(frame.data(), frame.size(), header, block));
    EXPECT_EQ(header.blockNumber, 7u);
    EXPECT_EQ(PeerBytes(block, block + header.blockLength), data);
  }
  // DIAG_Write logs the raw reply hex per attempt, without the parentheses Execute uses.
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{"DIAG_Write#1> 03 00 01", "DIAG_Write#2> 03 00 01"}));
}

TEST_F(DiagCallerTest, DataBlockFailuresAfterSevenAttempts) {
  // An error response is no acknowledgement: the block must not count as written.
  ServeFrames([](const PeerBytes&) { return std::vector<PeerBytes>{Hex("15 42")}; });
  // Unlike DIAG_Reset, where 15 ends the command at once, DIAG_Write retries the error reply until
  // its seventh attempt.
  EXPECT_FALSE(caller.Dloader().DIAG_Write(1, 2, Hex("AA BB").data()));
  EXPECT_EQ(peer.ReceivedFrames().size(), 7u);
  std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "DIAG_Write#1> 15 42 cd");
  EXPECT_EQ(lines[6], "DIAG_Write#7> 15 42 cd");
}

TEST_F(DiagCallerTest, DataBlockSilentModuleAndOversizedBlock) {
  ShortTimeouts();
  ServeFrames([](const PeerBytes&) { return std::vector<PeerBytes>{}; });
  // A silent peer gives seven read failures for the first block.
  EXPECT_FALSE(caller.Dloader().DIAG_Write(1, 2, Hex("AA BB").data()));
  PeerBytes big(4097, 0x55);
  // 4097 bytes exceeds the 4096 limit, so the block is refused before any request, with one log
  // line.
  EXPECT_FALSE(caller.Dloader().DIAG_Write(2, static_cast<std::uint16_t>(big.size()), big.data()));
  std::vector<std::string> expected;
  for (int i = 1; i <= 7; ++i) expected.push_back("DIAG_Write#" + std::to_string(i) + "> Read Fail");
  expected.push_back("DIAG_Write> block of 4097 bytes exceeds 4096 bytes");
  EXPECT_EQ(log.Lines(), expected);
  EXPECT_EQ(peer.ReceivedFrames().size(), 7u);  // the oversized block was never sent
}

TEST_F(DiagCallerTest, ReadResponseRespectsTheCallersCapacity) {
  // The peer echoes each request, so the reply equals the four request bytes.
  ServeFrames([](const PeerBytes& payload) { return std::vector<PeerBytes>{payload}; });
  const PeerBytes request = Hex("4B 01 02 03");
  std::uint8_t buffer[4];
  // 99 is a marker showing that ReadResponse overwrites the length.
  std::size_t length = 99;
  ASSERT_TRUE(caller.Link().WriteHdlc(true, request.data(), request.size(), 7000));
  EXPECT_TRUE(caller.Dloader().ReadResponse(buffer, sizeof buffer, length, 7000));
  EXPECT_EQ(PeerBytes(buffer, buffer + length), request);
  ASSERT_TRUE(caller.Link().WriteHdlc(true, request.data(), request.size(), 7000));
  // A 3-byte capacity is too small for the 4-byte reply. The read fails with length 0, but the
  // link still reports the 4-byte frame it took.
  EXPECT_FALSE(caller.Dloader().ReadResponse(buffer, 3, length, 7000));
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(caller.Link().ResponseLength(), 4u);  // the frame itself was read
}

TEST_F(DiagCallerTest, RouterResultNeedsAFullResultPacket) {
  std::atomic<int> turn{0};
  ServeFrames([&](const PeerBytes&) {
    RouterPacket packet = BuildRouterPacket(PKT_RUT, 0);
    packet.value = ROUTER_RESULT_FLASHED;
    const RouterPacketBytes bytes = EncodeRouterPacket(packet);
    PeerBytes reply(bytes.begin(), bytes.end());
    if (turn++ == 1) reply.pop_back();  // 39 bytes: not a result packet
    return std::vector<PeerBytes>{reply};
  });
  const PeerBytes poke = Hex("00");
  std::uint32_t result = 0;
  ASSERT_TRUE(caller.Link().WriteHdlc(true, poke.data(), poke.size(), 2000));
  // The first reply (turn 0) is the full encoded result packet carrying ROUTER_RESULT_FLASHED.
  EXPECT_TRUE(ReceiveRouterResult(caller.Link(), result));
  EXPECT_EQ(result, ROUTER_RESULT_FLASHED);
  ASSERT_TRUE(caller.Link().WriteHdlc(true, poke.data(), poke.size(), 2000));
  // The second reply lacks its last byte, so no result is accepted.
  EXPECT_FALSE(ReceiveRouterResult(caller.Link(), result));
}

TEST_F(DiagCallerTest, ConnectTakesTheDevicePortFromTheNetworkProfile) {
  peer.ServeFrames([](const PeerBytes&) { return std::vector<PeerBytes>{Hex("02")}; });
  {
    // With no port given, Connect reads the device port from the profile. The profile is reloaded
    // while the variable points at the peer.
    test::ScopedEnv env("ZEL_DEVICE_PORT", std::to_string(peer.Port()));
    ReloadNetworkProfile();
    EXPECT_TRUE(caller.Connect("127.0.0.1"));
  }
  // After the scope restores the environment and the profile is reloaded, the existing connection
  // keeps working, and the peer saw exactly one connection.
  ReloadNetworkProfile();
  EXPECT_TRUE(caller.Dloader().DIAG_Reset());
  EXPECT_EQ(peer.Connections(), 1);
}

TEST_F(DiagCallerTest, TraceShowsCommandsAndReplies) {
  ServeFrames([](const PeerBytes&) { return std::vector<PeerBytes>{Hex("02")}; });
  std::vector<std::string> trace;
  // The trace receives one ">> " line for the request and one "<< " line for the reply, in the
  // same wording DescribeDiagPayload produces.
  caller.SetTrace([&](const std::string& line) { trace.push_back(line); });
  EXPECT_TRUE(caller.Dloader().DLD_Init(0xA0000, 1024));
  EXPECT_EQ(trace, (std::vector<std::string>{">> DLD_Init(unit=0x000A0000 length=1024 flag=0)", "<< ACK"}));
}

TEST_F(DiagCallerTest, RouterResultArrivingBetweenTwoWaitsIsFound) {
  ShortTimeouts();
  ServeFrames([](const PeerBytes&) { return std::vector<PeerBytes>{}; });
  ASSERT_TRUE(caller.Link().StartRecvThread());
  std::uint32_t result = 0;
  // Nothing has been sent yet, so this wait ends by time-out.
  EXPECT_FALSE(ReceiveRouterResult(caller.Link(), result));  // the router is still flashing

  RouterPacket packet = BuildRouterPacket(PKT_RUT, 0);
  packet.value = ROUTER_RESULT_FLASHED;
  const RouterPacketBytes bytes = EncodeRouterPacket(packet);
  // HdlcEncodedBound sizes for the worst case; the string is then cut to the length HdlcEncode
  // reports.
  std::string frame(HdlcEncodedBound(bytes.size()), '\0');
  frame.resize(HdlcEncode(bytes.data(), bytes.size(), reinterpret_cast<std::uint8_t*>(frame.data()), true));
  ASSERT_TRUE(peer.SendRaw(frame));
  // The 200 ms lets the receive thread queue the frame before the next wait begins, with the
  // time-out scale raised again.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // queued before the next wait
  scale.SetTimeoutScale("0.2");
  EXPECT_TRUE(ReceiveRouterResult(caller.Link(), result));
  EXPECT_EQ(result, ROUTER_RESULT_FLASHED);
}

TEST_F(DiagCallerTest, CommandsTakeTheirAnswerFromTheFrameQueue) {
  // With the receive thread running, frames that do not answer the request
  // (a diagnostic echo, a router packet) are passed over.
  ServeFrames([](const PeerBytes& payload) {
    // Every request first gets a diagnostic echo (4B ...). A write then gets a block ACK that
    // copies payload bytes 1 to 4, its block number; any other request gets a plain ACK.
    std::vector<PeerBytes> replies = {Hex("4B 01 02")};
    if (payload[0] == DLD_WRITE_CMD) {
      replies.push_back(PeerBytes{DLOAD_ACK, payload[1], payload[2], payload[3], payload[4]});
    } else {
      replies.push_back(Hex("02"));
    }
    return replies;
  });
  ASSERT_TRUE(caller.Link().StartRecvThread());
  EXPECT_TRUE(caller.Dloader().DLD_Init(0x90000, 2));
  EXPECT_TRUE(caller.Dloader().DIAG_Write(1, 2, Hex("7E 7D").data()));
  EXPECT_TRUE(caller.Dloader().DLD_End(0x90000, 2));
  // Raw text cannot be read while the thread takes the bytes for frames.
  std::string reply;
  // The AT exchange refuses while the receive thread runs and logs one line; the thread is stopped
  // afterwards.
  EXPECT_FALSE(caller.AtExchange().ExecuteAtCommand("AT\r", reply, "OK", 2000));
  EXPECT_TRUE(caller.Link().StopRecvThread());
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"ExecuteAtCommand> receive thread running"});
}

// --- Raw AT exchange -------------------------------------------------------------

TEST_F(DiagCallerTest, AtReplyIsAccumulatedAcrossReadsAndUpperCased) {
  ServeText([](const std::string&) {
    // The reply arrives in two pieces. It is joined, matched against the pattern and returned
    // upper-cased.
    return std::vector<std::string>{"\r\nnvback", "up ok\r\n"};
  });
  std::string reply;
  EXPECT_TRUE(caller.AtExchange().ExecuteAtCommand("AT^NVBACKUP\r", reply, "NVBACKUP\\s*OK", 5000));
  EXPECT_EQ(reply, "\r\nNVBACKUP OK\r\n");
  // The peer records the command without its trailing carriage return.
  EXPECT_EQ(peer.ReceivedCommands(), std::vector<std::string>{"AT^NVBACKUP"});
}

TEST_F(DiagCallerTest, AtUnmatchedReplyIsLoggedPerAttempt) {
  ShortTimeouts();
  ServeText([](const std::string&) { return std::vector<std::string>{"\r\nERROR\r\n"}; });
  std::string reply = "untouched";
  // ERROR never matches, so the call fails after three attempts, each logging the reply, and reply
  // keeps its old value.
  EXPECT_FALSE(caller.AtExchange().ExecuteAtCommand("AT^SN\r", reply, "SN: ([A-Z0-9]*)\\s*OK", 2000));
  EXPECT_EQ(reply, "untouched");
  EXPECT_EQ(peer.ReceivedCommands().size(), 3u);
  EXPECT_EQ(log.Count("ERROR"), 3);
}

TEST_F(DiagCallerTest, AtDrainDiscardsWhatCameBeforeTheCommand) {
  // An "OK" left over from an earlier exchange must not answer this one.
  ShortTimeouts();
  ServeText([](const std::string&) { return std::vector<std::string>{"BUSY\r\n"}; });
  // The stale OK is sent, and given 50 ms to arrive, before the command. The caller drains it, so
  // each of the three attempts sees only BUSY.
  ASSERT_TRUE(peer.SendRaw("\r\nOK\r\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string reply;
  EXPECT_FALSE(caller.AtExchange().ExecuteAtCommand("AT\r", reply, "OK", 1000));
  EXPECT_EQ(log.Count("BUSY"), 3);
}

TEST_F(DiagCallerTest, AtCommandBytesGoOutUnchanged) {
  ServeText([](const std::string&) { return std::vector<std::string>{"+CGMR:1.2.3.4.5\r\nOK\r\n"}; });
  std::string reply;
  const char command[] = "AT+CGMR\r\n";
  // The length overload sends exactly the bytes given; sizeof minus one leaves out the terminating
  // NUL.
  EXPECT_TRUE(caller.AtExchange().ExecuteAtCommand(command, sizeof command - 1, reply, "OK", 2000));
  EXPECT_EQ(peer.ReceivedCommands(), std::vector<std::string>{"AT+CGMR"});
}

TEST_F(DiagCallerTest, AtWithoutConnectionFailsAtOnce) {
  std::string reply;
  // Without a connection the AT exchange fails and writes no log line, unlike the downloader
  // commands.
  EXPECT_FALSE(caller.AtExchange().ExecuteAtCommand("AT\r", reply, "OK", 2000));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{});
}

}  // namespace
}  // namespace zel
