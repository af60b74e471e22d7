/*
 * Keeps one process-wide list of variable names and withholds them from started programs, either
 * by filtering an entry list or by unsetting them on a GIO launch context. Until the list is set,
 * nothing is withheld.
 */
#include "platform/child_environment.h"

#include <string_view>

namespace kelvanor::platform {

namespace {

std::vector<std::string>& shell_only_variables() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

void set_shell_only_variables(std::vector<std::string> names) { shell_only_variables() = std::move(names); }

std::vector<std::string> child_environment(char** environment) {
  std::vector<std::string> out;
  for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // An entry without '=' counts as a name in full, because substr takes npos as "to the end".
    const std::string_view name = text.substr(0, text.find('='));
    bool own = false;
    for (const auto& variable : shell_only_variables()) own = own || name == variable;
    if (!own) out.emplace_back(text);
  }
  return out;
}

GAppLaunchContext* child_launch_context() {
  GAppLaunchContext* context = g_app_launch_context_new();
  for (const auto& variable : shell_only_variables()) g_app_launch_context_unsetenv(context, variable.c_str());
  return context;
}

}  // namespace kelvanor::platform
