// batch_state.h — the part of the window's state that belongs to batch generation: the dialog
// in which the user chooses the spreadsheet, the output folder and the format, the progress
// of a running batch and its result.
#pragma once
#include <atomic>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>

#include "app/state/widget_state.h"
#include "backend/batch/batch.h"
#include "backend/batch/batch_rows.h"

namespace kestrin {

// kBatchFormatChoices are the formats the batch dialog offers, in the order of its buttons.
inline constexpr BatchFormat kBatchFormatChoices[] = {BatchFormat::Docx, BatchFormat::PDF, BatchFormat::OFD,
                                                      BatchFormat::Both, BatchFormat::All};
inline constexpr int kBatchFormatCount = int(std::size(kBatchFormatChoices));

// BatchPhase is where the batch dialog is: closed, choosing what to generate, running, or
// showing the result.
enum class BatchPhase { Closed, Choosing, Running, Done };

// BatchState is held by AppState as `batch`; like the rest of AppState, only the interface
// thread reads or writes it.
struct BatchState {
  BatchPhase phase = BatchPhase::Closed;
  std::string templateID;  // the template the dialog was opened for

  // Choosing: the spreadsheet, as read on a background task.
  std::string rowsPath, rowsName;
  bool reading = false;
  uint64_t readSeq = 0;  // counts the spreadsheets chosen; a late answer for an earlier one is dropped
  std::shared_ptr<const BatchTable> table;
  std::string status, statusKind;  // the dialog's status line

  // Choosing: what to make of it.
  std::string outDir;
  BatchFormat format = BatchFormat::Docx;
  TextEditor namePattern;  // "" stands for the default, {{标题}}
  bool overwrite = false;
  std::string startError;  // why the last start was refused; cleared when a choice changes

  // Running.
  BatchProgress progress;
  std::shared_ptr<std::atomic<bool>> cancel;  // shared with the running batch
  bool cancelling = false;

  // Done.
  BatchResult result;
  std::string runError;  // why the batch could not start, "" when it ran

  Clickable btnOpen;  // "批量生成…" in the template card
  Clickable btnPickRows, btnPickDir, btnStart, btnClose, btnStop, btnDone;
  Clickable formatClicks[kBatchFormatCount];  // in the order of kBatchFormatChoices
  Clickable linkOpenFirst, linkOpenDir;  // the result's links

  BatchState() = default;
  BatchState(const BatchState&) = delete;
  BatchState& operator=(const BatchState&) = delete;
  // A batch still running when the window goes stops after its documents in progress.
  ~BatchState() {
    if (cancel) cancel->store(true);
  }
};

}  // namespace kestrin
