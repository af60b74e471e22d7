#pragma once
// The plugins of the shell and the framework's core plugins.

#include <memory>
#include <string>
#include <vector>

#include "platform/app.h"

namespace kelvanor::platform {

std::unique_ptr<Plugin> make_fs_plugin();
std::unique_ptr<Plugin> make_dialog_plugin();
std::unique_ptr<Plugin> make_opener_plugin();
std::unique_ptr<Plugin> make_process_plugin();
std::unique_ptr<Plugin> make_updater_plugin();

// path, event, window, webview, app, resources, image and menu, in that order.
std::vector<std::unique_ptr<Plugin>> make_core_plugins();

// Opens an http, https, mailto or tel address in the system's default application.
// Anything else is refused; the error says why.
bool open_with_default_app(App& app, const std::string& url, std::string& error);

}  // namespace kelvanor::platform
