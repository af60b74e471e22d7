/*
 * Downloads one address into memory through a libcurl that is loaded at the first request.
 * curl_api fills a table of function pointers once per process, and https_get makes a new handle
 * for each call and runs the transfer on the calling thread. While it runs, libcurl hands the data
 * to on_data, which adds it to the response and reports progress.
 */
#include "platform/updater/http.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <memory>
#include <mutex>

namespace kelvanor::platform::updater {

namespace {

// The first update check comes after the page is up; loading libcurl with its
// TLS, LDAP, SSH and RTMP libraries only then keeps them out of the program's
// start-up, where the dynamic linker would map and relocate them before main.
constexpr const char* kCurlLibrary = "libcurl.so.4";

// The signatures must match libcurl's own, since dlsym cannot check them.
struct Curl {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  const char* (*easy_strerror)(CURLcode);
};

// Reaches on_data through CURLOPT_WRITEDATA. The pointers are borrowed from https_get and hold for
// the length of that call.
struct Transfer {
  const Curl* api = nullptr;
  CURL* curl = nullptr;
  HttpResponse* response = nullptr;
  const HttpOptions* options = nullptr;
  bool length_known = false;
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  // The length is asked for once, at the first chunk, when the headers are in. libcurl gives -1
  // for an unknown length, and content_length then stays empty.
  if (!transfer->length_known) {
    curl_off_t total = -1;
    if (transfer->api->easy_getinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total) == CURLE_OK &&
        total >= 0) {
      transfer->response->content_length = static_cast<std::size_t>(total);
    }
    transfer->length_known = true;
  }
  transfer->response->body.append(data, length);
  if (transfer->options->on_progress) transfer->options->on_progress(length, transfer->response->content_length);
  // Any other number than the one received would make libcurl abort the transfer.
  return length;
}

template <typename Function>
bool resolve(void* library, const char* name, Function& out) {
  out = reinterpret_cast<Function>(::dlsym(library, name));
  return out != nullptr;
}

// libcurl, loaded and initialised once; null with the reason when it cannot be.
const Curl* curl_api(std::string& error) {
  // A failure is remembered too: later calls return the same text without another attempt. The
  // library is not closed, because the table points into it.
  static Curl api{};
  static std::string failure;
  static std::once_flag once;
  std::call_once(once, [] {
    // RTLD_NOW brings unresolved symbols to light here instead of in the middle of a download;
    // RTLD_LOCAL keeps the library's symbols out of later lookups by others.
    void* library = ::dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* reason = ::dlerror();
      failure = std::string("the download library cannot be loaded: ") + (reason != nullptr ? reason : kCurlLibrary);
      return;
    }
    if (!resolve(library, "curl_global_init", api.global_init) || !resolve(library, "curl_easy_init", api.easy_init) ||
        !resolve(library, "curl_easy_cleanup", api.easy_cleanup) ||
        !resolve(library, "curl_easy_setopt", api.easy_setopt) ||
        !resolve(library, "curl_easy_perform", api.easy_perform) ||
        !resolve(library, "curl_easy_getinfo", api.easy_getinfo) ||
        !resolve(library, "curl_easy_strerror", api.easy_strerror)) {
      failure = std::string("the download library is incomplete: ") + kCurlLibrary;
      return;
    }
    if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) failure = "the download library failed to start";
  });
  if (!failure.empty()) {
    error = failure;
    return nullptr;
  }
  return &api;
}

}  // namespace

// An empty result means that the transfer completed, whatever the HTTP status, so callers must
// look at response.status. The body is appended to, so pass a fresh response.
std::optional<std::string> https_get(const std::string& url, const HttpOptions& options, HttpResponse& response) {
  std::string load_error;
  const Curl* api = curl_api(load_error);
  if (api == nullptr) return load_error;
  std::unique_ptr<CURL, void (*)(CURL*)> curl(api->easy_init(), api->easy_cleanup);
  if (!curl) return "the download could not be started";
  Transfer transfer{api, curl.get(), &response, &options};
  char error[CURL_ERROR_SIZE] = {0};
  api->easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  // Updates travel over HTTPS only, redirects included.
  api->easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "https");
  api->easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // easy_setopt is variadic and reads a long here, hence the L on the numbers.
  api->easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  api->easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
  api->easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 30L);
  // Gives up when less than 1 byte per second arrives for 60 seconds. There is no limit on the
  // total time, so a large package may take long on a slow line.
  api->easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  api->easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 60L);
  api->easy_setopt(curl.get(), CURLOPT_USERAGENT, "kelvanor-updater");
  api->easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, on_data);
  api->easy_setopt(curl.get(), CURLOPT_WRITEDATA, &transfer);
  api->easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
  if (!options.extra_ca_file.empty()) api->easy_setopt(curl.get(), CURLOPT_CAINFO, options.extra_ca_file.c_str());
  const CURLcode code = api->easy_perform(curl.get());
  // Prefers the detailed text in the buffer; it starts out empty, so the general text for the code
  // steps in when libcurl wrote none.
  if (code != CURLE_OK) return std::string(error[0] != '\0' ? error : api->easy_strerror(code));
  api->easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &response.status);
  return std::nullopt;
}

}  // namespace kelvanor::platform::updater
