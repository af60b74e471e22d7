#pragma once
// The program's start-up: the application builder, the set-up hook and the
// handler of the shell's own command.

#include <functional>
#include <memory>
#include <string_view>

#include "config/app_config.h"
#include "platform/app.h"
#include "platform/webview_settings.h"

namespace kelvanor::shell {

// The process entry: calls run_shell and nothing else.
int shell_main(int argc, char** argv);

// Builds and runs the application; ends the process when the window closes.
[[noreturn]] void run_shell(int argc, char** argv);

// True when the message is the shell's own command; it then runs as a task
// and the reply is sent when the task ends.
bool handle_invoke(platform::Invocation& message, platform::App& app);

// Body of the context thread.
std::unique_ptr<config::AppContext> build_context_thread_main(config::AssetProvider assets);

// Debug messages of the shell; discarded unless GLib is told to show them.
using DebugLog = std::function<void(std::string_view message)>;
void debug_log(std::string_view message);

// The set-up hook: turns password autosave on in the window "main".
void setup_shell(platform::App& app, platform::WebViewSettingsApi& api = platform::webkit_settings_api(),
                 const DebugLog& log = debug_log);

void enable_password_autosave(platform::WebViewSettingsApi& api, platform::WebViewSettingsApi::Handle controller,
                              const DebugLog& log = debug_log);

}  // namespace kelvanor::shell
