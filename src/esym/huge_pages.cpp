/*
 * Maps word buffers and asks for huge pages under them. Allocating drops the old buffer, maps a
 * new one and advises it before anything is written. Off Linux, operator new supplies the memory
 * and the advice does nothing.
 */
#include "esym/huge_pages.hpp"

#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace esym {

void advise_huge_pages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  // Start rounds up and end rounds down, keeping to whole huge pages inside the buffer: 4 MB at
  // 0x201000 gives 0x400000 to 0x600000, one page.
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
  // Buffers shorter than one whole huge page are left alone.
  if (last > first)
    madvise(static_cast<char*>(data) + (first - begin), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

void Words::allocate(std::size_t size) {
  release();  // the old buffer goes before the new one comes
  const std::size_t bytes = size * sizeof(std::uint32_t);
  if (bytes == 0) return;
#if defined(__linux__)
  void* const map =
      ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // The old buffer is already gone, so a throw leaves words_ null.
  if (map == MAP_FAILED) throw std::bad_alloc();
  words_ = static_cast<std::uint32_t*>(map);
#else
  words_ = static_cast<std::uint32_t*>(::operator new(bytes));
#endif
  // munmap needs this length again in release().
  bytes_ = bytes;
  advise_huge_pages(words_, bytes);
}

void Words::release() {
  if (words_ == nullptr) return;
#if defined(__linux__)
  ::munmap(words_, bytes_);
#else
  ::operator delete(words_);
#endif
  // Null makes a repeated release() return early.
  words_ = nullptr;
  bytes_ = 0;
}

}  // namespace esym
