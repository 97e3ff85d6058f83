// Large buffers backed by 2 MB pages where the system allows it.
#pragma once

#include <cstddef>

namespace esym {

// Asks the kernel to back the 2 MB-aligned pages inside [data, data + bytes)
// with transparent huge pages, so that passes over long buffers take one TLB
// entry and one page fault per 2 MB instead of per 4 KB. Only pages not yet
// touched are affected; call it before the buffer is first written. A hint:
// does nothing where the system has no such pages or refuses.
void advise_huge_pages(void* data, std::size_t bytes);

}  // namespace esym
