// Whether the office suite that renders previews and reads .doc sources can be driven.
#include "app/state/model.h"

namespace kestrin {

namespace {

// applyWordCheck takes the answer into the state. Only the check an extraction asked for
// shows the hint; the start-up check stays quiet.
void applyWordCheck(AppState& st, bool available, bool hintWhenMissing) {
  st.checkUIThread("office check result");
  st.wordChecked = true;
  st.wordAvailable = available;
  if (!available && hintWhenMissing) st.showWordHint = true;
  if (st.pendingPreview) {
    st.pendingPreview = false;
    st.kickPreview();
  }
}

void startWordCheck(AppState& st, bool hintWhenMissing) {
  st.checkUIThread("office check");
  auto probe = st.services.isWordAvailable;
  auto queue = st.uiQueue;
  AppState* self = &st;
  runInBackground([self, probe, queue, hintWhenMissing] {
    const bool available = probe && probe();
    postUpdate(queue, [self, available, hintWhenMissing] {
      applyWordCheck(*self, available, hintWhenMissing);
    });
  });
}

}  // namespace

void AppState::checkWordAtStartAsync() { startWordCheck(*this, false); }

void AppState::detectWordAsync() { startWordCheck(*this, true); }

}  // namespace kestrin
