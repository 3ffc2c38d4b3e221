// pngio.h — RGBA images in memory and their PNG encoding.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"

namespace kestrin {

// RGBAImage holds 8-bit red, green, blue and alpha (not premultiplied) per pixel, rows from
// the top, width × 4 bytes a row.
struct RGBAImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

// encodePNG writes img as an 8-bit RGBA PNG with the encoder's default compression.
Error encodePNG(const RGBAImage& img, std::string& out);

// decodePNG reads any PNG into an RGBA image. It fails on data that is no valid PNG.
Error decodePNG(std::string_view bytes, RGBAImage& out);

}  // namespace kestrin
