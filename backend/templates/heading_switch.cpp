/*
 * Keeps the process-wide heading-face switch in an atomic flag, read and written with relaxed
 * ordering.
 */
#include "backend/templates/heading_switch.h"

#include <atomic>

namespace kestrin {

namespace {
std::atomic<bool> headingFacesOn{true};
}  // namespace

bool headingFacesEnabled() { return headingFacesOn.load(std::memory_order_relaxed); }

void setHeadingFacesEnabled(bool on) { headingFacesOn.store(on, std::memory_order_relaxed); }

}  // namespace kestrin
