#include "quolla/support/allocation_failure.hpp"

#include <cstdio>
#include <cstdlib>
#include <new>

#ifdef _WIN32
#include <malloc.h>
#endif

namespace quolla {

void reportAllocationFailure(std::size_t size) noexcept {
  // No allocation on this path: the message is formatted into a fixed buffer.
  char line[96];
  const int length = std::snprintf(line, sizeof line, "memory allocation of %zu bytes failed\n", size);
  if (length > 0) std::fwrite(line, 1, static_cast<std::size_t>(length), stderr);
  std::fflush(stderr);
  std::abort();
}

namespace {

void* allocateOrAbort(std::size_t size) {
  if (size == 0) size = 1;
  void* memory = std::malloc(size);
  if (memory == nullptr) reportAllocationFailure(size);
  return memory;
}

void* allocateAlignedOrAbort(std::size_t size, std::align_val_t alignment) {
  const auto align = static_cast<std::size_t>(alignment);
  std::size_t rounded = size == 0 ? align : (size + align - 1) / align * align;
#ifdef _WIN32
  // The Windows C runtime has no aligned_alloc; its aligned blocks are freed by _aligned_free.
  void* memory = _aligned_malloc(rounded, align);
#else
  void* memory = std::aligned_alloc(align, rounded);
#endif
  if (memory == nullptr) reportAllocationFailure(size);
  return memory;
}

void freeAligned(void* memory) noexcept {
#ifdef _WIN32
  _aligned_free(memory);
#else
  std::free(memory);
#endif
}

}  // namespace
}  // namespace quolla

// Replacing the global operator new also in the sanitizer build keeps that build's behaviour
// the user's: the sanitizer still sees every block, since these call malloc and free.
void* operator new(std::size_t size) {
  return quolla::allocateOrAbort(size);
}
void* operator new[](std::size_t size) {
  return quolla::allocateOrAbort(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return quolla::allocateAlignedOrAbort(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return quolla::allocateAlignedOrAbort(size, alignment);
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete[](void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept {
  quolla::freeAligned(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept {
  quolla::freeAligned(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
  quolla::freeAligned(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
  quolla::freeAligned(memory);
}
