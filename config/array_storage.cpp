// Large blocks by mmap at a 2 MiB boundary with a huge-page hint, small ones by
// operator new; the size given back picks the same route as the allocation.
#include "config/array_storage.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace {

constexpr std::size_t HUGE_PAGE = std::size_t{1} << 21;
// Below half a huge page the heap serves.
constexpr std::size_t MAPPED_FROM = HUGE_PAGE / 2;

std::size_t MAPPED_LENGTH(std::size_t bytes) { return (bytes + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1); }

}  // namespace

void* ALLOCATE_STORAGE(std::size_t bytes) {
  if (bytes < MAPPED_FROM) return ::operator new(bytes);
  const std::size_t length = MAPPED_LENGTH(bytes);
  if (length < bytes || length + HUGE_PAGE < length) throw std::bad_alloc();
  // One huge page more than needed, then the ends cut off at 2 MiB boundaries.
  void* const raw = ::mmap(nullptr, length + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto begin = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (begin + HUGE_PAGE - 1) & ~std::uintptr_t{HUGE_PAGE - 1};
  if (aligned > begin) ::munmap(raw, aligned - begin);
  const std::uintptr_t tail = aligned + length;
  const std::uintptr_t end = begin + length + HUGE_PAGE;
  if (end > tail) ::munmap(reinterpret_cast<void*>(tail), end - tail);
  // The partial last huge page is taken as well when that adds at most an
  // eighth to the block's resident size; else it stays on small pages.
  const std::size_t advised = length - bytes <= bytes / 8 ? length : bytes & ~(HUGE_PAGE - 1);
#if defined(MADV_HUGEPAGE)
  ::madvise(reinterpret_cast<void*>(aligned), advised, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}

void RELEASE_STORAGE(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
  if (bytes < MAPPED_FROM) ::operator delete(p);
  else ::munmap(p, MAPPED_LENGTH(bytes));
}
