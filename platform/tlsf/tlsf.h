// Two-level segregated-fit allocator.
//
// Free blocks are kept in size classes: a first level by power of two and a
// second level that divides each power-of-two range into 32 equal steps
// (below 256 bytes the classes are simply 8 bytes apart). One bitmap per
// level tells which classes hold a free block, so finding a block for a
// request takes a constant number of steps. Every block carries a header
// with its size and a link to its physical predecessor, so a freed block is
// merged with free neighbours at once and free blocks are never adjacent.
//
// The control structure lives in memory the caller gives; pools (ranges of
// memory to allocate from) are added to it. Payloads are 8-byte aligned.
#pragma once

#include <cstddef>
#include <cstdint>

typedef struct tlsf_control_t *tlsf_t;
typedef void *tlsf_pool_t;

// Called for every block of a pool, in address order: the payload, its usable
// size and whether it is allocated. Answer false to stop the walk.
typedef bool (*tlsf_walker_t)(void *ptr, size_t size, bool used, void *user);

// Bytes the control structure needs when no block will exceed max_block_size
// bytes (0 means the largest size supported).
size_t tlsf_size(size_t max_block_size);
// Payload alignment.
size_t tlsf_align_size(void);
// Smallest payload of any block.
size_t tlsf_block_size_min(void);
// Bytes of a pool that no payload can use: the header of its first block and
// its end marker.
size_t tlsf_pool_overhead(void);
// Bytes each further allocation costs besides its payload (its header).
size_t tlsf_alloc_overhead(void);

// Lays a control structure over mem (bytes long, at least tlsf_size). Answers
// null when the memory is too small.
tlsf_t tlsf_create(void *mem, size_t bytes, size_t max_block_size);
// Control structure at the start of mem, one pool over the rest.
tlsf_t tlsf_create_with_pool(void *mem, size_t bytes, size_t max_block_size);
// The pool made by tlsf_create_with_pool.
tlsf_pool_t tlsf_get_pool(tlsf_t tlsf);
// Largest payload a block may have with this control structure.
size_t tlsf_block_size_max(tlsf_t tlsf);

// Adds mem as a pool. Null when the range is too small for one block or
// larger than the control structure can hold.
tlsf_pool_t tlsf_add_pool(tlsf_t tlsf, void *mem, size_t bytes);
// Takes a pool out again; only a pool whose memory is all free can go
// (answers false otherwise and leaves it in place).
bool tlsf_remove_pool(tlsf_t tlsf, tlsf_pool_t pool);

// A request of 0 bytes still gets a block of its own.
void *tlsf_malloc(tlsf_t tlsf, size_t bytes);
// align must be a power of two.
void *tlsf_memalign(tlsf_t tlsf, size_t align, size_t bytes);
// Grows or shrinks in place when it can; otherwise moves the contents to a
// new block. When that fails, answers null and leaves the old block as it
// was. A null ptr allocates; a size of 0 frees and answers null.
void *tlsf_realloc(tlsf_t tlsf, void *ptr, size_t bytes);
void tlsf_free(tlsf_t tlsf, void *ptr);

// Usable size of an allocated block (at least what was asked for).
size_t tlsf_block_size(const void *ptr);
// The largest request that a free block of block_size payload bytes can
// serve when it is the only candidate.
size_t tlsf_fit_size(tlsf_t tlsf, size_t block_size);

void tlsf_walk_pool(tlsf_pool_t pool, tlsf_walker_t walker, void *user);

// Consistency checks for tests and debugging: the free lists against the
// bitmaps and the block headers, and a pool's physical chain. Both answer
// true when everything holds.
bool tlsf_check(tlsf_t tlsf);
bool tlsf_check_pool(tlsf_pool_t pool);
