/*
 * Turns rendered page buffers and PNG blocks into premultiplied RGBA8888 images and scales them
 * bilinearly, either whole or only a sub-rectangle of the scaled result. toQImage hands a page's
 * pixel buffer to the image without copying it. decodePages and scaleImageBilinearPart both pass
 * their input through toRGBA first, so the sampling loop always reads four bytes per pixel in one
 * known layout.
 */
#include "app/actions/page_images.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kestrin {

namespace {

constexpr QImage::Format kRGBA = QImage::Format_RGBA8888_Premultiplied;

}  // namespace

// A page with a non-positive size, or with fewer than width·height·4 bytes, gives a null image; a
// 2×3 page needs at least 24 bytes. The bytes are taken as already premultiplied, with a row
// stride of width·4.
QImage toQImage(RGBAImage&& page) {
  if (page.width <= 0 || page.height <= 0 ||
      page.pixels.size() < size_t(page.width) * size_t(page.height) * 4)
    return QImage();
  // The vector moves to the heap and the image's cleanup function deletes it, so the pixels live
  // exactly as long as the last image sharing them.
  auto* pixels = new std::vector<uint8_t>(std::move(page.pixels));
  return QImage(
      pixels->data(), page.width, page.height, page.width * 4, kRGBA,
      [](void* owned) { delete static_cast<std::vector<uint8_t>*>(owned); }, pixels);
}

// Blocks that do not decode as PNG are skipped, so the result can be shorter than the input and
// later pages move down an index.
std::vector<QImage> decodePages(const std::vector<std::string>& blocks) {
  std::vector<QImage> out;
  out.reserve(blocks.size());
  for (const auto& b : blocks) {
    QImage img = QImage::fromData(reinterpret_cast<const uchar*>(b.data()),
                                  static_cast<int>(b.size()), "PNG");
    if (img.isNull()) continue;
    out.push_back(toRGBA(img));
  }
  return out;
}

QImage toRGBA(const QImage& img) {
  // An image already in the target format, or a null one, is returned as it is, without
  // conversion.
  if (img.format() == kRGBA || img.isNull()) return img;
  // Go through straight 16-bit RGBA so that every source depth is premultiplied the same way:
  // each channel c of alpha a becomes c·a/0xFFFF in 16 bits, then its upper byte.
  const QImage wide = img.convertToFormat(QImage::Format_RGBA64);
  QImage out(wide.width(), wide.height(), kRGBA);
  for (int y = 0; y < wide.height(); ++y) {
    const auto* src = reinterpret_cast<const uint16_t*>(wide.constScanLine(y));
    uchar* dst = out.scanLine(y);
    for (int x = 0; x < wide.width(); ++x) {
      // The product of two 16-bit values is at most 0xFFFF·0xFFFF, which fits in 32 bits. For
      // example, channel 0xFFFF with alpha 0x8000 gives 0x8000, whose upper byte is 0x80.
      const uint32_t a = src[4 * x + 3];
      for (int c = 0; c < 3; ++c) dst[4 * x + c] = uchar((uint32_t(src[4 * x + c]) * a / 0xFFFF) >> 8);
      dst[4 * x + 3] = uchar(a >> 8);
    }
  }
  return out;
}

QImage scaleImageBilinear(const QImage& src, int w, int h) {
  return scaleImageBilinearPart(src, w, h, QRect(0, 0, std::max(w, 0), std::max(h, 0)));
}

// The part is clipped to the w×h target and the result has the clipped part's size. An empty
// source, or a part outside the target, gives a transparent image of that size.
QImage scaleImageBilinearPart(const QImage& src, int w, int h, const QRect& part) {
  w = std::max(w, 0);
  h = std::max(h, 0);
  const QRect r = part.intersected(QRect(0, 0, w, h));
  QImage dst(r.width(), r.height(), kRGBA);
  dst.fill(Qt::transparent);
  const int sw = src.width(), sh = src.height();
  if (sw <= 0 || sh <= 0 || r.isEmpty()) return dst;

  const QImage s = toRGBA(src);
  // Because w or h of zero leaves r empty and returns above, these divisions never divide by zero.
  const double scaleX = double(sw) / double(w);
  const double scaleY = double(sh) / double(h);
  // The source columns and weights are the same on every row: work them out once.
  struct Column {
    int x0, x1;
    float fx;
  };
  std::vector<Column> cols(static_cast<size_t>(r.width()));
  for (int i = 0; i < r.width(); ++i) {
    // Pixel centres are mapped onto the source. For a source 4 wide and a target 2 wide, scaleX is
    // 2 and i=0 gives sx=0.5, so columns 0 and 1 are blended half and half. A negative sx, at the
    // edge of an enlargement, uses column 0 at full weight.
    const double sx = (r.left() + i + 0.5) * scaleX - 0.5;
    int x0 = 0;
    float fx = 0;
    if (sx >= 0) {
      x0 = int(sx);
      fx = float(sx - double(x0));
    }
    // Byte offsets are stored, not column numbers; x1 is held at the last column so that the right
    // edge never reads past the row.
    cols[static_cast<size_t>(i)] = {4 * x0, 4 * std::min(x0 + 1, sw - 1), fx};
  }
  for (int row = 0; row < r.height(); ++row) {
    const double sy = (r.top() + row + 0.5) * scaleY - 0.5;
    int y0 = 0;
    float fy = 0;
    if (sy >= 0) {
      y0 = int(sy);
      fy = float(sy - double(y0));
    }
    const int y1 = std::min(y0 + 1, sh - 1);
    const uchar* row0 = s.constScanLine(y0);
    const uchar* row1 = s.constScanLine(y1);
    uchar* out = dst.scanLine(row);
    for (const Column& c : cols) {
      for (int ch = 0; ch < 4; ++ch) {
        const float top = float(row0[c.x0 + ch]) * (1 - c.fx) + float(row0[c.x1 + ch]) * c.fx;
        const float bottom = float(row1[c.x0 + ch]) * (1 - c.fx) + float(row1[c.x1 + ch]) * c.fx;
        const float v = top * (1 - fy) + bottom * fy;
        uchar b;
        // The blend is clamped to 0–255 and rounded to the nearest value.
        if (v < 0) b = 0;
        else if (v > 255) b = 255;
        else b = uchar(v + 0.5f);
        out[ch] = b;
      }
      out += 4;
    }
  }
  return dst;
}

}  // namespace kestrin
