#pragma once
// The shell's own command: restart the page of the window "main" on an address of the application.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "src/app_reload/url.h"

namespace kelvanor::app_reload {

inline constexpr std::string_view kNotMainWindow = "Only the main app window can restart.";
inline constexpr std::string_view kInvalidPath = "Invalid app restart path.";
inline constexpr std::string_view kNotAppPage = "Kelvanor can only restart on an app page.";

// What reload_app needs of the calling web view's window. Each call is carried
// out on the main thread; an error is the platform's own text.
class RestartTarget {
 public:
  virtual ~RestartTarget() = default;
  virtual std::string label() const = 0;
  virtual std::variant<std::string, std::string> current_url() = 0;  // index 0: the address, 1: an error
  virtual std::optional<std::string> reload() = 0;                   // an error, or nullopt
  virtual std::optional<std::string> navigate(const std::string& url) = 0;
};

// The target address for a restart path, or one of the two refusal texts.
std::variant<Url, std::string> resolve_restart_url(const Url& current, std::string_view path);

// nullopt on success (the caller answers null), otherwise the error text.
std::optional<std::string> reload_app(RestartTarget& window, std::string_view path);

}  // namespace kelvanor::app_reload
