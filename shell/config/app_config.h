#pragma once
// The configuration compiled into the shell, assembled once at start-up.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/asset_provider.h"
#include "config/grants.h"

namespace kelvanor::config {

struct WindowConfig {
  std::string label;
  std::string title;
  std::string url;  // relative to the application origin
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool centered = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool zoom_hotkeys = false;
  bool incognito = false;
  bool autofill = true;
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of the two-line minisign public key file
  std::string extra_ca_file;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowConfig main_window;
  UpdaterConfig updater;
  std::string_view app_origin;  // scheme and host the assets are served under
};

struct PageScript {
  std::string_view name;
  std::string_view source;
};

struct AppContext {
  AppConfig config;
  PackageInfo package;
  AssetProvider assets;
  std::array<std::uint8_t, std::size_t{32} * 32 * 4> default_window_icon;  // RGBA, rows top to bottom
  std::vector<PageScript> page_scripts;  // run in this order before the page's own scripts
  PermissionAuthority authority;
};

inline constexpr std::string_view kAppScheme = "kelvanor";
inline constexpr std::string_view kAppHost = "localhost";
inline constexpr std::string_view kAppOrigin = "kelvanor://localhost";

// Assembles the context from the compiled settings and the given assets; reads nothing from disk.
std::unique_ptr<AppContext> build_app_context(AssetProvider assets);

}  // namespace kelvanor::config
