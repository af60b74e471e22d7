// Helpers of the renderer's tests: small images, base64 and running tools.
#pragma once

#include <cairo.h>
#include <glib.h>

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace kelvanor::render::test {

inline cairo_status_t append_png(void *closure, const unsigned char *data, unsigned int length) {
  static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

/** A PNG of one colour. */
inline std::string png(int width, int height) {
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t *cr = cairo_create(surface);
  cairo_set_source_rgba(cr, 0.8, 0.1, 0.1, 0.9);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::string out;
  cairo_surface_write_to_png_stream(surface, append_png, &out);
  cairo_surface_destroy(surface);
  return out;
}

/** PNG chunk CRC (the zlib polynomial), so that a hand-made PNG passes libpng's checks. */
inline std::uint32_t png_crc(const std::string &bytes) {
  std::uint32_t crc = 0xffffffffu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

/** A PNG whose header declares width × height RGBA pixels, with almost no pixel data behind it. */
inline std::string png_declaring(std::uint32_t width, std::uint32_t height) {
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  auto chunk = [&](const std::string &type, const std::string &data) {
    return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(png_crc(type + data));
  };
  std::string ihdr = be32(width) + be32(height) + std::string{8, 6, 0, 0, 0};
  // An empty zlib stream: a valid start of image data, far too short for the picture.
  std::string idat{'\x78', '\x9c', '\x03', '\x00', '\x00', '\x00', '\x00', '\x01'};
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat) + chunk("IEND", "");
}

inline std::string base64(const std::string &bytes) {
  gchar *text = g_base64_encode(reinterpret_cast<const guchar *>(bytes.data()), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

/** Runs a shell command and returns what it printed. */
inline std::string run(const std::string &command) {
  std::string out;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buffer{};
  std::size_t got;
  while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), got);
  pclose(pipe);
  return out;
}

inline std::string write_temp(const std::string &name, const std::string &bytes) {
  std::string path = std::string(g_get_tmp_dir()) + "/kelvanor-render-test-" + std::to_string(getpid()) + "-" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

}  // namespace kelvanor::render::test
