/*
 * Writes the package to a temporary file, gives it the old program's mode, flushes it and renames
 * it over the program. The temporary file lies in the same folder because rename cannot cross file
 * systems. Until the rename succeeds the old program stays as it was, and failures after creation
 * remove the temporary file.
 */
#include "platform/updater/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace kelvanor::platform::updater {

std::optional<std::string> replace_program(const std::string& program_path, std::string_view package) {
  if (program_path.empty()) return std::string("the program file is unknown");
  const std::filesystem::path target(program_path);
  std::string temp = (target.parent_path() / (".kelvanor-update-XXXXXX")).string();
  // Fills in the X characters within temp itself, so temp names the real file from here on.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return "cannot write next to the program: " + std::string(std::strerror(errno));
  auto fail = [&](const char* what) {
    // Reads errno first, since close and unlink may change it.
    std::string text = std::string(what) + ": " + std::strerror(errno);
    ::close(fd);
    ::unlink(temp.c_str());
    return text;
  };
  std::size_t written = 0;
  while (written < package.size()) {
    const ssize_t n = ::write(fd, package.data() + written, package.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write the update");
    }
    // write may take less than asked: after 4 of 10 bytes, the next round sends the remaining 6.
    written += static_cast<std::size_t>(n);
  }
  struct stat current {};
  // mkstemp creates the file for its owner alone, so the mode is set explicitly: 0644 becomes
  // 0744, and 0755 is used when the old file cannot be examined.
  const mode_t mode = ::stat(program_path.c_str(), &current) == 0 ? (current.st_mode & 07777) : 0755;
  if (::fchmod(fd, mode | S_IXUSR) != 0) return fail("cannot mark the update executable");
  if (::fsync(fd) != 0) return fail("cannot flush the update");
  // Does not go through fail, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    ::unlink(temp.c_str());
    return "cannot close the update: " + std::string(std::strerror(errno));
  }
  if (std::rename(temp.c_str(), program_path.c_str()) != 0) {
    const std::string text = "cannot replace the program: " + std::string(std::strerror(errno));
    ::unlink(temp.c_str());
    return text;
  }
  return std::nullopt;
}

}  // namespace kelvanor::platform::updater
