#pragma once
// HTTPS downloads for the updater.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace kelvanor::platform::updater {

struct HttpResponse {
  long status = 0;
  std::string body;
  std::optional<std::size_t> content_length;
};

struct HttpOptions {
  std::string extra_ca_file;  // trusted in addition to nothing else when set (test builds only)
  // Called as data arrives: the length of each chunk, and the total when the server sent one.
  std::function<void(std::size_t chunk, std::optional<std::size_t> total)> on_progress;
};

// GET over HTTPS only; an error text when the transfer fails.
std::optional<std::string> https_get(const std::string& url, const HttpOptions& options, HttpResponse& response);

}  // namespace kelvanor::platform::updater
