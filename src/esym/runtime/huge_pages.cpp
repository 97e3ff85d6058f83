#include "esym/runtime/huge_pages.hpp"

#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace esym {

namespace {

// Buffers of a MiB or more are mapped from the system; shorter ones come
// from the heap, which reuses them without a system call or a fault per page
// (see docs/performance.md, memory).
bool mapped(std::size_t bytes) {
#if defined(__linux__)
  return bytes >= (std::size_t{1} << 20);
#else
  (void)bytes;
  return false;
#endif
}

#if defined(__linux__)
void* map(std::size_t bytes) {
  void* const words =
      ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (words == MAP_FAILED) throw std::bad_alloc();
  return words;
}
void unmap(void* words, std::size_t bytes) { ::munmap(words, bytes); }
#else
void* map(std::size_t bytes) { return ::operator new(bytes); }
void unmap(void* words, std::size_t) { ::operator delete(words); }
#endif

}  // namespace

void advise_huge_pages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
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
  if (mapped(bytes)) {
    words_ = static_cast<std::uint32_t*>(map(bytes));
    advise_huge_pages(words_, bytes);
  } else {
    words_ = static_cast<std::uint32_t*>(::operator new(bytes));
  }
  bytes_ = bytes;
}

void Words::release() {
  if (words_ == nullptr) return;
  if (mapped(bytes_)) {
    unmap(words_, bytes_);
  } else {
    ::operator delete(words_);
  }
  words_ = nullptr;
  bytes_ = 0;
}

}  // namespace esym
