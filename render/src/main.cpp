// kelvanor-render: a layout document (JSON) in, a PDF out.
//   kelvanor-render < layout.json > out.pdf   one document
//   kelvanor-render --serve                   framed requests on stdin, answers on stdout
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <system_error>

#include "protocol.h"

namespace {

/** The whole of stdin, read in large blocks (a layout document is hundreds of KiB). */
std::string read_all(int fd) {
  std::string data;
  std::size_t size = 0;
  while (true) {
    if (data.size() - size < 65536) data.resize(std::max<std::size_t>(data.size() * 2, 262144));
    ssize_t got = ::read(fd, data.data() + size, data.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::system_error(errno, std::generic_category(), "read");
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  data.resize(size);
  return data;
}

}  // namespace

int main(int argc, char **argv) {
  std::signal(SIGPIPE, SIG_IGN);
  kelvanor::render::Engine engine;
  if (argc == 2 && std::strcmp(argv[1], "--serve") == 0) {
    try {
      kelvanor::render::warm_up(engine);
      return kelvanor::render::serve(STDIN_FILENO, STDOUT_FILENO, engine);
    } catch (const std::exception &) {
      return 1;  // the pipe to the server broke while an answer was written
    }
  }
  if (argc != 1) {
    std::cerr << "usage: kelvanor-render [--serve] < layout.json > out.pdf\n";
    return 64;
  }
  try {
    std::string input = read_all(STDIN_FILENO);
    std::string pdf = kelvanor::render::render_pdf(input, engine);
    std::cout.write(pdf.data(), static_cast<std::streamsize>(pdf.size()));
    return std::cout.good() ? 0 : 1;
  } catch (const kelvanor::render::RenderError &error) {
    std::cerr << "kelvanor-render: " << error.what() << '\n';
    return 2;
  } catch (const std::exception &error) {
    std::cerr << "kelvanor-render: " << error.what() << '\n';
    return 1;
  }
}
