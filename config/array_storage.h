// Storage under the per-atom arrays. A large block is mapped on its own from a
// 2 MiB boundary and marked for 2 MiB pages, so filling a million-atom array
// takes a few page faults per array instead of thousands, and the kernel clears
// its fresh pages in whole blocks. Small blocks come from the heap.
#pragma once
#include <cstddef>

// Uninitialised storage of `bytes` (0 allowed: a valid, distinct address);
// throws std::bad_alloc when the system refuses. Pages nothing writes take no memory.
void* ALLOCATE_STORAGE(std::size_t bytes);
// Gives back what ALLOCATE_STORAGE(bytes) returned; null is ignored.
void RELEASE_STORAGE(void* p, std::size_t bytes) noexcept;

// Deleter for a unique_ptr over such storage: it keeps the size it must give back.
template <class T>
struct STORAGE_RELEASE {
  std::size_t bytes = 0;
  void operator()(T* p) const noexcept { RELEASE_STORAGE(p, bytes); }
};
