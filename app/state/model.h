// model.h — the window's one state record, `AppState`, its queue of interface updates and the
// actions behind the window's buttons.
//
// AppState lives on the interface thread (the thread of the QApplication) and only that
// thread reads or writes it. Background work (extraction, preview renders, exports, the
// office and font checks) gets its own copies of what it needs and comes back through
// safeUpdate, whose updates run on the interface thread in posting order before the next
// event is handled.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <QImage>

#include "app/state/ads_public.h"
#include "app/state/batch_state.h"
#include "app/state/background.h"
#include "app/state/preview_cache.h"
#include "app/state/ui_queue.h"
#include "app/state/widget_state.h"
#include "backend/base/error.h"
#include "backend/office/auto_layout.h"
#include "backend/llm/llm_settings.h"
#include "backend/office/font_standins.h"
#include "backend/llm/smart_extract.h"
#include "backend/templates/fields.h"
#include "backend/templates/templates.h"

class QObject;
class QWidget;

namespace kestrin {

// Status kinds shared by every status line; an empty kind goes with an empty message.
inline constexpr const char* kStatusOK = "ok";
inline constexpr const char* kStatusErr = "err";
inline constexpr const char* kStatusBusy = "busy";

// FileFilter is one entry of a file dialog's type list, such as {"Word 文档", "*.docx"}.
// Several patterns are separated by ";".
struct FileFilter {
  std::string description;
  std::string pattern;
};

// FileDialogs are the Open and Save As dialogs that the actions show. They default to the
// native dialogs of ui_dialog_linux.h; tests put their own answers in. Each returns the chosen
// path in `path`, an empty path when the user cancelled, or an error.
struct FileDialogs {
  std::function<Error(const std::string& title, const std::vector<FileFilter>& filters,
                      std::string& path)>
      open;
  std::function<Error(const std::string& title, const std::string& defaultExt,
                      const std::string& defaultName, const std::vector<FileFilter>& filters,
                      std::string& path)>
      save;
  // folder chooses an existing folder.
  std::function<Error(const std::string& title, std::string& path)> folder;
};

// TemplateOffer is a .docx dropped to become a template, waiting for the user's answer.
struct TemplateOffer {
  bool open = false;
  std::string path;         // the dropped file
  std::string id;           // the template it would become
  bool exists = false;      // a template of that name is there: adding replaces it
  bool adding = false;      // the copy runs
  std::string error;        // why the last attempt failed
};

// DropKind is what a dropped file becomes.
enum class DropKind { Source, Template, Rows, Unsupported };

// Extraction is one extraction bound to its template choice and model settings: it turns the
// source's path and bytes into a result.
using Extraction = std::function<Error(const std::string& path, const std::string& bytes,
                                       SmartExtractResult& out)>;

// PreviewPageSink receives page index (0-based) of count as soon as it is drawn, as an RGBA
// image. A render calls it from its own threads, once per page, in no fixed order.
using PreviewPageSink = std::function<void(int index, int count, QImage page)>;

// LayoutFindings is what the layout of a preview found beside its pages.
struct LayoutFindings {
  int blankLines = -1;                // the 空行 computed for the closing block; -1 when none was
  std::vector<std::string> warnings;  // the layout warnings, as the toolbar shows them
  // the office engine's part of the render, without drawing the pages; unset when unknown
  std::optional<std::chrono::milliseconds> layoutTime{};
  BlankHint blankHint{};    // set by the caller: what the layout tries first
  BlankHint nextBlankHint{};  // what the next layout of this document is to try first
};

// AppServices are the back-end operations that the actions start on background tasks. They
// default to the real back end; tests may wrap them to count or hold back calls. Every
// operation gets a field map of its own.
struct AppServices {
  // previewPages renders the filled template and hands each page image to onPage as soon as
  // it is drawn; with autoBlankLines the closing block is first brought to the foot of the last
  // page. found receives the 空行 chosen and the layout warnings.
  std::function<Error(const std::string& templateID, FieldValues& fields, bool autoBlankLines,
                      const PreviewPageSink& onPage, LayoutFindings& found)>
      previewPages;
  // fillAndExport writes the filled template as .docx to path, with 空行 computed first when
  // autoBlankLines is set.
  std::function<Error(const std::string& templateID, FieldValues& fields, const std::string& path,
                      bool autoBlankLines)>
      fillAndExport;
  // exportPDF returns the PDF of the filled template in pdf, with 空行 computed first when
  // autoBlankLines is set.
  std::function<Error(const std::string& templateID, FieldValues& fields, std::string& pdf,
                      bool autoBlankLines)>
      exportPDF;
  // exportOFD returns the same layout as an OFD package in ofd.
  std::function<Error(const std::string& templateID, FieldValues& fields, std::string& ofd,
                      bool autoBlankLines)>
      exportOFD;
  // smartExtract reads the source document's fields with the model service; templateID is
  // empty when the model is to choose the template (detect).
  std::function<Error(const std::string& fileName, std::string_view content,
                      const std::string& templateID, bool detect, const LLMRequest& request,
                      SmartExtractResult& out)>
      smartExtract;
  // offlineExtract reads them with the offline reader, without any network.
  std::function<Error(const std::string& fileName, std::string_view content,
                      const std::string& templateID, bool detect, SmartExtractResult& out)>
      offlineExtract;
  // isFontInstalled reports whether a font family of that name is installed.
  std::function<bool(const std::string& face)> isFontInstalled;
  // isWordAvailable reports whether the office suite can be driven.
  std::function<bool()> isWordAvailable;
  // runBatch makes one document per row of a spreadsheet (RunBatch).
  std::function<Error(const BatchTable& table, const BatchOptions& options,
                      const BatchHooks& hooks, BatchResult& result)>
      runBatch;
  // saveLLMSettings makes the model settings active and keeps them (keep) or removes the kept
  // ones; keeping the key may wait for the secret service to ask the user for a password.
  std::function<Error(const std::string& model, const std::string& baseURL,
                      const std::string& apiKey, bool keep)>
      saveLLMSettings;
};

// AppTiming holds the delays of the interface protocols; tests may shorten them.
struct AppTiming {
  std::chrono::milliseconds busyMinimum{1000};     // the busy overlay stays at least this long
  std::chrono::milliseconds okStatusLifetime{2000};  // an "ok" preview status clears after it
  // Stillness of the fields before a preview: twice the last completed layout, within
  // previewDelayMin … previewDelay; the whole of previewDelay before the first preview and after
  // a failed one.
  std::chrono::milliseconds previewDelay{1000};
  std::chrono::milliseconds previewDelayMin{250};
};

// AppState is the window's one state record. Fields follow the screen pieces that use them;
// everything starts empty, false or zero unless NewAppState says otherwise.
struct AppState {
  // Template catalogue and field model.
  std::vector<TemplateEntry> templates;
  std::string selected;                // ID of the selected template, "" for none
  std::vector<std::string> fields;     // field names of the selected template, in order
  FieldValues values;                  // prefilled document number and extraction results
  std::map<std::string, TextEditor> editors;      // one per field name ever shown
  std::map<std::string, Clickable> editorClicks;  // one per field editor

  // Status lines.
  std::string extractStatus, extractKind;
  std::string previewStatus, previewKind;
  uint64_t previewStatusSeq = 0;  // counts "ok" preview statuses, for their clearing

  // Extraction card. offlineExtract is the choice 「抽取方式」: the offline reader (本机规则)
  // or the model (大模型); it follows whether a model is configured at start and after each
  // save of the AI settings, and the user may change it at any time.
  std::string sourcePath, sourceFileName;
  bool autoDetect = true;
  bool offlineExtract = true;
  Clickable btnPickFile, btnExtract, btnExport, btnPDF, btnOFD, btnAI;

  // Template dropdown; tmplOptionClicks[0] is the empty choice, [i] the catalogue's i−1.
  Clickable tmplDropdownBtn;
  bool tmplDropdownOpen = false;
  std::vector<Clickable> tmplOptionClicks;
  Clickable tmplDismiss;
  std::string tmplStatus, tmplStatusKind;  // the template card's status line

  // Files dragged over the window and dropped on it.
  bool dropHover = false;       // a file is dragged over the window
  std::string dropHoverText;    // what letting it go would do
  TemplateOffer templateOffer;  // a .docx offered as a new template
  Clickable btnOfferAdd, btnOfferCancel;

  // The file of the last export, which the outcome line's links open; "" when the line shows
  // something else.
  std::string exportedPath;
  Clickable linkOpenFile, linkOpenFolder;

  // AI settings dialog.
  bool showAI = false;
  TextEditor aiKey, aiBase, aiModel;
  bool aiPersist = true;
  Clickable btnAISave, btnAICancel, aiBackdrop;
  Clickable aiKeyClick, aiBaseClick, aiModelClick;
  std::string aiSaveError;  // why the last Save failed; shown in the dialog until it closes
  bool aiSaving = false;    // a Save runs on a background task

  // Automatic blank lines: the check box "版记自动落底" beside the 空行 editor, for templates
  // with 空行 and a closing block (autoBlankApplies); while it is on, the preview and the
  // exports compute 空行 and the editor shows the number of the last preview (autoBlankValue,
  // empty before one computed it).
  bool autoBlankLines = true;
  bool autoBlankApplies = false;
  std::string autoBlankValue;
  BlankHint nextBlankHint{};  // what the next preview tries first: left by the last one
  // The layout warnings of the last preview, as the preview toolbar shows them.
  std::vector<std::string> layoutWarnings;

  // Preview panel.
  std::vector<QImage> previewPages;  // decoded pages of the last preview, RGBA
  ScrollList previewList;
  float previewZoom = 1.0f;
  int previewOffsetX = 0;
  bool previewPanning = false;
  float previewLastX = 0;
  EventTag previewEvtTag;
  // Scaled page cache: one entry per page, holding the scaled part of it that the view wants
  // (a null image for the pages out of view); empty when there is none. It is filled by a
  // background task, at most one at a time; the epoch changes whenever the cache is dropped, so
  // that a task working for an older one stops and its result is thrown away.
  std::vector<ScaledPage> previewScaled;
  int scaledForTarget = 0, scaledForAvail = 0, scaledForN = 0;
  bool scaledHitLogged = false;
  bool scaleRunning = false;
  std::shared_ptr<std::atomic<uint64_t>> scaleEpoch = std::make_shared<std::atomic<uint64_t>>(0);

  // Preview scheduling.
  std::mutex previewMu;      // guards previewSched
  int64_t previewSched = 0;  // preview requests scheduled so far; only the latest may fire
  bool previewRendering = false;
  bool pendingPreview = false;  // asked for before the office check answered
  std::optional<FieldValues> pendingPreviewFields;  // asked for while busy or rendering
  std::string lastFieldsKey;
  // How long the last completed layout took, from the request to the last page; none before
  // the first and after a failure.
  std::optional<std::chrono::milliseconds> lastLayoutTime;

  // Office suite check and the hint shown when it is missing.
  bool wordChecked = false, wordAvailable = false;
  bool showWordHint = false;
  Clickable btnWordHintOK;

  // The faces of the template on screen that are not installed, with the faces the office
  // engine shows instead; the preview toolbar names them.
  std::vector<FaceSubstitute> fontSubstitutes;
  ScrollList formList, leftScroll;

  // Promotion bar.
  AdsPublic ads;
  std::vector<Clickable> productClicks;  // one per product of ads
  Clickable pillSparkClick, companyLinkClick;

  // Batch generation: its dialog, progress and result.
  BatchState batch;

  // Busy overlay.
  bool busy = false;
  std::string busyText;
  std::chrono::steady_clock::time_point busyShownAt;

  QWidget* win = nullptr;             // the main window, set by the start sequence
  std::shared_ptr<UIQueue> uiQueue;  // updates posted by background tasks, room for 64

  // Render hook: the window sets it so that every drained update and every timer that
  // changed the state asks for a new layout pass. Called on the interface thread only.
  std::function<void()> requestRedraw;

  FileDialogs dialogs;
  // openURL opens a file:// link with the desktop (file_opener.h); tests put their own in.
  std::function<void(const std::string& url)> openURL;
  AppServices services;
  AppTiming timing;

  AppState();
  ~AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // --- Interface queue and the shared protocols ---

  // safeUpdate queues update to run on the interface thread; for background tasks only.
  // It waits while 64 updates are pending and never drops one. Tasks that may outlive the
  // state post through a copy of uiQueue instead (postUpdate).
  void safeUpdate(std::function<void()> update);

  // drainUIQueue runs every pending update in posting order until the queue is empty,
  // asking for a redraw after each; it never waits for a new one. The interface thread
  // calls it before it handles each event.
  void drainUIQueue();

  // setBusy shows the busy overlay with text (on), or hides it (off). An overlay shown for
  // less than timing.busyMinimum stays up for the rest of it. When the overlay goes, a
  // preview request that waited for it is started afresh.
  void setBusy(bool on, const std::string& text = "");

  // setPreviewStatus sets the preview status line. A non-empty "ok" status clears itself
  // after timing.okStatusLifetime unless a later "ok" status came in the meantime.
  void setPreviewStatus(const std::string& text, const std::string& kind);

  // setExtractStatus sets the extraction status line; it stays until the next one.
  void setExtractStatus(const std::string& text, const std::string& kind);

  // setExportOutcome reports an export written to path in the preview status line, with the
  // links that open the file and its folder; it stays until the next preview status.
  void setExportOutcome(const std::string& path);

  // checkUIThread stops the program when called off the interface thread while the thread
  // checks are on (see setUIThreadChecks). Every state-changing operation calls it.
  void checkUIThread(const char* where) const;

  // prefillAI fills the AI settings editors with the active model settings.
  void prefillAI();

  // followModelSettings chooses the offline reader while no model is configured (no API key
  // and no base URL on the loopback) and the model once one is.
  void followModelSettings();

  // --- Template selection and field model (model_fields.cpp) ---

  // selectTemplate switches to the template with this ID ("" for none): loads its fields,
  // prefills the document number and clears the preview. The same ID again does nothing.
  void selectTemplate(const std::string& id);

  // loadFields reads the field list of `selected` (empty when it cannot be read) and creates
  // the editors and click gestures that are missing.
  void loadFields();

  // prefillDocNumber puts the template's default document number into the 文号 editor while
  // that editor holds a placeholder; a number the user typed stays.
  void prefillDocNumber();

  // autoBlankActive reports whether 空行 is computed rather than typed: the box is on, the
  // template has a closing block and the office engine is not known to be missing.
  bool autoBlankActive() const;

  // collectFields returns a new map with exactly the selected template's fields and their
  // current values.
  FieldValues collectFields() const;

  // fieldsKey returns a text that changes whenever the template or any field value changes.
  std::string fieldsKey() const;

  // detectFieldsChange is the change detection that the main layout runs once per frame:
  // when fieldsKey differs from lastFieldsKey it stores the new key, schedules a preview after
  // previewDelay() and returns true.
  bool detectFieldsChange();

  // previewDelay is the stillness a change of the fields waits for before its preview:
  // twice lastLayoutTime within timing.previewDelayMin … timing.previewDelay, or the whole of
  // timing.previewDelay while there is no lastLayoutTime.
  std::chrono::milliseconds previewDelay() const;

  // --- Preview (actions_preview.cpp) ---

  // schedulePreview asks for a preview once delay has passed without a newer request.
  void schedulePreview(std::chrono::milliseconds delay);

  // kickPreview starts a preview of the current fields now, or remembers the request while
  // busy, while a render runs or while the office check has not answered.
  void kickPreview();

  // previewAsyncWithFields renders the selected template with fields on a background task and
  // takes its pages into the state; at most one render runs at a time.
  void previewAsyncWithFields(FieldValues fields);

  // clearPreview empties the pages, the scaled cache, the pan, the status and any waiting
  // request. A running render is not stopped.
  void clearPreview();

  // --- Scaled pages (preview_scale.cpp) ---

  // invalidateScaled drops the scaled page cache and stops a scaling task that works for it.
  void invalidateScaled();

  // ensureScaled keeps the scaled page cache in line with the view: avail is the width of the
  // page list in device pixels, needs what the view wants (previewScaleNeeds). A change of the
  // width, the zoom or the page count drops the cache; copies of pages the view no longer
  // wants are let go; the wanted parts that no copy serves are scaled on a background task,
  // whose result comes back through the queue and asks for a frame. It never scales on the
  // interface thread.
  void ensureScaled(int avail, const std::vector<PageNeed>& needs);

  // --- Extraction (actions_extract.cpp) ---

  // pickSourceFile lets the user choose the source document.
  void pickSourceFile();

  // extractFromSource checks that an extraction can run (source chosen, a model configured
  // unless the offline reader is chosen, office suite for .doc and .pdf, a template or
  // automatic detection) and starts it.
  void extractFromSource();

  // executeOfflineExtraction binds the offline reader to the template choice of this moment
  // and runs it on path.
  void executeOfflineExtraction(const std::string& path, const std::string& templateID,
                                bool detect);

  // executeExtraction binds smart extraction to the template choice and the model settings
  // of this moment and runs it on path.
  void executeExtraction(const std::string& path, const std::string& templateID, bool detect,
                         const std::string& model, const std::string& baseURL,
                         const std::string& apiKey);

  // runExtraction reads path and runs extract on it on a background task behind the busy
  // overlay, then puts the values into the editors and reports the result (offline: as the
  // offline reader's).
  void runExtraction(const std::string& path, Extraction extract, bool offline = false);

  // applyExtraction takes a finished extraction's result into the state.
  void applyExtraction(const SmartExtractResult& result, bool offline = false);

  // --- Files dropped on the window (actions_drop.cpp) ---

  // acceptsDrop reports whether a file dropped now would be taken: not while busy, while a
  // batch runs, while the AI settings or a template offer lie over the window.
  bool acceptsDrop() const;

  // dropKind tells what dropping the file at path does; asTemplate when Shift is held.
  DropKind dropKind(const std::string& path, bool asTemplate) const;

  // dropHoverFor sets dropHover and dropHoverText for the files being dragged over the window.
  void dropHoverFor(const std::vector<std::string>& paths, bool asTemplate);

  // dropFiles takes files dropped on the window: a document becomes the source, a .docx with
  // Shift held or the template list open is offered as a template, a spreadsheet opens the
  // batch dialog with its rows; anything else is refused in the extraction card's status line.
  void dropFiles(const std::vector<std::string>& paths, bool asTemplate);

  // useSourceFile makes the file at path the extraction's source document.
  void useSourceFile(const std::string& path);

  // offerTemplate asks whether the .docx at path is to become a template.
  void offerTemplate(const std::string& path);

  // acceptTemplateOffer copies the offered file into the template folder on a background task
  // and then selects it; cancelTemplateOffer closes the offer.
  void acceptTemplateOffer();
  void cancelTemplateOffer();

  // reloadTemplates takes the catalogue anew into the state.
  void reloadTemplates();

  // --- Exports (actions_export.cpp) ---

  // generate exports the filled template as .docx to a path the user chooses, behind the busy
  // overlay; the preview status line reports the outcome.
  void generate();

  // exportPDF does the same as a PDF, exportOFD as an OFD package (标题.ofd by default).
  void exportPDF();
  void exportOFD();

  // openPath opens a file with its default program, or a folder in the file manager, through
  // openURL; openFolderOf opens the folder that holds path.
  void openPath(const std::string& path);
  void openFolderOf(const std::string& path);

  // --- Batch generation (actions_batch.cpp) ---

  // openBatch opens the batch dialog for the selected template; while busy or without a
  // template it does nothing. Choices made for the same template before are kept.
  void openBatch();

  // pickBatchRows lets the user choose the spreadsheet and reads it on a background task.
  void pickBatchRows();

  // useBatchRows reads the spreadsheet at path into the open batch dialog.
  void useBatchRows(const std::string& path);

  // pickBatchFolder lets the user choose the output folder.
  void pickBatchFolder();

  // startBatch checks the choices and runs the batch on a background task; its progress and
  // its result come back through the queue.
  void startBatch();

  // cancelBatch asks the running batch to stop once its documents in progress are done.
  void cancelBatch();

  // closeBatch closes the dialog or its result; a running batch keeps it open.
  void closeBatch();

  // --- Office suite check (office_check.cpp) ---

  // checkWordAtStartAsync is the start-up check: it sets wordChecked and wordAvailable from a
  // background task and starts a preview that waited for the answer.
  void checkWordAtStartAsync();

  // detectWordAsync is the check that an extraction asks for; it also shows the hint when
  // the office suite is missing.
  void detectWordAsync();

  // checkFontAsync checks on a background task which faces of the selected template (the
  // title font alone while none is selected) are not installed and whether the faces the
  // office engine puts in their place are; it sets fontSubstitutes accordingly.
  void checkFontAsync();

  // --- Internals shared by the action files ---

  // runOnUIThreadAfter runs fn on the interface thread once delay has passed, and asks for
  // a redraw afterwards. Nothing runs once the state is gone.
  void runOnUIThreadAfter(std::chrono::milliseconds delay, std::function<void()> fn);

  std::thread::id uiThread;
  std::unique_ptr<QObject> pump;  // receives the wake events; filters the application's events
  bool draining = false;

 private:
  void redraw();
  void finishBusy();
};

// NewAppState creates the state on the calling thread, which becomes its interface thread;
// a QApplication must exist. It takes the catalogue and the promotion content, prefills the
// AI settings editors, switches autoDetect and aiPersist on and sets up the queue, whose
// updates are drained before every event of the application.
std::unique_ptr<AppState> NewAppState();

// postUpdate is safeUpdate for tasks that may outlive the state: it holds on to the queue
// only. Once the state is gone the update is dropped instead of run.
void postUpdate(const std::shared_ptr<UIQueue>& queue, std::function<void()> update);

// setUIThreadChecks turns the interface-thread check of every state change on or off.
// It is on in debug builds and in the tests.
void setUIThreadChecks(bool on);

// isMultiLineField reports whether a field gets a multi-line editor: its name contains
// 正文, 纪要, 附件, 内容, 说明, 意见 or 情况.
bool isMultiLineField(const std::string& name);

// exportDefaultName proposes the export file name: the title without the characters that file
// names cannot hold (the template ID when nothing is left), at most 80 characters, then "."
// and ext.
std::string exportDefaultName(const FieldValues& values, const std::string& templateID,
                              const std::string& ext);

// renderPreviewPages is the real preview service: the back end lays the filled template out
// with the office engine (computing 空行 first with autoBlankLines) and draws its pages, which
// reach onPage as images without any encoding on the way; found receives the 空行 chosen and
// the warnings of the layout.
Error renderPreviewPages(const std::string& templateID, FieldValues& fields, bool autoBlankLines,
                         const PreviewPageSink& onPage, LayoutFindings& found);

// firstLine returns text up to its first line break.
std::string firstLine(const std::string& text);

}  // namespace kestrin
