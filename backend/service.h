// service.h — the back end's start-up.
#pragma once

namespace kestrin {

// Init loads the template catalogue, then the model settings and the system configuration.
// It never fails: each step falls back to empty data.
void Init();

}  // namespace kestrin
