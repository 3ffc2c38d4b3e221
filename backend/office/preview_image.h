// preview_image.h — the real-layout preview: the filled document laid out by the resident
// office engine and its pages drawn into images; and the renderer child of the
// "--as-preview-renderer DOCX DIR" protocol, which scripts and the command-line tool may use.
#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "backend/base/error.h"
#include "backend/base/pngio.h"
#include "backend/office/auto_layout.h"
#include "backend/office/pdfpages.h"
#include "backend/templates/fields.h"

namespace kestrin {

// PreviewPageImages fills the template in preview mode in memory, has the office engine lay
// it out and draws every page at 200 DPI, handing each to onPage as soon as it is drawn (see
// PageSink: several threads, any order, the first page first). Nothing is written to disk,
// except after a failure or an all-blank result: then a new "ks-preview-*" folder keeps the
// filled document ("preview.docx"), the PDF when there is one and the message ("error.txt")
// for examination until the program ends. The field defaults are written into fields.
// Failures: the catalogue's "未找到模板: ID", "填充失败: …", "渲染超时(2m0s)，请确认
// LibreOffice 未弹出对话框", "渲染失败: …" with the engine's or the drawing's message, or the
// failure onPage returned.
Error PreviewPageImages(const std::string& templateID, FieldValues& fields,
                        const PageSink& onPage);

// PreviewPageImages with opts lays the document out as LayOutDocument does (always in preview
// mode): with opts.autoBlankLines the closing block is brought to the foot of the last page
// first, and the pages drawn are those of the final layout; report, when given, receives the
// 空行 chosen, the warnings and, where the blank lines could not be computed, why (its pdf
// and docx stay empty). The failures are those above.
Error PreviewPageImages(const std::string& templateID, FieldValues& fields,
                        const PageSink& onPage, const LayoutOptions& opts,
                        LaidOutDocument* report);

// PreviewPages is PreviewPageImages with each page encoded as PNG: the bytes of every page
// in order, blank pages included.
Error PreviewPages(const std::string& templateID, FieldValues& fields,
                   std::vector<std::string>& pages);

// RendererCommand is a program and its arguments.
struct RendererCommand {
  std::string program;
  std::vector<std::string> args;
};

// rendererCommand returns the command that renders docx into outDir: a "preview_renderer"
// program beside the running executable when there is one (given docx and outDir), else the
// executable itself with "--as-preview-renderer", docx and outDir.
RendererCommand rendererCommand(const std::string& docx, const std::string& outDir);

// rendererCommandFor is rendererCommand for the executable at exe.
RendererCommand rendererCommandFor(const std::string& exe, const std::string& docx,
                                   const std::string& outDir);

// renderViaSubprocess runs the renderer for docx into outDir, without a terminal, in a
// session of its own, and returns the "page-*.png" files it wrote, sorted by name. At the
// time limit every process of that session is killed and the result is "渲染超时(…)…".
// A failed child gives "渲染失败: " with rendererError's text; no page files give
// "渲染结果为空".
Error renderViaSubprocess(const std::string& docx, const std::string& outDir,
                          std::vector<std::string>& paths);

// rendererError returns the content of outDir/"error.txt" when it can be read and is not
// empty, else runError (the text of the exit status or of the start failure).
std::string rendererError(const std::string& outDir, const std::string& runError);

// isImageAllWhite reports whether every sampled pixel is opaque white: first the four
// corners and the centre, then every tenth pixel of every tenth row.
bool isImageAllWhite(const RGBAImage& img);

// formatDuration writes d as a duration reads in messages: "2m0s", "1.5s", "300ms".
std::string formatDuration(std::chrono::milliseconds d);

// kRenderTimeLimit is how long a renderer (and the engine's layout of a preview) may run.
inline constexpr std::chrono::milliseconds kRenderTimeLimit{120000};

// setRendererForTesting makes renderViaSubprocess run program with args followed by the
// .docx path and the output folder; an empty program restores rendererCommand.
void setRendererForTesting(const RendererCommand& prefix);

// setRenderTimeLimitForTesting replaces the time limit; zero restores kRenderTimeLimit.
void setRenderTimeLimitForTesting(std::chrono::milliseconds limit);

}  // namespace kestrin
