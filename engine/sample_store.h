#pragma once

#include <cstdint>
#include <memory>

// Memory for the samples of trials and results.
//
// A large sample block that a trial leaves goes to a store, and the next
// trial of the same length takes it: a stored test reviewed after another
// reads its trials into the memory the last one left, and a run's new trials
// take what deleted results left. Memory fresh from the system costs a fault
// on the first touch of every page, which on some machines costs more than
// reading the file; the allocator, left alone, hands large freed blocks back
// to the system as soon as they lie at the end of its memory.
//
// The store keeps at most kKeptSampleBytes. After a whole test has been read
// (TTESTCLASS::LoadFromFile) the blocks it did not take go back to the
// system, so that memory kept for no test lasts only until the next test is
// read; the memory of smaller blocks goes back when their test is freed.
// Calls may come from any thread.

// Blocks of at least this many samples are kept; smaller ones are the
// allocator's as any memory.
constexpr int32_t kKeptBlockPoints = 16384;
constexpr int64_t kKeptSampleBytes = int64_t{256} << 20;

// A block of `points` samples, their values unset: from the store when it
// holds one of that length, else new.
int32_t* TakeSampleBlock(int32_t points);
// A block taken for `points` samples, no longer used.
void GiveSampleBlock(int32_t* block, int32_t points);
// Every kept block back to the system.
void ReleaseSampleBlocks();
// The memory that freed samples left goes back to the system, once they
// have freed 16 MB or more since it last went back. The allocator keeps
// freed memory for its own later use, whole pages of it between blocks still
// in use too, and would hold a closed test's size resident until the program
// ends. Blocks the store keeps stay.
void ReturnFreedSampleMemory();
// Bytes the store keeps now.
int64_t KeptSampleBytes();

// Owns a block taken from the store and gives it back.
struct TSampleBlockGiver {
    int32_t points = 0;
    void operator()(int32_t* block) const { GiveSampleBlock(block, points); }
};
using TSampleBlock = std::unique_ptr<int32_t[], TSampleBlockGiver>;
