/*
 * Picks the first usable folder out of downloads and home, with the folder test passed in so that
 * the choice does not depend on the real file system.
 */
#include "platform/save_folder.h"

#include <glib.h>

namespace kelvanor::platform {

std::string initial_save_folder(const char* downloads, const char* home,
                                const std::function<bool(const std::string&)>& is_folder) {
  for (const char* candidate : {downloads, home}) {
    // GLib gives null when no downloads folder is set.
    if (candidate == nullptr || *candidate == '\0') continue;
    std::string folder(candidate);
    if (is_folder(folder)) return folder;
  }
  return {};
}

std::string initial_save_folder() {
  return initial_save_folder(
      g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), g_get_home_dir(),
      [](const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR) != 0; });
}

}  // namespace kelvanor::platform
