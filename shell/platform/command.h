#pragma once
// One command message from the page and the way its answer goes back.

#include <functional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "config/grants.h"

namespace kelvanor::platform {

using Json = nlohmann::json;

struct CommandResult {
  bool ok = true;
  Json value;         // the answer when ok
  std::string error;  // the refusal text otherwise

  static CommandResult success(Json value = nullptr) { return {true, std::move(value), {}}; }
  static CommandResult failure(std::string error) { return {false, nullptr, std::move(error)}; }
};

// Sends the answer to the page. May be called from any thread, and exactly once.
using Reply = std::function<void(CommandResult)>;

struct Invocation {
  std::string command;  // as sent: "plugin:fs|write_file", "reload_app"
  Json args = Json::object();
  std::string window_label;
  std::string webview_label;
  config::ExecutionContext context = config::ExecutionContext::Remote;
  Reply reply;
};

// "plugin:<plugin>|<command>" split into its two names; false for anything else.
inline bool split_plugin_command(const std::string& command, std::string& plugin, std::string& name) {
  constexpr std::string_view kPrefix = "plugin:";
  if (command.rfind(kPrefix, 0) != 0) return false;
  const auto bar = command.find('|', kPrefix.size());
  if (bar == std::string::npos) return false;
  plugin = command.substr(kPrefix.size(), bar - kPrefix.size());
  name = command.substr(bar + 1);
  return true;
}

}  // namespace kelvanor::platform
