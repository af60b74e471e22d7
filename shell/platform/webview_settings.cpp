/*
 * Implements the settings steps on WebKitGTK, where the controller and the core web view are the
 * same GObject. Each successful getter adds a reference, which release drops again.
 */
#include "platform/webview_settings.h"

#include <webkit2/webkit2.h>

namespace kelvanor::platform {

namespace {

class WebKitSettingsApi final : public WebViewSettingsApi {
 public:
  SettingsStatus get_core_webview(Handle controller, Handle* core) override {
    // The null test comes first; the type check then refuses an object that is not a web view.
    if (controller == nullptr || !WEBKIT_IS_WEB_VIEW(controller)) return {false, "the web view is not available"};
    *core = g_object_ref(controller);
    return {};
  }
  SettingsStatus get_settings(Handle core, Handle* settings) override {
    // WebKit keeps ownership of the settings it returns, so a reference is added below to balance
    // the later release.
    WebKitSettings* found = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(core));
    if (found == nullptr) return {false, "the web view has no settings"};
    *settings = g_object_ref(found);
    return {};
  }
  SettingsStatus query_password_settings(Handle, Handle* password_settings) override {
    *password_settings = nullptr;
    return {false, "No such interface supported (WebKitGTK has no password autosave setting)"};
  }
  SettingsStatus put_password_autosave_enabled(Handle, bool) override {
    return {false, "No such interface supported (WebKitGTK has no password autosave setting)"};
  }
  void release(Handle handle) override {
    if (handle != nullptr) g_object_unref(handle);
  }
};

}  // namespace

WebViewSettingsApi& webkit_settings_api() {
  static WebKitSettingsApi api;
  return api;
}

}  // namespace kelvanor::platform
