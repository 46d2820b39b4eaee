// The shell client (CTelnetView) and its pieces: the line rules, the readable
// form of Telnet commands, the answers to a server's requests, and the client
// against a peer that behaves like a real server or like a broken one (NUL
// bytes, replies cut anywhere, floods, a connection that closes).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "protocol/telnet/telnet_codes.h"
#include "protocol/telnet/telnet_lines.h"
#include "protocol/telnet/telnet_options.h"
#include "protocol/telnet/telnet_view.h"
#include "support/loopback_peer.h"
#include "support/diag_test_env.h"

namespace zel {
namespace {

using test::Fd;
using test::LoopbackListener;
using test::RecvUntil;

// A literal with the NUL bytes inside it.
template <std::size_t N>
std::string Bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

bool Send(int fd, const std::string& bytes) { return test::SendAll(fd, bytes.data(), bytes.size()); }

std::vector<std::string> WithLineEnds(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) out.push_back(line + "\r\n");
  return out;
}

// --- Line rules -------------------------------------------------------------------

TEST(TelnetLines, EveryLineEndCutsNulIsDroppedAndAReadEndLeavesTheLineOpen) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::vector<std::string> lines;
    bool open;
  };
  const Case cases[] = {
      {"cr_lf_cr_and_lf", {"a\r\nb\rc\nd"}, {"a", "b", "c", "d"}, true},
      {"separators_in_a_row_make_no_empty_lines", {"\r\n\r\n\rx\n\n"}, {"x"}, false},
      // A server sends a bare CR as CR NUL; what follows the NUL is the rest of the reply.
      {"cr_nul_of_a_server", {Bytes("got x\r\0\r\nsuccess\r\nATP>")}, {"got x", "success", "ATP>"}, true},
      {"prompt_cut_between_two_reads", {"Pass", "word: "}, {"Password: "}, true},
      {"line_end_arrives_with_the_next_read", {"ATP", "\r\n#"}, {"ATP", "#"}, true},
      {"empty_read_keeps_the_open_line", {"login: ", ""}, {"login: "}, true},
      {"nothing", {""}, {}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    bool open = false;
    for (const std::string& read : c.reads) AppendTelnetText(lines, open, read);
    EXPECT_EQ(lines, WithLineEnds(c.lines)) << c.name;
    EXPECT_EQ(open, c.open) << c.name;
  }
}

TEST(TelnetLines, FindLineLooksForThePromptInTheLastLineAndOtherwiseForTheFirstMatch) {
  const std::vector<std::string> none;
  EXPECT_EQ(FindTelnetLine(none, "#"), -1);
  EXPECT_EQ(FindTelnetLine(none, "ATP"), -1);

  const auto reply = WithLineEnds({"# echo of a comment", "value", "router# "});
  EXPECT_EQ(FindTelnetLine(reply, "#"), 2);
  EXPECT_EQ(FindTelnetLine(WithLineEnds({"a#", "b"}), "#"), 0);
  EXPECT_EQ(FindTelnetLine(WithLineEnds({"ATP>", "ATP>"}), "ATP"), 0);
  EXPECT_EQ(FindTelnetLine(WithLineEnds({"Password: "}), "password"), -1);
  EXPECT_EQ(FindTelnetLine(WithLineEnds({"Password: "}), "Pass"), 0);
}

// --- Readable form and answers -------------------------------------------------------

TEST(TelnetCodes, CommandsAreNamedAndTextIsQuoted) {
  struct Case {
    std::string bytes;
    const char* shown;
  };
  const Case cases[] = {
      {"\xff\xfb\x01\xff\xfd\x18login: ", "IAC WILL ECHO IAC DO TERMINAL-TYPE \"login: \""},
      {Bytes("\xff\xfd\x00ok\r\n"), "IAC DO BINARY \"ok\\r\\n\""},
      {"a\xff\xff" "b", "\"a\\xFFb\""},
      {"\xff\xfa\x18\x01\xff\xf0x", "IAC SB TERMINAL-TYPE (1 bytes) IAC SE \"x\""},
      {"\xff\xf9", "IAC GA"},
      {"\xff\xfe\xc8", "IAC DONT 200"},
      {"ok\xff\xfd", "\"ok\\xFF\\xFD\""},  // a command cut off at the end
      {"", "\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(DescribeTelnetBytes(c.bytes), c.shown) << c.shown;
}

TEST(TelnetOptions, RequestsAreRefusedOnceEchoAndGoAheadAcceptedRefusalsNeverAnswered) {
  using namespace telnet;
  CTelnetOptionReplies replies;
  EXPECT_EQ(replies.Answer({DO, OPT_TERMINAL_TYPE}), "\xff\xfc\x18");
  EXPECT_EQ(replies.Answer({DO, OPT_TERMINAL_TYPE}), "");
  EXPECT_EQ(replies.Answer({WILL, OPT_ECHO}), "\xff\xfd\x01");
  EXPECT_EQ(replies.Answer({WILL, OPT_SUPPRESS_GO_AHEAD}), "\xff\xfd\x03");
  EXPECT_EQ(replies.Answer({WILL, 37}), "\xff\xfe\x25");
  EXPECT_EQ(replies.Answer({WONT, 5}), "");
  EXPECT_EQ(replies.Answer({DONT, 6}), "");

  // The client's own request: the server's agreement is no new request.
  replies.Reset();
  replies.NoteSent(DO, OPT_ECHO);
  EXPECT_EQ(replies.Answer({WILL, OPT_ECHO}), "");

  // A flood of requests gets at most one answer per option and direction.
  replies.Reset();
  std::size_t answered = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::uint8_t verb = static_cast<std::uint8_t>(WILL + (i / 256) % 4);
    answered += replies.Answer({verb, static_cast<std::uint8_t>(i % 256)}).size();
  }
  EXPECT_EQ(answered, 2u * 256 * 3);
}

// --- The client against a peer -------------------------------------------------------

// A peer on a thread of its own: accepts one connection and runs `script` on
// it. Declared before the client, so the client closes first and a script
// still sending sees the connection end.
class CPeerThread {
 public:
  explicit CPeerThread(std::function<void(int fd)> script)
      : m_thread([this, script] {
          Fd connection = m_listener.Accept(10000);
          if (connection.Valid()) script(connection.Get());
        }) {}
  ~CPeerThread() { m_thread.join(); }
  std::uint16_t Port() const { return m_listener.Port(); }

 private:
  LoopbackListener m_listener;
  std::thread m_thread;
};

class TelnetViewPeer : public ::testing::Test {
 protected:

  // Reads until a line holds `text` (bounded).
  static bool ReadUntil(CTelnetView& telnet, const char* text) {
    for (int i = 0; i < 500 && telnet.FindLine(text) == -1; ++i) {
      SleepRealMs(10);
      telnet.ReadLines();
    }
    return telnet.FindLine(text) != -1;
  }

  test::ScopedTimeScale m_scale{"0.01", "0.05"};
};

TEST_F(TelnetViewPeer, AnswersTheServerKeepsTextAfterNulAndJoinsAPromptCutBetweenReads) {
  std::string fromClient;
  {
    CPeerThread peer([&](int fd) {
      // As a standard server starts: requests, then (after CR NUL and a
      // request whose option byte is 0) the login prompt in the same segment.
      Send(fd, Bytes("\xff\xfb\x25\xff\xfd\x18\r\0\xff\xfd\x00router login: "));
      fromClient = RecvUntil(fd, "admin\r\n");
      Send(fd, std::string("admin\r\nPass"));
      SleepRealMs(60);
      Send(fd, std::string("word: "));
      test::WaitForClose(fd, 10000);
    });
    CTelnetView telnet;
    ASSERT_TRUE(telnet.ConnectServer("127.0.0.1", peer.Port())) << telnet.LastErrorText();
    ASSERT_TRUE(ReadUntil(telnet, "ogin:"));
    EXPECT_EQ(telnet.m_arrLines, WithLineEnds({"router login: "}));
    ASSERT_TRUE(telnet.SendCmdAndWait("admin\r\n", "Password", 20000)) << telnet.LastErrorText();
    EXPECT_EQ(telnet.m_arrLines, WithLineEnds({"admin", "Password: "}));
  }
  EXPECT_EQ(fromClient, Bytes("\xff\xfe\x25\xff\xfc\x18\xff\xfc\x00" "admin\r\n"));
}

TEST_F(TelnetViewPeer, AReplyInTwoSegmentsASecondApartIsKeptWholeOldestFirst) {
  CPeerThread peer([](int fd) {
    RecvUntil(fd, "show\r\n");
    Send(fd, std::string("part one\r\n"));
    SleepRealMs(100);  // ten polls of the client
    Send(fd, std::string("part two\r\nATP>"));
    test::WaitForClose(fd, 10000);
  });
  CTelnetView telnet;
  ASSERT_TRUE(telnet.ConnectServer("127.0.0.1", peer.Port()));
  ASSERT_TRUE(telnet.SendCmdAndWait("show\r\n", "ATP", 20000)) << telnet.LastErrorText();
  EXPECT_EQ(telnet.m_arrLines, WithLineEnds({"part one", "part two", "ATP>"}));
}

TEST_F(TelnetViewPeer, AServerThatClosesEndsTheWaitWithoutTheTimeOut) {
  CPeerThread peer([](int fd) { RecvUntil(fd, "reboot\r\n"); });
  CTelnetView telnet;
  ASSERT_TRUE(telnet.ConnectServer("127.0.0.1", peer.Port()));
  // Ten minutes: the closed connection, not the time-out, must end the wait.
  EXPECT_FALSE(telnet.SendCmdAndWait("reboot\r\n", "never", 600000));
  EXPECT_TRUE(telnet.PeerClosed());
  EXPECT_NE(telnet.LastErrorText().find("closed the connection"), std::string::npos) << telnet.LastErrorText();
  EXPECT_FALSE(telnet.SendCmdAndWait("again\r\n", "never", 600000));
}

TEST_F(TelnetViewPeer, BadOutputOfTheServerIsBoundedAndEndsTheExchangeWithAReason) {
  struct Case {
    const char* name;
    std::function<void(int fd)> flood;  // runs until the client stops reading
    const char* reason;
    std::size_t kept;  // at most this much text in the lines afterwards
  };
  const Case cases[] = {
      {"endless_line",
       [](int fd) {
         const std::string chunk(4096, 'A');
         for (int i = 0; i < 64 && test::SendAll(fd, chunk.data(), chunk.size()); ++i) {
         }
       },
       "without a line end", CTelnetView::MAX_OPEN_LINE + CTelnetView::RECV_BUFFER_SIZE + 2},
      {"burst_of_lines",
       [](int fd) {
         std::string lines;
         for (int i = 0; i < 1000; ++i) lines += "0123456789 a line of the burst without the answer\r\n";
         for (int i = 0; i < 64 && test::SendAll(fd, lines.data(), lines.size()); ++i) {
         }
       },
       "more than", CTelnetView::MAX_EXCHANGE_BYTES + CTelnetView::RECV_BUFFER_SIZE},
  };
  for (const Case& c : cases) {
    CPeerThread peer([&](int fd) {
      RecvUntil(fd, "show\r\n");
      c.flood(fd);
    });
    CTelnetView telnet;
    ASSERT_TRUE(telnet.ConnectServer("127.0.0.1", peer.Port())) << c.name;
    EXPECT_FALSE(telnet.SendCmdAndWait("show\r\n", "never", 600000)) << c.name;
    EXPECT_NE(telnet.LastErrorText().find(c.reason), std::string::npos) << c.name << ": " << telnet.LastErrorText();
    std::size_t kept = 0;
    for (const auto& line : telnet.m_arrLines) kept += line.size();
    EXPECT_LE(kept, c.kept) << c.name;
  }
}

TEST_F(TelnetViewPeer, AFloodOfRequestsGetsOneAnswerPerOptionAndTheReplyIsStillFound) {
  std::string answers;
  {
    CPeerThread peer([&](int fd) {
      RecvUntil(fd, "show\r\n");
      std::string flood;
      for (int i = 0; i < 60000; ++i) flood += std::string{'\xff', '\xfd', static_cast<char>(i % 256)};
      Send(fd, flood + "done\r\n");
      answers = RecvUntil(fd, "nothing more", 300);
      test::WaitForClose(fd, 10000);
    });
    CTelnetView telnet;
    ASSERT_TRUE(telnet.ConnectServer("127.0.0.1", peer.Port()));
    EXPECT_TRUE(telnet.SendCmdAndWait("show\r\n", "done", 20000)) << telnet.LastErrorText();
  }
  EXPECT_EQ(answers.size(), 256u * 3);
}

TEST_F(TelnetViewPeer, NegotiationAnswersFirstThenSendsTheFixedRequestsAndDropsTheFirstRead) {
  std::string fromClient;
  CPeerThread peer([&](int fd) {
    Send(fd, std::string("\xff\xfd\x18\xff\xfb\x01" "banner of the first read\r\n"));
    fromClient = RecvUntil(fd, "\xff\xfe\x18");
    Send(fd, std::string("Login: "));
    test::WaitForClose(fd, 10000);
  });
  CTelnetView telnet;
  ASSERT_TRUE(telnet.ConnectServer("127.0.0.1", peer.Port()));
  SleepRealMs(100);  // the server's first words have arrived
  EXPECT_TRUE(telnet.NegotiateAndReadLines());
  ASSERT_TRUE(ReadUntil(telnet, "ogin:"));
  EXPECT_EQ(telnet.FindLine("banner"), -1);
  // Answers to WILL ECHO and DO TERMINAL-TYPE, then the fixed requests.
  EXPECT_EQ(fromClient, "\xff\xfc\x18\xff\xfd\x01" "\xff\xfd\x01" "\xff\xfd\x03\xff\xfe\x18");
}

TEST_F(TelnetViewPeer, TraceShowsEveryLineReadablyAndNeverTheSecret) {
  CPeerThread peer([](int fd) {
    Send(fd, std::string("\xff\xfb\x01Password: "));
    RecvUntil(fd, "s3cret-pw\r\n");
    Send(fd, std::string("s3cret-pw\r\nrouter# "));  // a shell that echoes the password
    test::WaitForClose(fd, 10000);
  });
  std::vector<std::string> trace;
  CTelnetView telnet;
  telnet.SetTrace([&](const std::string& line) { trace.push_back(line); });
  telnet.AddSecret("s3cret-pw");
  ASSERT_TRUE(telnet.ConnectServer("127.0.0.1", peer.Port()));
  ASSERT_TRUE(ReadUntil(telnet, "Password"));
  ASSERT_TRUE(telnet.SendCmdAndWait("s3cret-pw\r\n", "#", 20000));
  telnet.CloseSocket();

  std::string all;
  for (const auto& line : trace) all += line + "\n";
  EXPECT_EQ(all.find("s3cret"), std::string::npos) << all;
  for (const char* expected : {"Telnet << IAC WILL ECHO\n", "Telnet >> IAC DO ECHO\n", "Telnet << \"Password: \"\n",
                               "Telnet >> \"******\\r\\n\"\n", "Telnet << \"******\"\n",
                               "Telnet << \"router# \"\n"}) {
    EXPECT_NE(all.find(expected), std::string::npos) << expected << " in\n" << all;
  }
}

TEST_F(TelnetViewPeer, ARefusedConnectionIsAFailureWithItsReason) {
  CTelnetView telnet;
  EXPECT_FALSE(telnet.ConnectServer("127.0.0.1", test::UnusedTcpPort()));
  EXPECT_NE(telnet.LastErrorText().find("refused"), std::string::npos) << telnet.LastErrorText();
  EXPECT_FALSE(telnet.IsConnected());
  EXPECT_FALSE(telnet.SendCmd("x\r\n"));
  EXPECT_FALSE(telnet.ConnectServer("300.1.1.1", 23));
}

}  // namespace
}  // namespace zel
