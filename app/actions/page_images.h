// page_images.h — preview pages as images: pages drawn by the back end, PNG decoding and the
// bilinear scaler.
#pragma once
#include <string>
#include <vector>

#include <QImage>
#include <QRect>

#include "backend/base/pngio.h"

namespace kestrin {

// decodePages decodes each block as PNG, in order, and returns the RGBA images of those that
// decode; a block that does not is skipped without a word.
std::vector<QImage> decodePages(const std::vector<std::string>& blocks);

// toQImage takes a page drawn by the back end into a QImage without copying its pixels: the
// image owns them from now on. Its alpha is always 255, so the pixels are premultiplied
// RGBA as they stand.
QImage toQImage(RGBAImage&& page);

// toRGBA returns img as 8-bit premultiplied RGBA: unchanged when it already is, otherwise a
// converted copy whose channels are the 16-bit premultiplied values shifted right by 8.
QImage toRGBA(const QImage& img);

// scaleImageBilinear returns a new RGBA image of w × h (negative sizes count as 0) sampled
// bilinearly from src with pixel centres aligned; an empty source gives a transparent image.
QImage scaleImageBilinear(const QImage& src, int w, int h);

// scaleImageBilinearPart returns only the part of that w × h result that lies in part (cut to
// the image), pixel for pixel the same as the whole image would have there. The preview scales
// no more of a page than the screen can show.
QImage scaleImageBilinearPart(const QImage& src, int w, int h, const QRect& part);

}  // namespace kestrin
