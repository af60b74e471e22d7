// The worker protocol over a pipe pair. A request is a 4-byte big-endian
// length and that many bytes of layout JSON; the answer is one status byte,
// a 4-byte big-endian length and the body: the PDF (status 0), or a message
// (1: the layout document is bad, 2: rendering failed).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "layout.h"

namespace kelvanor::render {

enum class Status : std::uint8_t { Ok = 0, BadInput = 1, Failed = 2 };

inline constexpr std::size_t kMaxRequestBytes = std::size_t{64} * 1024 * 1024;

/** The next request; nullopt at a clean end of input. A frame over the limit is read past and reported. */
struct Request {
  std::string body;
  bool too_large = false;
};
std::optional<Request> read_request(int fd, std::size_t limit = kMaxRequestBytes);

void write_response(int fd, Status status, const std::string &body);

/** Answers requests until the input ends; returns the process exit code. */
int serve(int in, int out, Engine &engine);

}  // namespace kelvanor::render
