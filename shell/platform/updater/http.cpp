#include "platform/updater/http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace kelvanor::platform::updater {

namespace {

struct Transfer {
  CURL* curl;
  HttpResponse* response;
  const HttpOptions* options;
  bool length_known = false;
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (!transfer->length_known) {
    curl_off_t total = -1;
    if (curl_easy_getinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total) == CURLE_OK && total >= 0) {
      transfer->response->content_length = static_cast<std::size_t>(total);
    }
    transfer->length_known = true;
  }
  transfer->response->body.append(data, length);
  if (transfer->options->on_progress) transfer->options->on_progress(length, transfer->response->content_length);
  return length;
}

}  // namespace

std::optional<std::string> https_get(const std::string& url, const HttpOptions& options, HttpResponse& response) {
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return "the download could not be started";
  Transfer transfer{curl.get(), &response, &options};
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  // Updates travel over HTTPS only, redirects included.
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "kelvanor-updater");
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
  if (!options.extra_ca_file.empty()) curl_easy_setopt(curl.get(), CURLOPT_CAINFO, options.extra_ca_file.c_str());
  const CURLcode code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) return std::string(error[0] != '\0' ? error : curl_easy_strerror(code));
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &response.status);
  return std::nullopt;
}

}  // namespace kelvanor::platform::updater
