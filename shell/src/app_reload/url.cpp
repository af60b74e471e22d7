/*
 * Parses absolute URLs and joins slash-led references to a base, storing each component already
 * normalised and percent-encoded. parse_url reads the scheme and picks one of three forms: with an
 * authority, with a rooted path, or opaque. resolve_reference starts from a copy of the base and
 * lets the same helpers overwrite what the reference replaces. The helpers therefore have to clear
 * old values as well as set new ones. Url::serialize joins the stored parts without encoding them
 * again.
 */
#include "src/app_reload/url.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace kelvanor::app_reload {

namespace {

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// A scheme with no entry here, "file" included, keeps whatever port is written.
std::optional<std::string_view> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return std::nullopt;
}

bool is_c0_or_space(unsigned char c) { return c <= 0x20; }

// Leading and trailing C0 controls and spaces go, and so do tabs and newlines anywhere.
std::string preprocess(std::string_view input) {
  while (!input.empty() && is_c0_or_space(static_cast<unsigned char>(input.front()))) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(static_cast<unsigned char>(input.back()))) input.remove_suffix(1);
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

enum class EncodeSet { Path, Query, SpecialQuery, Fragment, Userinfo, C0 };

// Control bytes and bytes above 0x7E are encoded in every set, and a percent sign in none, so
// escapes already in the text are not encoded twice.
bool needs_encoding(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0: return false;
    case EncodeSet::Fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case EncodeSet::Path:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
      return needs_encoding(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  return false;
}

std::string percent_encode(std::string_view text, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (needs_encoding(c, set)) {
      out += '%';
      // The high four bits give the first digit and the low four the second: a space, 0x20,
      // becomes "%20", and the two UTF-8 bytes of "é" become "%C3%A9".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Escaped dots count as dots, so "/a/%2E%2E/b" becomes "/b" just as "/a/../b" does.
bool is_double_dot(std::string_view s) {
  const std::string lower = ascii_lower(s);
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

bool is_single_dot(std::string_view s) {
  const std::string lower = ascii_lower(s);
  return lower == "." || lower == "%2e";
}

bool is_slash(char c, bool special) { return c == '/' || (special && c == '\\'); }

// Splits the part after the authority (or a path reference) into path, query and fragment.
void parse_path_query_fragment(std::string_view rest, bool special, Url& url) {
  // The fragment is cut off before the query is looked for, so a question mark after the hash
  // stays in the fragment.
  const auto hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = percent_encode(rest.substr(hash + 1), EncodeSet::Fragment);
    rest = rest.substr(0, hash);
  } else {
    // The URL may be a copy of the base, whose fragment must not carry over; the query below is
    // reset for the same reason.
    url.fragment.reset();
  }
  const auto question = rest.find('?');
  if (question != std::string_view::npos) {
    url.query = percent_encode(rest.substr(question + 1), special ? EncodeSet::SpecialQuery : EncodeSet::Query);
    rest = rest.substr(0, question);
  } else {
    url.query.reset();
  }

  url.path.clear();
  if (rest.empty()) {
    // "kelvanor://localhost" keeps its empty path; special schemes always have "/".
    if (special) url.path = "/";
    return;
  }
  rest.remove_prefix(1);  // callers hand over a path that starts with a slash
  std::vector<std::string> segments;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < rest.size() && !is_slash(rest[end], special)) ++end;
    const std::string_view segment = rest.substr(start, end - start);
    const bool last = end >= rest.size();
    // A double dot removes the segment before it and does nothing at the root. In last place it
    // leaves an empty segment, which keeps the closing slash: "/a/b/.." becomes "/a/", while
    // "/a/b/../c" becomes "/a/c".
    if (is_double_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(percent_encode(segment, EncodeSet::Path));
    }
    if (last) break;
    start = end + 1;
  }
  // Each segment brings its own slash, so a single empty segment gives "/".
  for (const auto& segment : segments) url.path.append(1, '/').append(segment);
}

// Parses "userinfo@host:port" into the URL; false when the standard's parser fails.
bool parse_authority(std::string_view authority, bool special, Url& url) {
  url.username.clear();
  url.password.clear();
  // The last at sign separates the host, and earlier ones are encoded into the userinfo:
  // "a@b@host" has the user name "a%40b".
  const auto at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    const auto colon = userinfo.find(':');
    url.username = percent_encode(userinfo.substr(0, colon), EncodeSet::Userinfo);
    if (colon != std::string_view::npos) url.password = percent_encode(userinfo.substr(colon + 1), EncodeSet::Userinfo);
    authority = authority.substr(at + 1);
  }
  std::string_view host = authority;
  std::optional<std::string_view> port;
  const auto bracket = authority.rfind(']');
  const auto colon = authority.rfind(':');
  // A colon inside brackets belongs to an IPv6 address. "[::1]:8080" has its last colon after the
  // bracket and splits there, while "[::1]" has it before the bracket and so has no port.
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  // Outside the special schemes an empty host is accepted, as long as no userinfo stands before
  // it.
  if (special && host.empty()) return false;
  if (at != std::string_view::npos && host.empty()) return false;
  for (char c : host) {
    // Forbidden host code points, whatever the scheme.
    if (c == '\0' || c == ' ' || c == '#' || c == '/' || c == '<' || c == '>' || c == '?' || c == '@' || c == '\\' ||
        c == '^' || c == '|') {
      return false;
    }
  }
  url.host = special ? ascii_lower(host) : percent_encode(host, EncodeSet::C0);
  url.port.reset();
  // A colon with nothing after it, as in "host:", counts as no port.
  if (port && !port->empty()) {
    if (!std::all_of(port->begin(), port->end(), [](unsigned char c) { return std::isdigit(c); })) return false;
    std::string_view digits = *port;
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    // The length test runs first so that stoul gets at most five digits and cannot overflow.
    if (digits.size() > 5 || std::stoul(std::string(digits)) > 65535) return false;
    if (default_port(url.scheme) != digits) url.port = std::string(digits);
  }
  return true;
}

// The authority has to be cut out before it is parsed, or an at sign in the path would be taken
// for the end of the userinfo.
std::size_t authority_end(std::string_view text, bool special) {
  std::size_t end = 0;
  while (end < text.size() && text[end] != '/' && text[end] != '?' && text[end] != '#' &&
         !(special && text[end] == '\\')) {
    ++end;
  }
  return end;
}

// "//host..." after the scheme (or at the start of a reference).
bool starts_with_authority(std::string_view rest, bool special) {
  return rest.size() >= 2 && is_slash(rest[0], special) && is_slash(rest[1], special);
}

// Fills the authority, path, query and fragment from what follows the "//".
std::optional<Url> with_authority(Url url, std::string_view rest, bool special) {
  const auto end = authority_end(rest, special);
  url.has_authority = true;
  if (!parse_authority(rest.substr(0, end), special, url)) return std::nullopt;
  parse_path_query_fragment(rest.substr(end), special, url);
  return url;
}

}  // namespace

// The host decides whether "//" is written, even when it is an empty string; has_authority is not
// consulted.
std::string Url::serialize() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    // Without a host, a path that begins with two slashes would be read back as an authority. The
    // "/." prevents that: the path "//x" is written as "kelvanor:/.//x", which parses to "//x"
    // again.
    if (port) out += ":" + *port;
  } else if (!opaque_path && path.size() > 1 && path[0] == '/' && path[1] == '/') {
    out += "/.";
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::optional<Url> parse_url(std::string_view raw) {
  const std::string input = preprocess(raw);
  // A scheme starts with a letter, so a reference such as "/path" leaves here, which is how
  // resolve_reference tells it from an absolute URL.
  if (input.empty() || !std::isalpha(static_cast<unsigned char>(input[0]))) return std::nullopt;
  const auto colon = input.find(':');
  if (colon == std::string::npos) return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(input[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  Url url;
  url.scheme = ascii_lower(std::string_view(input).substr(0, colon));
  const bool special = is_special(url.scheme);
  std::string_view rest = std::string_view(input).substr(colon + 1);
  if (starts_with_authority(rest, special)) return with_authority(std::move(url), rest.substr(2), special);
  if (special) return std::nullopt;  // a special URL always carries an authority here
  if (!rest.empty() && rest.front() == '/') {
    parse_path_query_fragment(rest, special, url);
    return url;
  }
  // An opaque path ("about:blank", "data:…"): nothing can be resolved against it but a fragment.
  url.opaque_path = true;
  const auto end = rest.find_first_of("?#");
  url.path = percent_encode(rest.substr(0, end), EncodeSet::C0);
  if (end != std::string_view::npos) {
    std::string_view tail = rest.substr(end);
    const auto hash = tail.find('#');
    if (tail.front() == '?') {
      // The hash is counted from the question mark, so the query is one shorter: in "?a#b" the
      // hash is at 2 and one character is taken. If the hash comes first there is no query.
      url.query = percent_encode(tail.substr(1, hash == std::string_view::npos ? hash : hash - 1), EncodeSet::Query);
    }
    if (hash != std::string_view::npos) url.fragment = percent_encode(tail.substr(hash + 1), EncodeSet::Fragment);
  }
  return url;
}

std::optional<Url> resolve_reference(const Url& base, std::string_view raw) {
  const std::string input = preprocess(raw);
  // A reference with its own scheme is absolute.
  if (auto absolute = parse_url(input)) return absolute;
  const bool special = is_special(base.scheme);
  if (base.opaque_path) {
    if (input.empty() || input.front() != '#') return std::nullopt;
    Url url = base;
    url.fragment = percent_encode(std::string_view(input).substr(1), EncodeSet::Fragment);
    return url;
  }
  Url url = base;
  std::string_view rest = input;
  if (starts_with_authority(rest, special)) return with_authority(std::move(url), rest.substr(2), special);
  if (!rest.empty() && is_slash(rest.front(), special)) {
    parse_path_query_fragment(rest, special, url);
    return url;
  }
  // Relative paths, queries and fragments are not needed by the shell's callers.
  return std::nullopt;
}

}  // namespace kelvanor::app_reload
