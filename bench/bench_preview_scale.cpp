// Zooming the preview must never hold the window up. A zoom step costs the interface thread the
// drawing of what is on screen straight from the page image (until the background copy is
// ready); the copy itself is scaled on a background task and is never larger than the screen.
// Pages are A4 at 200 dpi (1653 × 2338), the size the office engine draws.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "app/actions/page_images.h"
#include "app/actions/preview_scale.h"

namespace {

QImage a4Page() {
  QImage img(1653, 2338, QImage::Format_RGBA8888_Premultiplied);
  img.fill(Qt::white);
  QPainter p(&img);
  for (int y = 300; y < 2000; y += 60) p.fillRect(220, y, 1200, 30, QColor(40, 40, 40));
  return img;
}

// Args: list width in pixels, zoom in percent, screen width and height. The part scaled is the
// one previewScaleNeeds picks for the top of the first page.
void BM_ScaleVisiblePart(benchmark::State& state) {
  const QImage page = a4Page();
  const int avail = static_cast<int>(state.range(0));
  const float zoom = static_cast<float>(state.range(1)) / 100.0f;
  const QSize screen(static_cast<int>(state.range(2)), static_cast<int>(state.range(3)));
  const QSize size = kestrin::previewScaledSize(page, kestrin::previewScaleTarget(avail, zoom));
  const auto needs = kestrin::previewScaleNeeds({QRect(QPoint(0, 0), size)},
                                                QRect(0, 0, avail, screen.height() - 300), screen);
  const QRect part = needs.at(0).part;
  for (auto _ : state) {
    QImage out = kestrin::scaleImageBilinearPart(page, size.width(), size.height(), part);
    benchmark::DoNotOptimize(out.constBits());
  }
  state.counters["part_MB"] = double(part.width()) * part.height() * 4 / 1e6;
}
BENCHMARK(BM_ScaleVisiblePart)
    ->Args({794, 100, 1280, 1024})
    ->Args({794, 121, 1280, 1024})
    ->Args({1434, 100, 1920, 1080})
    ->Args({1434, 400, 1920, 1080})
    ->Unit(benchmark::kMillisecond);

// The whole page at the target width, as every zoom step used to do for every page.
void BM_ScaleWholePage(benchmark::State& state) {
  const QImage page = a4Page();
  const QSize size = kestrin::previewScaledSize(page, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    QImage out = kestrin::scaleImageBilinear(page, size.width(), size.height());
    benchmark::DoNotOptimize(out.constBits());
  }
  state.counters["MB"] = double(size.width()) * size.height() * 4 / 1e6;
}
BENCHMARK(BM_ScaleWholePage)->Arg(794)->Arg(5736)->Unit(benchmark::kMillisecond);

// What the interface thread does for one page in view while no copy is ready: draw it from the
// page image, scaled as it is drawn, clipped to the list. Args: list width and height, zoom in
// percent.
void BM_DrawFromPageImage(benchmark::State& state) {
  const QImage page = a4Page();
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const float zoom = static_cast<float>(state.range(2)) / 100.0f;
  const QSize size = kestrin::previewScaledSize(page, kestrin::previewScaleTarget(w, zoom));
  QImage target(w, h, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter p(&target);
    p.setClipRect(0, 0, w, h);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(QPointF(-(size.width() - w) / 2.0, -300), QSizeF(size)), page);
    p.end();
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_DrawFromPageImage)
    ->Args({794, 650, 100})
    ->Args({794, 650, 121})
    ->Args({1434, 850, 400})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(qtArgc, qtArgv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
