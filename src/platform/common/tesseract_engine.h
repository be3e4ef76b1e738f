// The interface between the backends and the Tesseract plugin
// (libdeskbridge_tesseract.so). The plugin holds everything that links
// Tesseract and Leptonica, so that their OpenMP runtime is loaded only when
// text is first recognised, after its thread limit is set.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/image.h"
#include "platform/text_recognition.h"

namespace db {

// Page segmentation mode for screen text: sparse text, which finds the many
// short labels of a window as separate lines (see docs/capture.md).
constexpr int kScreenPageSegMode = 11;

// Largest image file read for recognition, in pixels (40 megapixels: more
// than an 8K screen); larger ones are refused from their header.
constexpr int64_t kMaxImagePixels = 40'000'000;

// Longest one recognition may take; it is then stopped and refused.
constexpr int kMaxRecognitionMs = 30'000;

// Tesseract engines (English, LSTM) that recognise one page together: the
// page is cut into blocks between lines of text (text_blocks.h), which the
// engines take in turn, each on a thread of its own, and their lines are
// merged in reading order. Any number of engines gives the same lines.
class TesseractEngine {
 public:
  virtual ~TesseractEngine() = default;
  // Recognises lines of text; throws std::runtime_error when the engine fails.
  virtual std::vector<TextObservation> recognize(const Image& image) = 0;
};

// Engines that share a page: one per core of the machines the bridge runs on.
constexpr int kSharedEngines = 2;

// What the plugin exports, by one C symbol.
struct TesseractPlugin {
  // New engines (at least one) with a page segmentation mode; throws when
  // they cannot start.
  std::unique_ptr<TesseractEngine> (*newEngine)(int pageSegMode, int engines);
  // Loads an image file with Leptonica into ARGB32; nullopt when it cannot.
  std::optional<Image> (*loadImage)(const std::string& path);
};

}  // namespace db

// The plugin's entry point: its function table.
// The symbol's name carries the table's version: a plugin built for another
// table is refused instead of being called with the wrong arguments.
extern "C" const db::TesseractPlugin* deskbridgeTesseractPlugin2();
