// kelvanor-render: a layout document (JSON) in, a PDF out.
//   kelvanor-render < layout.json > out.pdf   one document
//   kelvanor-render --serve                   framed requests on stdin, answers on stdout
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <iterator>

#include "protocol.h"

int main(int argc, char **argv) {
  std::signal(SIGPIPE, SIG_IGN);
  kelvanor::render::Engine engine;
  if (argc == 2 && std::strcmp(argv[1], "--serve") == 0) {
    try {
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
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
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
