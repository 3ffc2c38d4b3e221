// widget_state.h — the interface state that the window's widgets show and report into.
// The window keeps its Qt widgets in line with these records; the records, not the widgets,
// are what the actions read and write.
#pragma once
#include <cstdint>
#include <string>

namespace kestrin {

// TextEditor is the state of one text editor. The window's Qt editor shows `text` and
// writes every edit the user makes straight into it; actions change it through setText,
// which bumps `revision` so that the window knows to copy the new text into its widget.
struct TextEditor {
  std::string text;
  bool multiLine = false;  // fixed when the editor is created
  std::string filter;      // characters the user may type; empty allows every character
  std::string mask;        // shown in place of every character (the API key); empty shows text
  uint64_t revision = 0;

  // setText replaces the text on behalf of the program (prefill, extraction).
  void setText(std::string t) {
    text = std::move(t);
    ++revision;
  }
};

// Clickable is a click target or click gesture. The window adds one to `clicks` for every
// click it receives; the next frame takes them one by one, so two quick clicks act twice.
struct Clickable {
  int clicks = 0;
  bool hovered = false;

  // clicked takes one pending click and reports whether there was one.
  bool clicked() {
    if (clicks <= 0) return false;
    --clicks;
    return true;
  }
};

// ScrollList is the scroll state of a scrolling list.
struct ScrollList {
  bool vertical = true;
  int position = 0;  // first visible pixel along the list's axis
};

// EventTag is an identity under which an area of the window receives its pointer events;
// it carries no data, its address is what counts.
struct EventTag {};

}  // namespace kestrin
