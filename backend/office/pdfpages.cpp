#include "backend/office/pdfpages.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "backend/base/fsutil.h"

namespace kestrin {

namespace {

std::string pageError(const char* format, int page) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, page);
  return buf;
}

}  // namespace

Error renderPDFPage(const poppler::page& page, double dpi, RGBAImage& out) {
  out = RGBAImage();
  poppler::rectf box = page.page_rect();
  double w = box.width() * dpi / 72, h = box.height() * dpi / 72;
  if (page.orientation() == poppler::page::landscape ||
      page.orientation() == poppler::page::seascape)
    std::swap(w, h);
  if (!(w >= 1 && h >= 1)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "非法渲染尺寸 %dx%d", int(w), int(h));
    return Error::New(buf);
  }
  double longer = std::max(w, h);
  if (longer > kMaxPageSide) dpi = dpi * kMaxPageSide / longer;

  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  renderer.set_paper_color(0xffffffff);
  renderer.set_image_format(poppler::image::format_argb32);
  poppler::image img = renderer.render_page(&page, dpi, dpi);
  if (!img.is_valid() || img.width() <= 0 || img.height() <= 0)
    return Error::New("页面绘制失败");

  out.width = img.width();
  out.height = img.height();
  out.pixels.resize(size_t(out.width) * size_t(out.height) * 4);
  const auto* src = reinterpret_cast<const uint8_t*>(img.const_data());
  uint8_t* dst = out.pixels.data();
  // ARGB32 lies in memory as blue, green, red, alpha on this little-endian machine.
  for (int y = 0; y < out.height; ++y) {
    const uint8_t* row = src + size_t(y) * size_t(img.bytes_per_row());
    for (int x = 0; x < out.width; ++x, row += 4, dst += 4) {
      dst[0] = row[2];
      dst[1] = row[1];
      dst[2] = row[0];
      dst[3] = 255;
    }
  }
  return {};
}

Error drawPDFPages(const std::string& pdf, const PageSink& sink) {
  if (pdf.empty() || pdf.size() > size_t(INT_MAX)) return Error::New("排版结果（PDF）无法读取");
  auto load = [&pdf] {
    // The document reads pdf in place; pdf outlives it.
    return std::unique_ptr<poppler::document>(
        poppler::document::load_from_raw_data(pdf.data(), int(pdf.size())));
  };
  std::unique_ptr<poppler::document> first = load();
  if (!first || first->is_locked()) return Error::New("排版结果（PDF）无法读取");
  const int count = first->pages();
  if (count <= 0) return Error::New("未取得分页信息（PDF 页数为 0）");

  std::atomic<int> next{0};
  std::mutex mu;
  int failedPage = count;
  Error failure;
  auto fail = [&](int index, Error err) {
    std::lock_guard<std::mutex> lock(mu);
    if (index < failedPage) {
      failedPage = index;
      failure = std::move(err);
    }
  };
  // Each thread draws from a document of its own: one document is not safe to share.
  auto work = [&](poppler::document* doc) {
    for (int i = next++; i < count; i = next++) {
      {
        std::lock_guard<std::mutex> lock(mu);
        if (failedPage < count) return;
      }
      std::unique_ptr<poppler::page> page(doc ? doc->create_page(i) : nullptr);
      RGBAImage img;
      Error err = page ? renderPDFPage(*page, kPageDPI, img) : Error::New("无法读取该页");
      if (err) {
        fail(i, Error::Wrap(pageError("第 %d 页渲染失败", i + 1), err));
        return;
      }
      if (Error serr = sink(i, count, std::move(img))) {
        fail(i, std::move(serr));
        return;
      }
    }
  };
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  int helpers = std::min(count, int(cores)) - 1;
  std::vector<std::thread> threads;
  threads.reserve(size_t(std::max(helpers, 0)));
  for (int t = 0; t < helpers; ++t)
    threads.emplace_back([&] {
      std::unique_ptr<poppler::document> own = load();
      work(own.get());
    });
  work(first.get());
  for (std::thread& t : threads) t.join();
  return failure;
}

Error writePDFPagePNGs(const std::string& pdf, const std::string& dir,
                       std::vector<std::string>& pages) {
  std::mutex mu;
  std::vector<std::string> written;
  Error err = drawPDFPages(pdf, [&](int index, int count, RGBAImage&& img) {
    std::string png;
    if (Error perr = encodePNG(img, png))
      return Error::Wrap(pageError("第 %d 页渲染失败", index + 1), Error::Wrap("PNG 编码失败", perr));
    std::string path = joinPath(dir, pageError("page-%03d.png", index + 1));
    if (Error werr = writeFile(path, png, 0644))
      return Error::Wrap(pageError("写出第 %d 页失败", index + 1), werr);
    std::lock_guard<std::mutex> lock(mu);
    written.resize(size_t(count));
    written[size_t(index)] = path;
    return Error();
  });
  for (std::string& path : written)
    if (!path.empty()) pages.push_back(std::move(path));
  return err;
}

}  // namespace kestrin
