#pragma once
// The commands the web application may send to the shell's plugins.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvanor::config {

enum class ExecutionContext { Local, Remote };

struct Grant {
  std::string window_pattern;                 // glob, matched against the calling window's label
  std::vector<std::string> webview_patterns;  // empty: any web view of a matching window
  ExecutionContext context = ExecutionContext::Local;
};

struct Caller {
  std::string_view window_label;
  std::string_view webview_label;
  ExecutionContext context;
};

class PermissionAuthority {
 public:
  PermissionAuthority();

  // The grant that allows this plugin command ("plugin:<plugin>|<command>") for this caller, if any.
  const Grant* check(std::string_view command, const Caller& caller) const;

  std::size_t size() const { return grants_.size(); }
  const std::map<std::string, Grant, std::less<>>& grants() const { return grants_; }

  // The opener's plugin-wide scope: true when the address is one of the allowed kinds.
  static bool opener_allows(std::string_view url);

 private:
  std::map<std::string, Grant, std::less<>> grants_;
};

// Shell-style glob: "*" any run of characters, "?" one character.
bool glob_match(std::string_view pattern, std::string_view text);

// Local for content served by the application origin ("kelvanor://localhost"), Remote for anything else.
ExecutionContext execution_context_of(std::string_view page_address);

// The device channel: "device:<link>|<operation>" for the shell's own stand-ins for Web
// Bluetooth and Web Serial (links "bluetooth" and "serial"). It is a platform layer, not a
// plugin, so no grant names it: the main window's local content is admitted, nothing else.
bool split_device_command(std::string_view command, std::string& link, std::string& operation);
bool device_channel_admits(std::string_view command, const Caller& caller);

// "Command <name> not allowed by ACL"
std::string acl_refusal(std::string_view command);

}  // namespace kelvanor::config
