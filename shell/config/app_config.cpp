/*
 * Gathers the settings fixed at build time into one context object. build_app_context fills in the
 * product, window and updater settings, has the window icon drawn, collects the page scripts and
 * the command grants, and moves all of it into a heap object together with the assets it was
 * handed. The caller becomes the sole owner of the result.
 */
#include "config/app_config.h"

#include "config/build_settings.h"
#include "config/page_scripts.h"

namespace kelvanor::config {

namespace {

// A 32 by 32 mark in the product's colours: a dark tile with a light bolt.
std::array<std::uint8_t, std::size_t{32} * 32 * 4> default_icon() {
  std::array<std::uint8_t, std::size_t{32} * 32 * 4> pixels{};
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      auto* px = &pixels[static_cast<std::size_t>(y * 32 + x) * 4];
      const bool corner = (x < 2 || x > 29) && (y < 2 || y > 29);
      // The bolt: a slanted band from the top right to the bottom left.
      const int centre = 22 - (y * 12) / 32;
      // The centre moves left as y grows: row 5 gives 22 - 60/32 = 21, so columns 18 to 24 are
      // light, while row 27 gives 22 - 324/32 = 12, so columns 9 to 15 are.
      const bool bolt = y > 4 && y < 28 && x >= centre - 3 && x <= centre + 3;
      px[0] = bolt ? 250 : 17;
      px[1] = bolt ? 204 : 24;
      px[2] = bolt ? 21 : 39;
      px[3] = corner ? 0 : 255;
    }
  }
  return pixels;
}

}  // namespace

std::unique_ptr<AppContext> build_app_context(AssetProvider assets) {
  AppConfig config;
  config.product_name = KELVANOR_PRODUCT_NAME;
  config.version = KELVANOR_VERSION;
  config.identifier = KELVANOR_IDENTIFIER;
  config.app_origin = kAppOrigin;

  WindowConfig& window = config.main_window;
  window.label = "main";
  window.title = KELVANOR_PRODUCT_NAME;
  window.url = "index.html";
  window.width = 1440;
  window.height = 900;
  window.min_width = 1024;
  window.min_height = 700;

  const std::string endpoint = KELVANOR_UPDATER_ENDPOINT;
  // A blank setting must not become an endpoint; the list then stays empty instead of holding one
  // empty address.
  if (!endpoint.empty()) config.updater.endpoints.push_back(endpoint);
  config.updater.pubkey = KELVANOR_UPDATER_PUBKEY;
  config.updater.extra_ca_file = KELVANOR_UPDATER_EXTRA_CA_FILE;

  PackageInfo package{KELVANOR_PRODUCT_NAME, KELVANOR_VERSION, "Kelvanor", "Kelvanor desktop application",
                      "kelvanor-desktop"};

  return std::make_unique<AppContext>(AppContext{std::move(config), std::move(package), std::move(assets),
                                                 default_icon(), global_page_scripts(), PermissionAuthority{}});
}

}  // namespace kelvanor::config
