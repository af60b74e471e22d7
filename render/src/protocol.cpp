/*
 * Serves render jobs over a pair of file descriptors, one at a time. A request is a four-byte
 * big-endian length and a JSON body; an answer is a status byte, a length in the same form and the
 * body. The loop passes one engine to every job, so later jobs can reuse its cached text layouts.
 * Bad input costs only an error answer, while a broken stream ends the loop.
 */
#include "protocol.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kelvanor::render {

namespace {

/** Reads exactly `size` bytes; false when the input ends first. */
bool read_exact(int fd, char *data, std::size_t size, bool &any) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = ::read(fd, data + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::system_error(errno, std::generic_category(), "read");
    if (got == 0) return false;
    // Stays set across calls, so the caller can tell an end between frames from one inside a
    // frame.
    any = true;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

void write_exact(int fd, const char *data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t put = ::write(fd, data + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) throw std::system_error(errno, std::generic_category(), "write");
    // A pipe may take only part of the data; the next write resumes there.
    done += static_cast<std::size_t>(put);
  }
}

}  // namespace

std::optional<Request> read_request(int fd, std::size_t limit) {
  unsigned char header[4];
  bool any = false;
  if (!read_exact(fd, reinterpret_cast<char *>(header), 4, any)) {
    if (!any) return std::nullopt;
    throw std::runtime_error("the input ended inside a frame header");
  }
  // Bytes 0, 1, 0, 2 give 65536 + 2 = 65538.
  std::size_t length =
      (std::size_t{header[0]} << 24) | (std::size_t{header[1]} << 16) | (std::size_t{header[2]} << 8) | header[3];
  Request request;
  if (length > limit) {
    request.too_large = true;
    // Drains the body so the next read starts at a header: 150000 bytes go as 65536, 65536 and
    // 18928.
    char sink[65536];
    while (length > 0) {
      std::size_t chunk = std::min(length, sizeof sink);
      if (!read_exact(fd, sink, chunk, any)) throw std::runtime_error("the input ended inside a frame");
      length -= chunk;
    }
    return request;
  }
  request.body.resize(length);
  if (!read_exact(fd, request.body.data(), length, any)) throw std::runtime_error("the input ended inside a frame");
  return request;
}

void write_response(int fd, Status status, const std::string &body) {
  auto length = static_cast<std::uint32_t>(body.size());
  const char header[5] = {static_cast<char>(status), static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                          static_cast<char>(length >> 8), static_cast<char>(length)};
  write_exact(fd, header, sizeof header);
  write_exact(fd, body.data(), body.size());
}

int serve(int in, int out, Engine &engine) {
  while (true) {
    std::optional<Request> request;
    try {
      request = read_request(in);
    } catch (const std::exception &) {
      return 1;  // a broken stream cannot be resynchronised
    }
    if (!request) return 0;
    if (request->too_large) {
      write_response(out, Status::BadInput, "The layout document is too large.");
      continue;
    }
    try {
      // Rendering finishes before the first byte is written, so a failed render can still send a
      // whole error frame.
      write_response(out, Status::Ok, render_pdf(request->body, engine));
    } catch (const RenderError &error) {
      write_response(out, Status::BadInput, error.what());
    } catch (const std::system_error &) {
      // Must precede the std::exception handler, which would also match and write to the broken
      // pipe.
      return 1;  // the pipe to the server is gone
    } catch (const std::exception &error) {
      write_response(out, Status::Failed, error.what());
    }
  }
}

}  // namespace kelvanor::render
