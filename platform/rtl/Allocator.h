// How the process's heap hands memory back. Call once at start, before other threads run.
#pragma once

#include <cstddef>

// Blocks of at least this size get pages of their own, which go back to the system as soon as
// the block is freed.
inline constexpr std::size_t OWN_PAGES_BYTES = 1024 * 1024;

// Large blocks (a received payload, its text, a log batch) always get pages of their own,
// instead of the heap learning from each freed one to keep the next in the heap, where a
// freed block stays resident among live small ones. Without this a data-init of 100,000 rows
// costs the station about a quarter more memory at its peak.
void KeepLargeBlocksApart();
