// Text recognition and image loading shared by the backends: Tesseract and
// Leptonica, loaded from the plugin on first use with OpenMP limited to one
// thread (see docs/capture.md).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/tesseract_engine.h"

namespace db {

// Recognises lines with the process's engine, which is made on first use and
// kept; throws std::runtime_error when recognition is not available or fails.
std::vector<TextObservation> tesseractRecognize(const Image& image);

// Loads an image file of any format Leptonica reads; nullopt when it cannot.
std::optional<Image> loadImageFile(const std::string& path);

// Separate new engines (for tests and measurements); throws when they cannot
// start.
std::unique_ptr<TesseractEngine> newTesseractEngine(int pageSegMode = kScreenPageSegMode, int engines = kSharedEngines);

// Whether the OpenMP runtime was already loaded before the plugin, so that
// the one-thread limit could not take effect.
bool openMpLoadedEarly();

}  // namespace db
