// Image decoding through gdk-pixbuf (PNG, JPEG, WebP with its loader).
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdint>

#include "layout.h"

namespace kelvanor::render {

namespace {

// Logos and signatures never need more; bigger pictures are scaled down while decoding.
constexpr int kMaxSide = 2400;
// Decoding happens at full size before the scaling, so a small file that declares a huge
// picture would cost gigabytes: such an image is refused from its header, before any pixel.
constexpr std::int64_t kMaxDecodePixels = 16'000'000;
// Fed in parts, so that nothing after a refused header reaches the loader.
constexpr std::size_t kChunk = std::size_t{64} * 1024;

void limit_size(GdkPixbufLoader *loader, int width, int height, gpointer oversized) {
  if (static_cast<std::int64_t>(width) * height > kMaxDecodePixels) {
    *static_cast<bool *>(oversized) = true;
    // A zero size makes the loaders stop without allocating the picture.
    gdk_pixbuf_loader_set_size(loader, 0, 0);
    return;
  }
  int side = std::max(width, height);
  if (side > kMaxSide) {
    double scale = static_cast<double>(kMaxSide) / side;
    gdk_pixbuf_loader_set_size(loader, std::max(1, static_cast<int>(width * scale)),
                               std::max(1, static_cast<int>(height * scale)));
  }
}

}  // namespace

Image::~Image() {
  if (surface) cairo_surface_destroy(surface);
}

std::shared_ptr<Image> decode_image(const std::string &id, const std::string &bytes) {
  GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
  bool oversized = false;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(limit_size), &oversized);
  GError *error = nullptr;
  bool ok = true;
  for (std::size_t at = 0; ok && !oversized && at < bytes.size(); at += kChunk) {
    ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar *>(bytes.data()) + at,
                                 std::min(kChunk, bytes.size() - at), &error);
  }
  // The loader may hold the first bytes back until close, so the header can arrive there too.
  if (ok && !oversized) {
    ok = gdk_pixbuf_loader_close(loader, &error);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  if (error) g_error_free(error);
  if (oversized) {
    g_object_unref(loader);
    throw RenderError("The image \"" + id + "\" is too large to print.");
  }
  if (!ok) {
    g_object_unref(loader);
    throw RenderError("The image \"" + id + "\" could not be read.");
  }
  GdkPixbuf *pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
      gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB) {
    g_object_unref(loader);
    throw RenderError("The image \"" + id + "\" could not be read.");
  }
  int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const guchar *pixels = gdk_pixbuf_read_pixels(pixbuf);

  auto image = std::make_shared<Image>();
  image->width = width;
  image->height = height;
  image->surface = cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(image->surface) != CAIRO_STATUS_SUCCESS) {
    g_object_unref(loader);
    throw RenderError("The image \"" + id + "\" is too large.");
  }
  cairo_surface_flush(image->surface);
  unsigned char *out = cairo_image_surface_get_data(image->surface);
  int out_stride = cairo_image_surface_get_stride(image->surface);
  for (int y = 0; y < height; ++y) {
    const guchar *src = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    auto *dst = reinterpret_cast<uint32_t *>(out + static_cast<std::ptrdiff_t>(y) * out_stride);
    for (int x = 0; x < width; ++x, src += channels) {
      uint32_t a = alpha ? src[3] : 255;
      // cairo wants premultiplied alpha.
      uint32_t r = src[0] * a / 255, g = src[1] * a / 255, b = src[2] * a / 255;
      dst[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(image->surface);
  g_object_unref(loader);
  // Drawn once per use but embedded once per document.
  std::string unique = "kelvanor-image:" + id;
  auto *copy = static_cast<unsigned char *>(g_memdup2(unique.data(), unique.size()));
  cairo_surface_set_mime_data(image->surface, CAIRO_MIME_TYPE_UNIQUE_ID, copy, unique.size(), g_free, copy);
  return image;
}

}  // namespace kelvanor::render
