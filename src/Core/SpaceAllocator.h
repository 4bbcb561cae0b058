// A memory space: a general-purpose allocator that carves blocks out of a buffer its caller
// owns. Blocks are 16-byte aligned, freed blocks merge with free neighbours, and when the buffer
// is exhausted the space adds system segments (released when they fall empty and when the space
// is destroyed). A space takes no lock; every caller serialises its own space.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vesk
{

struct MemorySpace;
using mspace = MemorySpace*;

// Alignment of every block a space hands out.
inline constexpr size_t kSpaceAlignment = 16;
// A capacity this small gives no space.
inline constexpr size_t kMinSpaceCapacity = 504;
// Requests of at least this many bytes that the space cannot place get a system segment of their
// own, released as soon as the block is freed.
inline constexpr size_t kSpaceDirectThreshold = 262144;
// Size of the segments added when the space outgrows its buffer.
inline constexpr size_t kSpaceSegmentGranularity = 65536;

// A space over capacity bytes at base (null when the capacity is too small). The flag asks for
// a locked space; spaces are never locked, it is accepted and ignored.
mspace create_mspace_with_base(void* base, size_t capacity, int locked);
// Releases every system segment the space added; the base buffer stays the caller's.
size_t destroy_mspace(mspace msp);
void* mspace_malloc(mspace msp, size_t bytes);
void mspace_free(mspace msp, void* mem);
// Grows or moves a block (null: a new block; 0 bytes: the block is freed and null returned). On
// failure the old block stays as it was.
void* mspace_realloc(mspace msp, void* mem, size_t bytes);
// Usable bytes of a block handed out by the space.
size_t mspace_usable_size(const void* mem);
// Bytes of system segments the space holds now, and the most it may hold (no limit by default).
size_t mspace_footprint(mspace msp);
size_t mspace_set_footprint_limit(mspace msp, size_t bytes);
// Number of system segments the space holds now.
size_t mspace_segment_count(mspace msp);

} // namespace Vesk
