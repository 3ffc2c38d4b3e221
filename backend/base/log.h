// log.h — the program's standard log: one line each, local date and time first.
#pragma once
#include <functional>
#include <string>

namespace kestrin {

// logLine writes "YYYY/MM/DD HH:MM:SS " + text as one line to the log. Safe from any thread.
// By convention text starts with a bracketed tag such as "[data]" or "[llm]".
void logLine(const std::string& text);

// LogSink receives each finished line, without the trailing line break.
using LogSink = std::function<void(const std::string& line)>;

// setLogSink sends every following line to sink instead of standard error; an empty sink
// restores standard error. It returns the sink that was in force, so tests can put it back.
LogSink setLogSink(LogSink sink);

}  // namespace kestrin
