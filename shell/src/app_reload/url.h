#pragma once
// A parsed URL and reference resolution following the WHATWG URL standard, for
// the kinds of address the shell meets: hierarchical URLs with an authority
// (the application origin, http and https) and path references joined to them.

#include <optional>
#include <string>
#include <string_view>

namespace kelvanor::app_reload {

struct Url {
  std::string scheme;  // lower case, without ":"
  bool has_authority = false;
  std::string username;
  std::string password;
  std::optional<std::string> host;
  std::optional<std::string> port;  // as written, without a default port of a special scheme
  std::string path;                 // serialised ("/a/b"), or the opaque path
  bool opaque_path = false;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  std::string serialize() const;
};

// Parses an absolute URL; nullopt when it is not one.
std::optional<Url> parse_url(std::string_view input);

// Resolves a reference against a base, as the standard's parser does with a base URL.
// nullopt when the standard's parser fails.
std::optional<Url> resolve_reference(const Url& base, std::string_view reference);

}  // namespace kelvanor::app_reload
