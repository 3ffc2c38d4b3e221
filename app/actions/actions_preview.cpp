// The real-layout preview: when a render starts, the render itself on a background task, and
// the pages it brings back, shown as they come (preview_scale.cpp scales them for the panel).
#include <chrono>
#include <mutex>
#include <utility>

#include "app/actions/page_images.h"
#include "app/platform/platform_text.h"
#include "app/state/model.h"
#include "backend/office/preview_image.h"
#include "backend/templates/date_text.h"

namespace kestrin {

std::string firstLine(const std::string& text) {
  return text.substr(0, text.find_first_of("\r\n"));
}

void AppState::schedulePreview(std::chrono::milliseconds delay) {
  checkUIThread("schedulePreview");
  int64_t seq;
  {
    std::lock_guard<std::mutex> lock(previewMu);
    seq = ++previewSched;
  }
  runOnUIThreadAfter(delay, [this, seq] {
    int64_t latest;
    {
      std::lock_guard<std::mutex> lock(previewMu);
      latest = previewSched;
    }
    // A newer request supersedes this one: the render starts one delay after the last change.
    if (latest == seq) kickPreview();
  });
}

void AppState::kickPreview() {
  checkUIThread("kickPreview");
  if (selected.empty()) return;
  if (busy || previewRendering) {
    pendingPreviewFields = collectFields();
    return;
  }
  if (!wordChecked) {
    // The office check is the engine's start: the preview runs as soon as it is ready.
    pendingPreview = true;
    setPreviewStatus("正在启动排版引擎…", kStatusBusy);
    return;
  }
  if (wordAvailable) {
    previewAsyncWithFields(collectFields());
    return;
  }
  setPreviewStatus(platform_text::kPreviewNeedsOffice, kStatusErr);
}

Error renderPreviewPages(const std::string& templateID, FieldValues& fields, bool autoBlankLines,
                         const PreviewPageSink& onPage, LayoutFindings& found) {
  LaidOutDocument laid;
  LayoutOptions opts;
  opts.autoBlankLines = autoBlankLines;
  opts.warnings = true;
  opts.blankHint = found.blankHint;
  Error err = PreviewPageImages(
      templateID, fields,
      [&onPage](int index, int count, RGBAImage&& page) {
        onPage(index, count, toQImage(std::move(page)));
        return Error();
      },
      opts, &laid);
  found = LayoutFindings();
  found.blankHint = opts.blankHint;
  if (err) return err;
  found.blankLines = laid.blankLines;
  found.layoutTime = laid.took;
  found.nextBlankHint = laid.nextBlankHint;
  if (!laid.autoBlankSkipped.empty()) found.warnings.push_back(laid.autoBlankSkipped);
  for (LayoutWarning w : laid.warnings) found.warnings.emplace_back(layoutWarningText(w));
  if (std::string date = issueDateWarning(fields); !date.empty())
    found.warnings.push_back(std::move(date));
  return {};
}

void AppState::previewAsyncWithFields(FieldValues fields) {
  checkUIThread("previewAsyncWithFields");
  if (selected.empty() || previewRendering) return;
  previewRendering = true;
  setPreviewStatus("正在渲染真实版面…", kStatusBusy);

  auto render = services.previewPages;
  auto queue = uiQueue;
  std::string id = selected;
  const bool autoBlank = autoBlankActive();
  // The 空行 of the pages on screen is most likely right again after a keystroke.
  const BlankHint blankHint = autoBlank ? nextBlankHint : BlankHint();
  runInBackground([this, render, queue, id, autoBlank, blankHint,
                   fields = std::move(fields)]() mutable {
    std::mutex mu;
    std::vector<QImage> pages;
    LayoutFindings found;
    found.blankHint = blankHint;
    const auto started = std::chrono::steady_clock::now();
    Error err = render(id, fields, autoBlank, [&](int index, int count, QImage page) {
      if (index < 0 || index >= count) return;
      // The first page goes up as soon as it is drawn, in front of the pages shown so far;
      // the others follow together.
      if (index == 0 && count > 1) {
        postUpdate(queue, [this, id, page] {
          checkUIThread("first preview page");
          if (!previewRendering || id != selected) return;
          if (previewPages.empty()) previewPages.push_back(page);
          else previewPages[0] = page;
          invalidateScaled();
        });
      }
      std::lock_guard<std::mutex> lock(mu);
      if (pages.size() < size_t(count)) pages.resize(size_t(count));
      pages[size_t(index)] = std::move(page);
    }, found);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    std::vector<QImage> images;
    if (!err) {
      for (QImage& page : pages)
        if (!page.isNull()) images.push_back(std::move(page));
    }
    pages.clear();
    postUpdate(queue, [this, id, err, autoBlank, took, found = std::move(found),
                       images = std::move(images)]() mutable {
      checkUIThread("preview result");
      previewRendering = false;
      // The next pause is measured on this layout; after a failure the next one waits in full.
      // The pause follows the engine's layout; drawing the pages is not what it waits for.
      if (err || images.empty()) lastLayoutTime.reset();
      else lastLayoutTime = found.layoutTime.value_or(took);
      if (id != selected) {
        // The user chose another template meanwhile: these pages are not its pages. The change
        // of template has scheduled its own render, or left its request waiting below.
      } else if (err) {
        setPreviewStatus("预览失败: " + firstLine(err.message()), kStatusErr);
      } else {
        if (images.empty()) {
          setPreviewStatus("预览结果为空", kStatusErr);
        } else {
          previewPages = std::move(images);
          invalidateScaled();
          // The pages shown and the number and warnings beside them come from one layout.
          autoBlankValue = autoBlank && found.blankLines >= 0 ? std::to_string(found.blankLines)
                                                              : std::string();
          nextBlankHint = autoBlank ? found.nextBlankHint : BlankHint();
          layoutWarnings = std::move(found.warnings);
          previewOffsetX = 0;
          setPreviewStatus("预览已更新", kStatusOK);
          checkFontAsync();
        }
      }
      if (pendingPreviewFields) {
        if (selected.empty()) {
          pendingPreviewFields.reset();
        } else if (!busy) {
          FieldValues next = std::move(*pendingPreviewFields);
          pendingPreviewFields.reset();
          previewAsyncWithFields(std::move(next));
        }
        // While busy the request stays; the end of the busy phase starts a fresh render.
      }
    });
  });
}

void AppState::clearPreview() {
  checkUIThread("clearPreview");
  previewPages.clear();
  invalidateScaled();
  previewOffsetX = 0;
  previewStatus.clear();
  pendingPreviewFields.reset();
  autoBlankValue.clear();
  nextBlankHint = BlankHint();
  layoutWarnings.clear();
}

void AppState::checkFontAsync() {
  checkUIThread("checkFontAsync");
  auto check = services.isFontInstalled;
  auto queue = uiQueue;
  runInBackground([this, check, queue, id = selected] {
    std::vector<FaceSubstitute> subs = templateSubstitutes(id, check);
    postUpdate(queue, [this, subs = std::move(subs)]() mutable {
      checkUIThread("font check result");
      fontSubstitutes = std::move(subs);
    });
  });
}

}  // namespace kestrin
