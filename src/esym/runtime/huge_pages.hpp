// Large buffers backed by 2 MB pages where the system allows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace esym {

// Asks the kernel to back the 2 MB-aligned pages inside [data, data + bytes)
// with transparent huge pages, so that passes over long buffers take one TLB
// entry and one page fault per 2 MB instead of per 4 KB. Only pages not yet
// touched are affected; call it before the buffer is first written. A hint:
// does nothing where the system has no such pages or refuses.
void advise_huge_pages(void* data, std::size_t bytes);

// A buffer of words that are always written before they are read, so never
// cleared, on huge pages where the system has them. A long one is mapped
// from the system directly: freed, its pages go back at once, where the
// allocator would keep them for later and count them in the peak of every
// later phase. A short one (under a MiB) comes from the heap.
class Words {
 public:
  Words() = default;
  Words(Words&& other) noexcept
      : words_(std::exchange(other.words_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}
  Words& operator=(Words&& other) noexcept {
    if (this != &other) {
      release();
      words_ = std::exchange(other.words_, nullptr);
      bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
  }
  Words(const Words&) = delete;
  Words& operator=(const Words&) = delete;
  ~Words() { release(); }

  // Throws std::bad_alloc when the system refuses.
  void allocate(std::size_t size);
  std::uint32_t* data() const { return words_; }

 private:
  void release();

  std::uint32_t* words_ = nullptr;
  std::size_t bytes_ = 0;
};

// For a std::vector whose resize() leaves the new elements as they come,
// for buffers whose new words are all written before any is read, by the
// threads: the clearing a vector does would take every first touch, and
// with it the kernel's clearing of each new page, on one thread.
template <class T>
struct NoClearAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = NoClearAllocator<U>;
  };
  // Whole cache lines from the first word: the heap's long blocks start 16
  // bytes past one, where every vector load of 64 bytes would straddle two.
  static constexpr std::align_val_t kAlignment{64};
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlignment)); }
  void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, kAlignment); }
  // Only the construction without a value is replaced: with one,
  // std::allocator_traits constructs as usual.
  template <class U>
  void construct(U* p) {
    static_assert(std::is_trivially_default_constructible_v<U>);
    ::new (static_cast<void*>(p)) U;
#ifdef ESYM_FILL_NEW_WORDS
    // Sanitizer builds: garbage that no test can take for zeros, where a
    // fresh page would show zeros.
    std::memset(static_cast<void*>(p), 0xa5, sizeof(U));
#endif
  }
};

// Residues that a product is formed from, in place: the buffer every layer
// passes values in. Growing them clears nothing (see NoClearAllocator):
// every new word is written before it is read.
using Residues = std::vector<std::uint32_t, NoClearAllocator<std::uint32_t>>;

}  // namespace esym
