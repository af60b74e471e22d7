/*
 * Decides which commands from a page are admitted. The constructor expands a fixed table into a
 * map keyed by full command name, and check looks a command up there, then compares the caller's
 * window, web view and context with the grant it found. Device commands take a separate route
 * through split_device_command and device_channel_admits, which do not consult the map. glob_match
 * serves both the label checks and the opener's address scope.
 */
#include "config/grants.h"

#include <array>

namespace kelvanor::config {

namespace {

// One plugin's row in the table below, with command names written without the plugin prefix. The
// table's length is spelled out in its type, so adding a plugin means raising that count as well.
struct PluginCommands {
  std::string_view plugin;
  std::initializer_list<std::string_view> commands;
};

// The resolved grants: the core default sets, the dialog's save, the file-system
// write set and the default sets of the opener, process and updater plugins.
const std::array<PluginCommands, 14> kGranted = {{
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
      "version", "framework_version"}},
    {"dialog", {"save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"fs", {"open", "write", "write_file"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"process", {"exit", "restart"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window", {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
                "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
                "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
                "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
                "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
                "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
                "scale_factor",       "scene_identifier",   "theme",           "title"}},
}};

constexpr std::array<std::string_view, 4> kOpenerScope = {"mailto:*", "tel:*", "http://*", "https://*"};

}  // namespace

PermissionAuthority::PermissionAuthority() {
  for (const auto& plugin : kGranted) {
    for (auto command : plugin.commands) {
      std::string name = "plugin:";
      name.append(plugin.plugin).append("|").append(command);
      // The row "fs" with "write" becomes the key "plugin:fs|write", the same form the page
      // scripts send. The empty list leaves the web view unrestricted, so the window label and the
      // local context are what limit the caller.
      grants_.emplace(std::move(name), Grant{"main", {}, ExecutionContext::Local});
    }
  }
}

// Refuses at the first condition that fails, an unlisted command included. The result points into
// the map, so it must not be kept longer than this object.
const Grant* PermissionAuthority::check(std::string_view command, const Caller& caller) const {
  auto it = grants_.find(command);
  if (it == grants_.end()) return nullptr;
  const Grant& grant = it->second;
  if (!glob_match(grant.window_pattern, caller.window_label)) return nullptr;
  if (!grant.webview_patterns.empty()) {
    bool any = false;
    for (const auto& pattern : grant.webview_patterns) any = any || glob_match(pattern, caller.webview_label);
    if (!any) return nullptr;
  }
  if (grant.context != caller.context) return nullptr;
  return &grant;
}

bool PermissionAuthority::opener_allows(std::string_view url) {
  for (auto pattern : kOpenerScope) {
    if (glob_match(pattern, url)) return true;
  }
  return false;
}

// Matches without recursion by remembering the last star and how much text it has taken. On a
// mismatch that star takes one more character and matching resumes just after it. With "a*c" and
// "abcbc", the first "c" matches too early, so the star grows from "b" to "bcb" and the last "c"
// ends the match. Stars left over at the end of the pattern match nothing, so "*" accepts an empty
// text.
bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

ExecutionContext execution_context_of(std::string_view page_address) {
  // Repeats the text of kAppOrigin, and the core page script tests the same scheme and host; a
  // change to one has to reach all three.
  constexpr std::string_view kOrigin = "kelvanor://localhost";
  if (page_address.rfind(kOrigin, 0) != 0) return ExecutionContext::Remote;
  const std::string_view rest = page_address.substr(kOrigin.size());
  // The origin must end here: "kelvanor://localhost.evil" or "…localhost@evil" is another host.
  if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#') {
    return ExecutionContext::Local;
  }
  return ExecutionContext::Remote;
}

// Splits at the first bar after the prefix: "device:serial|open" gives "serial" and "open", and
// any later bar stays in the operation. Both outputs are written only on success, so after false
// they hold what they held before.
bool split_device_command(std::string_view command, std::string& link, std::string& operation) {
  constexpr std::string_view kPrefix = "device:";
  if (command.rfind(kPrefix, 0) != 0) return false;
  const auto bar = command.find('|', kPrefix.size());
  if (bar == std::string_view::npos) return false;
  const std::string_view name = command.substr(kPrefix.size(), bar - kPrefix.size());
  if (name != "bluetooth" && name != "serial") return false;
  const std::string_view rest = command.substr(bar + 1);
  if (rest.empty()) return false;
  link = std::string(name);
  operation = std::string(rest);
  return true;
}

// The split serves here only as a test of the command's form; its two parts are dropped, so an
// unknown operation on a known link is still admitted.
bool device_channel_admits(std::string_view command, const Caller& caller) {
  std::string link, operation;
  if (!split_device_command(command, link, operation)) return false;
  return caller.window_label == "main" && caller.context == ExecutionContext::Local;
}

std::string acl_refusal(std::string_view command) {
  std::string text = "Command ";
  text.append(command).append(" not allowed by ACL");
  return text;
}

}  // namespace kelvanor::config
