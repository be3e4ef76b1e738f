#include "capture/capture_cmd.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "capture/capture_sck.h"
#include "capture/recognize.h"
#include "capture/render.h"
#include "capture/safe_file.h"
#include "capture/thumb.h"
#include "core/args.h"
#include "core/failure.h"

namespace db {

namespace {

// Default largest width of the written image, in pixels.
constexpr int64_t kDefaultMaxWidth = 1280;

// "region": a rectangle only when all four values are numbers.
std::optional<Rect> regionArg(const json& req) {
  const json* r = argObject(req, "region");
  if (!r) return std::nullopt;
  auto x = num(field(*r, "x")), y = num(field(*r, "y")), w = num(field(*r, "w")), h = num(field(*r, "h"));
  if (!x || !y || !w || !h) return std::nullopt;
  return Rect{*x, *y, *w, *h};
}

// "marks": used only when it is an array of objects, all of them.
json marksArg(const json& req) {
  const json* m = field(req, "marks");
  if (!m || !m->is_array()) return json::array();
  for (const auto& e : *m)
    if (!e.is_object()) return json::array();
  return *m;
}

// Writes the bytes over the regular file at path in plain writes and cuts
// it to their length; throws the file system's error, with the path, when it
// cannot (see safe_file.h).
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  auto fail = [&path](int err) { return Failure(path + ": " + std::strerror(err)); };
  FileHandle f = openOutputFile(path);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(f.fd(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw fail(errno);
    done += static_cast<size_t>(n);
  }
  if (ftruncate(f.fd(), static_cast<off_t>(bytes.size())) != 0) throw fail(errno);
  if (int err = f.close()) throw fail(err);
}

json rectJson(const Rect& r) { return json{{"x", r.x}, {"y", r.y}, {"w", r.w}, {"h", r.h}}; }

}  // namespace

json capture(Bridge& b, const json& req) {
  if (!b.platform.windows.preflightScreenCaptureAccess()) throw Failure("NO_SCREEN");
  if (!b.platform.capture.available()) throw Failure("Seeing the screen needs a screen capture service.");
  auto out = argString(req, "out");
  if (!out) throw Failure("out missing");
  std::optional<Rect> region = regionArg(req);
  std::optional<uint32_t> windowId = argWindowId(req, "windowId");
  Captured captured = captureSCK(b, windowId, region);
  int64_t maxWidth = argInt64(req, "maxWidth").value_or(kDefaultMaxWidth);
  int width = 0, height = 0;
  if (!captured.image) throw Failure("Couldn't draw the capture.");
  Thumb t;
  {
    // The JPEG and the thumbnail share the halvings of the capture.
    Halvings halvings(captured.image);
    Rendered rendered = render(captured, maxWidth, marksArg(req), halvings);
    writeFile(*out, rendered.jpeg);
    t = thumb(captured.image, halvings);
    width = rendered.width;
    height = rendered.height;
  }
  json reply = {{"ok", true},
                {"width", width},
                {"height", height},
                {"thumb", t.base64},
                {"thumbW", t.width},
                {"thumbH", t.height},
                {"rect", rectJson(captured.rect)}};
  if (argBool(req, "ocr") == std::optional<bool>(true)) reply["lines"] = recognize(b, captured);
  return reply;
}

}  // namespace db
