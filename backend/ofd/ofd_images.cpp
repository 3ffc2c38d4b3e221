#include "backend/ofd/ofd_device.h"

#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "backend/base/log.h"
#include "backend/office/pdfpages.h"

namespace kestrin::ofd {

namespace {

// applyAlpha multiplies the image's alpha by a mask of another size, scaled to the image.
void applyAlpha(RGBAImage& img, const std::vector<uint8_t>& alpha, int mw, int mh) {
  for (int y = 0; y < img.height; ++y) {
    int my = std::min(mh - 1, int(int64_t(y) * mh / img.height));
    for (int x = 0; x < img.width; ++x) {
      int mx = std::min(mw - 1, int(int64_t(x) * mw / img.width));
      uint8_t& a = img.pixels[(size_t(y) * size_t(img.width) + size_t(x)) * 4 + 3];
      a = uint8_t(a * alpha[size_t(my) * size_t(mw) + size_t(mx)] / 255);
    }
  }
}

}  // namespace

bool OfdDev::withinImageLimit(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  size_t px = size_t(width) * size_t(height);
  if (px > limits_.maxImagePixels) {
    error = Error::New("第 " + std::to_string(pageIndex_ + 1) + " 页的图像过大 (" +
                       std::to_string(width) + "×" + std::to_string(height) + ")");
    return false;
  }
  totalPixels_ += px;
  if (totalPixels_ > limits_.maxTotalImagePixels) {
    error = Error::New("图像的像素总数超过上限");
    return false;
  }
  return true;
}

bool OfdDev::startImage(int width, int height, RGBAImage& img) {
  if (!withinImageLimit(width, height)) return false;
  img.width = width;
  img.height = height;
  img.pixels.assign(size_t(width) * size_t(height) * 4, 0);
  return true;
}

bool OfdDev::readImage(Stream* str, int width, int height, GfxImageColorMap* colorMap,
                       const int* maskColors, RGBAImage& img) {
  if (!startImage(width, height, img)) return false;
  int comps = colorMap->getNumPixelComps();
  ImageStream is(str, width, comps, colorMap->getBits());
  is.reset();
  std::vector<unsigned char> rgb(size_t(width) * 3);
  for (int y = 0; y < height; ++y) {
    unsigned char* line = is.getLine();
    if (!line) break;
    colorMap->getRGBLine(line, rgb.data(), width);
    uint8_t* row = &img.pixels[size_t(y) * size_t(width) * 4];
    for (int x = 0; x < width; ++x) {
      row[x * 4] = rgb[size_t(x) * 3];
      row[x * 4 + 1] = rgb[size_t(x) * 3 + 1];
      row[x * 4 + 2] = rgb[size_t(x) * 3 + 2];
      bool masked = false;
      if (maskColors) {
        masked = true;
        for (int k = 0; k < comps && masked; ++k) {
          int v = line[size_t(x) * size_t(comps) + size_t(k)];
          masked = v >= maskColors[2 * k] && v <= maskColors[2 * k + 1];
        }
      }
      row[x * 4 + 3] = masked ? 0 : 255;
    }
  }
  is.close();
  return true;
}

// image places img where the current matrix puts the unit square. The image's first row is
// at the top of its space, as in the PDF.
void OfdDev::image(GfxState* st, RGBAImage&& img) {
  flushText();
  if (!countObject()) return;
  const double* m = st->getCTM();
  double a = m[0] * kMM, b = m[1] * kMM, c = m[2] * kMM, d = m[3] * kMM, e = m[4] * kMM,
         f = m[5] * kMM;
  // OFD's image space has its first row at y = 0; the PDF's at y = 1.
  double oa = a, ob = b, oc = -c, od = -d, oe = c + e, of = d + f;
  Box bb{1e300, 1e300, -1e300, -1e300};
  for (auto [u, v] : {std::pair{0.0, 0.0}, std::pair{1.0, 0.0}, std::pair{0.0, 1.0}, std::pair{1.0, 1.0}})
    bb.add(oa * u + oc * v + oe, ob * u + od * v + of);
  Box bnd = bb.intersect(clipBox(st)).intersect(page_);
  if (bnd.empty()) return;
  bnd = {r3(bnd.x0), r3(bnd.y0), r3(bnd.x1), r3(bnd.y1)};
  addImage(std::move(img), bnd, {oa, ob, oc, od, oe - bnd.x0, of - bnd.y0});
}

void OfdDev::addImage(RGBAImage&& img, const Box& bnd, std::array<double, 6> ctm) {
  std::string png;
  if (Error err = encodePNG(img, png)) {
    error = Error::Wrap("图像无法写出", err);
    return;
  }
  int res = newID();
  std::string file = "image_" + std::to_string(res) + ".png";
  images_.push_back({"Doc_0/Res/" + file, std::move(png), 0});
  media_ += "<ofd:MultiMedia ID=\"" + std::to_string(res) +
            "\" Type=\"Image\" Format=\"PNG\"><ofd:MediaFile>" + file +
            "</ofd:MediaFile></ofd:MultiMedia>";
  content_ += "<ofd:ImageObject ID=\"" + std::to_string(newID()) + "\" Boundary=\"" +
              boundary(bnd) + "\" CTM=\"";
  for (size_t i = 0; i < 6; ++i) {
    if (i) content_ += ' ';
    content_ += num(ctm[i]);
  }
  content_ += "\" ResourceID=\"" + std::to_string(res) + "\"/>";
}

bool OfdDev::rasterArea(GfxState* st, int type) {
  if (aborted()) return true;
  flushText();
  Box area = clipBox(st).intersect(page_);
  if (area.empty()) return true;
  if (!pageImage_) {
    if (!cppDoc_) {
      cppDoc_.reset(poppler::document::load_from_raw_data(pdf_.data(), int(pdf_.size())));
      if (!cppDoc_) {
        error = Error::New("PDF 无法读取");
        return true;
      }
    }
    std::unique_ptr<poppler::page> pg(cppDoc_->create_page(pageIndex_));
    pageImage_ = std::make_unique<RGBAImage>();
    if (!pg || renderPDFPage(*pg, kRasterDPI, *pageImage_)) {
      error = Error::New("第 " + std::to_string(pageIndex_ + 1) + " 页无法绘制");
      return true;
    }
  }
  const RGBAImage& pi = *pageImage_;
  double sx = pi.width / pageW_, sy = pi.height / pageH_;
  int x0 = std::clamp(int(std::floor(area.x0 * sx)), 0, pi.width);
  int y0 = std::clamp(int(std::floor(area.y0 * sy)), 0, pi.height);
  int x1 = std::clamp(int(std::ceil(area.x1 * sx)), 0, pi.width);
  int y1 = std::clamp(int(std::ceil(area.y1 * sy)), 0, pi.height);
  if (x1 <= x0 || y1 <= y0 || !countObject()) return true;
  RGBAImage crop;
  if (!startImage(x1 - x0, y1 - y0, crop)) return true;
  for (int y = y0; y < y1; ++y)
    std::copy_n(&pi.pixels[(size_t(y) * size_t(pi.width) + size_t(x0)) * 4],
                size_t(x1 - x0) * 4, &crop.pixels[size_t(y - y0) * size_t(x1 - x0) * 4]);
  Box bnd{r3(x0 / sx), r3(y0 / sy), r3(x1 / sx), r3(y1 / sy)};
  addImage(std::move(crop), bnd, {bnd.x1 - bnd.x0, 0, 0, bnd.y1 - bnd.y0, 0, 0});
  logLine("[ofd] 第 " + std::to_string(pageIndex_ + 1) + " 页的渐变填充 (类型 " +
          std::to_string(type) + ") 以图像写出");
  return true;
}

void OfdDev::drawImageMask(GfxState* st, Object*, Stream* str, int width, int height, bool invert,
                           bool, bool) {
  if (aborted()) return;
  RGBAImage img;
  if (!startImage(width, height, img)) return;
  RGB c = fillColor(st);
  ImageStream is(str, width, 1, 1);
  is.reset();
  for (int y = 0; y < height; ++y) {
    unsigned char* line = is.getLine();
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &img.pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
      bool paint = line && ((line[x] ^ (invert ? 1 : 0)) == 0);
      p[0] = uint8_t(c.r);
      p[1] = uint8_t(c.g);
      p[2] = uint8_t(c.b);
      p[3] = paint ? uint8_t(c.a) : 0;
    }
  }
  is.close();
  image(st, std::move(img));
}

void OfdDev::drawImage(GfxState* st, Object*, Stream* str, int width, int height,
                       GfxImageColorMap* colorMap, bool, const int* maskColors, bool) {
  if (aborted()) return;
  RGBAImage img;
  if (!readImage(str, width, height, colorMap, maskColors, img)) return;
  image(st, std::move(img));
}

void OfdDev::drawMaskedImage(GfxState* st, Object*, Stream* str, int width, int height,
                             GfxImageColorMap* colorMap, bool, Stream* maskStr, int maskWidth,
                             int maskHeight, bool maskInvert, bool) {
  if (aborted()) return;
  RGBAImage img;
  if (!readImage(str, width, height, colorMap, nullptr, img)) return;
  if (!withinImageLimit(maskWidth, maskHeight)) return;
  std::vector<uint8_t> alpha(size_t(maskWidth) * size_t(maskHeight));
  ImageStream ms(maskStr, maskWidth, 1, 1);
  ms.reset();
  for (int y = 0; y < maskHeight; ++y) {
    unsigned char* line = ms.getLine();
    for (int x = 0; x < maskWidth; ++x)
      alpha[size_t(y) * size_t(maskWidth) + size_t(x)] =
          line && ((line[x] ^ (maskInvert ? 1 : 0)) != 0) ? 0 : 255;
  }
  ms.close();
  applyAlpha(img, alpha, maskWidth, maskHeight);
  image(st, std::move(img));
}

void OfdDev::drawSoftMaskedImage(GfxState* st, Object*, Stream* str, int width, int height,
                                 GfxImageColorMap* colorMap, bool, Stream* maskStr,
                                 int maskWidth, int maskHeight, GfxImageColorMap* maskColorMap,
                                 bool) {
  if (aborted()) return;
  RGBAImage img;
  if (!readImage(str, width, height, colorMap, nullptr, img)) return;
  if (!withinImageLimit(maskWidth, maskHeight)) return;
  std::vector<uint8_t> alpha(size_t(maskWidth) * size_t(maskHeight));
  ImageStream ms(maskStr, maskWidth, maskColorMap->getNumPixelComps(), maskColorMap->getBits());
  ms.reset();
  for (int y = 0; y < maskHeight; ++y) {
    unsigned char* line = ms.getLine();
    if (line) maskColorMap->getGrayLine(line, &alpha[size_t(y) * size_t(maskWidth)], maskWidth);
  }
  ms.close();
  applyAlpha(img, alpha, maskWidth, maskHeight);
  image(st, std::move(img));
}

}  // namespace kestrin::ofd
