#pragma once
// The environment of the programs the shell starts (the default application
// for an address, the shell itself after an update). Settings the shell puts
// into its own environment for its own libraries are not the user's: they are
// left out, so that those programs start as the user's session would start
// them, and a relaunched shell decides them afresh.

#include <string>
#include <vector>

#include <gio/gio.h>

namespace kelvanor::platform {

// Records the variables the shell set for itself. Called once, before any
// other thread runs; read-only afterwards.
void set_shell_only_variables(std::vector<std::string> names);

// `environment` (a null-terminated list of "NAME=value" entries, as environ)
// without the shell's own variables.
std::vector<std::string> child_environment(char** environment);

// A launch context whose programs get the environment without the shell's
// own variables; the caller owns the reference.
GAppLaunchContext* child_launch_context();

}  // namespace kelvanor::platform
