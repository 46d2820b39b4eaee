#pragma once
// zelctl sub-commands register themselves here; main() builds the CLI from them.
#include <CLI/CLI.hpp>

#include <functional>
#include <memory>
#include <vector>

namespace zel::cli {

// Exit statuses shared by every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Adds sub-commands to the application. A command's callback stores its exit
// status in `exitStatus`.
using CommandInstaller = std::function<void(CLI::App& app, int& exitStatus)>;

std::vector<CommandInstaller>& Installers();

struct CommandRegistration {
  explicit CommandRegistration(CommandInstaller installer) { Installers().push_back(std::move(installer)); }
};

}  // namespace zel::cli
