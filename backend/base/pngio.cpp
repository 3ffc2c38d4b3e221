/*
 * Converts between RGBAImage and PNG bytes with libpng: encoding drives the low-level write API
 * with a callback that appends to a string, decoding uses the simplified image API on a memory
 * buffer. Each clears its output first and leaves it empty on error.
 */
#include "backend/base/pngio.h"

#include <png.h>

#include <csetjmp>

namespace kestrin {

namespace {

void appendToString(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

void noFlush(png_structp) {}

}  // namespace

Error encodePNG(const RGBAImage& img, std::string& out) {
  out.clear();
  // A 3×2 image must hold exactly 3×2×4 = 24 bytes; the row loop below reads that much.
  if (img.width <= 0 || img.height <= 0 ||
      img.pixels.size() != size_t(img.width) * size_t(img.height) * 4)
    return Error::New("图像尺寸不符");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return Error::New("无法初始化 PNG 编码器");
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by longjmp back here, making setjmp return nonzero; the structs are then
  // freed and any partial output dropped.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    out.clear();
    return Error::New("PNG 写入出错");
  }
  // Most of a page is white, so the PNG is a small fraction of the raw pixels.
  out.reserve(img.pixels.size() / 16);
  png_set_write_fn(png, &out, appendToString, noFlush);
  png_set_IHDR(png, info, png_uint_32(img.width), png_uint_32(img.height), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Row y starts y×width×4 bytes in: at width 100, row 2 starts at byte 800.
  const size_t stride = size_t(img.width) * 4;
  for (int y = 0; y < img.height; ++y)
    png_write_row(png, const_cast<png_bytep>(img.pixels.data() + size_t(y) * stride));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return {};
}

Error decodePNG(std::string_view bytes, RGBAImage& out) {
  out = RGBAImage();
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    return Error::New(std::string("PNG 解码失败: ") + image.message);
  // Pages are at most 8192 pixels a side; anything much larger is no page of ours and
  // would only exhaust memory.
  if (image.width > 16384 || image.height > 16384) {
    png_image_free(&image);
    return Error::New("PNG 解码失败: 图像尺寸过大");
  }
  image.format = PNG_FORMAT_RGBA;
  // With format RGBA this is width×height×4 bytes, so the size check bounds it at 16384×16384×4, 1
  // GiB.
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    Error err = Error::New(std::string("PNG 解码失败: ") + image.message);
    png_image_free(&image);
    return err;
  }
  out.width = int(image.width);
  out.height = int(image.height);
  out.pixels = std::move(pixels);
  return {};
}

}  // namespace kestrin
