#pragma once
// A PostgreSQL server of the test's own: initdb and pg_ctl in a fresh
// directory under /tmp, listening on a Unix socket there and nowhere else
// (listen_addresses=''), trust authentication, fsync off. Started once per
// test process on first use and stopped when the process ends.
//
// The server refuses to run as root: under root (CI) the directory is given
// to the "postgres" user (else "nobody") and the server binaries run as that
// user through setpriv.
#include <gtest/gtest.h>

#include <string>

namespace zel::test {

class PostgresServer {
 public:
  // The process's server, started on the first call.
  static PostgresServer& Shared();
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // No initdb under /usr/lib/postgresql/*/bin: the tests skip.
  bool BinariesMissing() const { return m_bBinariesMissing; }
  bool Running() const { return m_bRunning; }
  // Why the server is not running (with the server's own output).
  const std::string& Problem() const { return m_strProblem; }

  // Creates an empty database and returns its postgresql:// URI; empty with
  // Problem() set on failure.
  std::string CreateDatabase(const std::string& name);
  std::string Uri(const std::string& database) const;
  // Stops the server (dropping every connection) and starts it again.
  bool Restart();

 private:
  PostgresServer();
  bool Start();
  bool RunAsServerUser(const std::vector<std::string>& argv, const std::string& what);

  std::string m_strBinDir;
  std::string m_strDir;  // socket directory; the cluster is in data/
  bool m_bBinariesMissing = false;
  bool m_bRunning = false;
  bool m_bAsOtherUser = false;
  unsigned m_nUid = 0;
  unsigned m_nGid = 0;
  std::string m_strProblem;
};

}  // namespace zel::test

// Skips the test where the server binaries are missing; fails it where they
// exist but the server did not start. Leaves `server` referring to the server.
#define ZEL_REQUIRE_POSTGRES(server)                                                                   \
  ::zel::test::PostgresServer& server = ::zel::test::PostgresServer::Shared();                        \
  if (server.BinariesMissing()) {                                                                      \
    GTEST_SKIP() << "PostgreSQL server binaries not found under /usr/lib/postgresql/*/bin "          \
                    "(scripts/install-deps installs the postgresql package)";                          \
  }                                                                                                    \
  ASSERT_TRUE(server.Running()) << server.Problem()
