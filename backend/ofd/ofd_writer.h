// ofd_writer.h — an OFD package (the Chinese fixed-layout format) written from a PDF: the
// text as searchable glyph runs over embedded fonts, rules and shapes as paths, images as
// image objects, at the PDF's positions.
#pragma once
#include <cstddef>
#include <string>

#include "backend/base/error.h"

namespace kestrin {

// OfdInfo is the document information written into OFD.xml.
struct OfdInfo {
  std::string title;
  std::string creator = "墨衡";
  std::string creatorVersion;
  std::string creationDate;  // "YYYY-MM-DD"; today's local date when empty
};

// OfdLimits bounds what one conversion reads and writes.
struct OfdLimits {
  int maxPages = 500;
  size_t maxObjectsPerPage = 200000;
  size_t maxImagePixels = size_t(40) << 20;      // one image
  size_t maxTotalImagePixels = size_t(200) << 20;  // all images together
  double maxFontSizeMM = 1000;                   // a glyph run larger than this is refused
  double seconds = 60;                           // the whole conversion
};

// PdfToOfd converts the PDF held in pdf into an OFD package held in ofd. The package holds
// OFD.xml, Doc_0/Document.xml, Doc_0/PublicRes.xml, Doc_0/DocumentRes.xml (when there are
// images), Doc_0/Pages/Page_N/Content.xml (N from 0) and the fonts and images under
// Doc_0/Res/. Coordinates are in millimetres, the page's top left corner the origin.
//
// Each font of the PDF becomes one or more OpenType fonts that hold just the glyphs drawn,
// with a cmap from each run's characters to its glyphs; a glyph without a character of its
// own (or whose character already shows another glyph of the same font) gets a character of
// the private use area or a second font. What the writer does not draw itself (shadings) is
// drawn as an image of that area, cut from the page drawn by poppler, and logged.
//
// It fails (ofd empty) with "PDF 无法读取", "PDF 没有页面", "页数超过上限 (N)", "第 N 页的
// 图形对象超过上限 (N)", "字体 NAME 无法读取: …", "第 N 页的字号超出范围", "第 N 页的图像过大
// (W×H)", "图像的像素总数超过上限", "转换超时 (N 秒)" or a failure to build the package; every
// XML part is parsed before the package is built, and one that does not parse ("部件 NAME 不是
// 正确的 XML") fails the conversion. Text of the info and of the PDF's names reaches the XML
// through one escaping: invalid UTF-8 becomes U+FFFD, control characters and non-characters
// are dropped.
Error PdfToOfd(const std::string& pdf, const OfdInfo& info, std::string& ofd,
               const OfdLimits& limits = {});

}  // namespace kestrin
