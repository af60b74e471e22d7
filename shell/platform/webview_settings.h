#pragma once
// What the start-up hook needs of the web view's settings, step by step, so
// that each step can fail on its own (and a test double can make it fail).

#include <string>

namespace kelvanor::platform {

struct SettingsStatus {
  bool ok = true;
  std::string error;
};

class WebViewSettingsApi {
 public:
  using Handle = void*;
  virtual ~WebViewSettingsApi() = default;
  // Each getter hands out one reference that the caller gives back through release.
  virtual SettingsStatus get_core_webview(Handle controller, Handle* core) = 0;
  virtual SettingsStatus get_settings(Handle core, Handle* settings) = 0;
  // The settings interface that carries password autosave; a web view without
  // it answers an error ("no such interface").
  virtual SettingsStatus query_password_settings(Handle settings, Handle* password_settings) = 0;
  virtual SettingsStatus put_password_autosave_enabled(Handle password_settings, bool enabled) = 0;
  virtual void release(Handle handle) = 0;
};

// The WebKitGTK web view behind the seam. WebKitGTK has no password autosave
// setting, so the query step fails and start-up goes on without it.
WebViewSettingsApi& webkit_settings_api();

}  // namespace kelvanor::platform
