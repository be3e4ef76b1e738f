/*
 * Turns each display's captured pixels into PNG bytes, which a cairo write callback gathers in a
 * string, and those into Base64 text; an empty string stands for a failed encoding, and the
 * display loop skips it.
 */
#include "record/screen_image.h"

#include <cairo.h>
#include <glib.h>

#include "capture/capture_sck.h"
#include "record/element_walk.h"

namespace db {

namespace {

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::string pngBase64(const Image& image) {
  if (!image) return "";
  // Cairo borrows the pixel buffer and does not copy it, so image must outlive this surface.
  cairo_surface_t* s = cairo_image_surface_create_for_data(image.pixels->data(), CAIRO_FORMAT_ARGB32, image.width,
                                                           image.height, image.stride);
  std::string png;
  cairo_status_t status = cairo_surface_write_to_png_stream(s, appendBytes, &png);
  cairo_surface_destroy(s);
  if (status != CAIRO_STATUS_SUCCESS) return "";
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(png.data()), png.size());
  // The encoder allocates its result, so it is copied here and then released with g_free.
  std::string out(text);
  g_free(text);
  return out;
}

json screenImages(Bridge& b) {
  json out = json::array();
  for (const Screen& s : b.platform.workspace.screens()) {
    try {
      Captured c = captureSCK(b, std::nullopt, s.frame);
      std::string png = pngBase64(c.image);
      if (png.empty()) continue;
      out.push_back({{"frame", sceneRect(c.rect)}, {"png", png}});
    } catch (const std::exception&) {
      // Left out: the replay draws what the scene describes there.
    }
  }
  return out;
}

}  // namespace db
