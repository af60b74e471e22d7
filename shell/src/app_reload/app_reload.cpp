/*
 * Restarts the main window on a path of the address it already shows. reload_app checks the
 * window, reads its address, has resolve_restart_url join the path to it, then reloads or
 * navigates.
 */
#include "src/app_reload/app_reload.h"

namespace kelvanor::app_reload {

std::variant<Url, std::string> resolve_restart_url(const Url& current, std::string_view path) {
  if (path.empty() || path.front() != '/') return std::string(kInvalidPath);
  // "//host/…" is a network-path reference: it would name another host.
  if (path.size() > 1 && path[1] == '/') return std::string(kInvalidPath);
  // URL parsers read a backslash as a slash in special schemes.
  if (path.find('\\') != std::string_view::npos) return std::string(kInvalidPath);

  auto target = resolve_reference(current, path);
  if (!target) return std::string(kInvalidPath);

  // Needed besides the tests on the raw text: resolving drops tabs, so a slash, a tab, a slash and
  // "host" pass those tests but resolve to "//host".
  if (target->scheme != current.scheme || target->host != current.host || target->port != current.port) {
    return std::string(kNotAppPage);
  }
  return std::move(*target);
}

std::optional<std::string> reload_app(RestartTarget& window, std::string_view path) {
  if (window.label() != "main") return std::string(kNotMainWindow);

  auto current_text = window.current_url();
  if (current_text.index() == 1) return std::get<1>(current_text);
  auto current = parse_url(std::get<0>(current_text));
  if (!current) return std::string(kInvalidPath);

  auto resolved = resolve_restart_url(*current, path);
  if (auto* error = std::get_if<std::string>(&resolved)) return *error;
  const std::string target = std::get<Url>(resolved).serialize();

  // Both sides are in serialized form, so a different spelling of the current address still
  // reloads.
  if (target == current->serialize()) return window.reload();
  return window.navigate(target);
}

}  // namespace kelvanor::app_reload
