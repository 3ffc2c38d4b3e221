// allocator_linux.h — how the program's allocator treats large blocks.
#pragma once

namespace kestrin {

// keepLargeAllocations has the allocator keep and reuse the memory of large blocks, such as
// the preview's page images of 15 MB each, instead of handing it back to the system when a
// preview is replaced and then faulting it in anew, page by page, for the next one. Blocks
// over 32 MB are still mapped and unmapped on their own. Call it once at the start of a
// program that draws previews again and again.
void keepLargeAllocations();

}  // namespace kestrin
