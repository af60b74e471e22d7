#include "platform/render_mode.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>

namespace kelvanor::platform {

bool gpu_device_usable(const std::string& dri_dir) {
  std::error_code error;
  std::filesystem::directory_iterator entries(dri_dir, error);
  if (error) return false;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("renderD", 0) != 0) continue;
    const int fd = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) continue;
    ::close(fd);
    return true;
  }
  return false;
}

std::span<const StartupSetting> gpu_less_startup_settings() {
  static constexpr std::array<StartupSetting, 3> settings = {{
      // GTK: no GL visuals; the window is drawn with cairo.
      {"GDK_GL", "disable"},
      // WebKit: use its shared-memory renderer without asking EGL whose
      // driver the display has (the check that turns it off on NVIDIA's).
      {"WEBKIT_FORCE_DMABUF_RENDERER", "1"},
      // WebKit: the render node, given instead of asked of EGL. The machine
      // has none; a path that names no device gives the answer EGL's
      // software rasteriser would give: no device, shared-memory buffers.
      {"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/none"},
  }};
  return settings;
}

std::vector<std::string> apply_startup_settings(std::span<const StartupSetting> settings) {
  std::vector<std::string> set;
  for (const auto& setting : settings) {
    if (std::getenv(setting.name) != nullptr) continue;
    if (::setenv(setting.name, setting.value, 0) == 0) set.emplace_back(setting.name);
  }
  return set;
}

}  // namespace kelvanor::platform
