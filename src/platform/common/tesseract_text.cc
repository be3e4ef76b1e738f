#include "platform/common/tesseract_text.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>

namespace db {

namespace {

constexpr const char* kPluginName = "libdeskbridge_tesseract.so";

bool ompEarly = false;

// Opens the plugin from the executable's directory (a build tree), else from
// the plugin folder of an installation next to it, else from the library path.
void* openPlugin(std::string& error) {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    auto bin = exe.parent_path();
    for (const auto& dir : {bin, bin / DESKBRIDGE_PLUGIN_FROM_BIN})
      if (void* h = dlopen((dir / kPluginName).c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
  }
  if (void* h = dlopen(kPluginName, RTLD_NOW | RTLD_LOCAL)) return h;
  const char* e = dlerror();
  error = e ? e : "not found";
  return nullptr;
}

// Loads the plugin with OMP_THREAD_LIMIT=1 in the environment while the
// OpenMP runtime starts (it reads the limit once, when it is loaded); the
// environment is restored afterwards.
const TesseractPlugin* loadPlugin() {
  ompEarly = dlopen("libgomp.so.1", RTLD_NOW | RTLD_NOLOAD) != nullptr;
  const char* old = std::getenv("OMP_THREAD_LIMIT");
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("OMP_THREAD_LIMIT", "1", 1);
  std::string error;
  void* handle = openPlugin(error);
  if (saved)
    setenv("OMP_THREAD_LIMIT", saved->c_str(), 1);
  else
    unsetenv("OMP_THREAD_LIMIT");
  if (!handle) throw std::runtime_error("Text recognition isn't available (" + error + ").");
  auto entry = reinterpret_cast<const TesseractPlugin* (*)()>(dlsym(handle, "deskbridgeTesseractPlugin2"));
  if (!entry) throw std::runtime_error("Text recognition isn't available (bad plugin).");
  return entry();
}

std::mutex mu;

// The plugin, loaded once (the handle is kept for the life of the process).
const TesseractPlugin& plugin() {
  static const TesseractPlugin* p = nullptr;
  if (!p) p = loadPlugin();
  return *p;
}

}  // namespace

std::vector<TextObservation> tesseractRecognize(const Image& image) {
  std::lock_guard lock(mu);
  static std::unique_ptr<TesseractEngine> engine;
  if (!engine) engine = plugin().newEngine(kScreenPageSegMode, kSharedEngines);
  return engine->recognize(image);
}

std::optional<Image> loadImageFile(const std::string& path) {
  std::lock_guard lock(mu);
  return plugin().loadImage(path);
}

std::unique_ptr<TesseractEngine> newTesseractEngine(int pageSegMode, int engines) {
  std::lock_guard lock(mu);
  return plugin().newEngine(pageSegMode, engines);
}

bool openMpLoadedEarly() {
  std::lock_guard lock(mu);
  plugin();
  return ompEarly;
}

}  // namespace db

// GCC and clang say differently that AddressSanitizer is on.
#if defined(__SANITIZE_ADDRESS__)
#define DESKBRIDGE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DESKBRIDGE_ASAN 1
#endif
#endif

#if defined(DESKBRIDGE_ASAN)
// Under the leak checker: fontconfig (behind pango) and Tesseract keep caches
// for the life of the process and never free them; those are not leaks of
// ours. Every binary that draws or recognises text links this file.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libtesseract.so\nleak:libpango\n";
}
#endif
