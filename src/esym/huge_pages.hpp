// Large buffers backed by 2 MB pages where the system allows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace esym {

// Asks the kernel to back the 2 MB-aligned pages inside [data, data + bytes)
// with transparent huge pages, so that passes over long buffers take one TLB
// entry and one page fault per 2 MB instead of per 4 KB. Only pages not yet
// touched are affected; call it before the buffer is first written. A hint:
// does nothing where the system has no such pages or refuses.
void advise_huge_pages(void* data, std::size_t bytes);

// A buffer of words that are always written before they are read, so never
// cleared, on huge pages where the system has them.
class Words {
 public:
  void allocate(std::size_t size) {
    words_.reset();  // the old buffer goes before the new one comes
    words_ = std::make_unique_for_overwrite<std::uint32_t[]>(size);
    advise_huge_pages(words_.get(), size * sizeof(std::uint32_t));
  }
  std::uint32_t* data() const { return words_.get(); }

 private:
  std::unique_ptr<std::uint32_t[]> words_;
};

}  // namespace esym
