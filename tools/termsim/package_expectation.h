#pragma once
// What the terminals should have received: the packages a run was meant to
// deliver (--expect-router, --expect-wireless). Each unit record of the report
// is marked "matches_package", and each terminal says whether the whole package
// arrived, so a rehearsal's verdict needs nothing but the report.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "terminal.h"

namespace zel::termsim {

class CPackageExpectation {
 public:
  // Loads and checks the packages (an empty path: no expectation for that
  // module). False with `error` when a file is not a valid package of its kind.
  bool Load(const std::string& routerPath, const std::string& wirelessPath, std::string& error);
  bool Empty() const { return !m_router.loaded && !m_wireless.loaded; }

  // Adds to `entry` (the terminal's report object): "matches_package" on each
  // unit record of a module with an expectation, and "package_received":
  // {"router": bool, "wireless": bool}, true when the last units the terminal
  // took are the package's units, in order, intact and matching.
  void Annotate(const CSimTerminal& terminal, nlohmann::json& entry) const;

 private:
  struct ExpectedUnit {
    std::uint32_t type = 0;
    std::uint32_t length = 0;
    std::uint16_t crc16 = 0;
  };
  struct Expected {
    bool loaded = false;
    std::vector<ExpectedUnit> units;
  };
  static bool LoadOne(const std::string& path, int kind, Expected& into, std::string& error);

  Expected m_router;
  Expected m_wireless;
};

}  // namespace zel::termsim
