#include "engine/sample_store.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Freed sample memory is handed back to the system once this much has been
// freed since the last time: handing back walks all of the allocator's free
// memory, which costs more than a small test's samples are worth.
constexpr int64_t kReturnedBytes = int64_t{16} << 20;

// Sample memory freed since it was last handed back.
std::atomic<int64_t> freedBytes{0};

struct Store {
    std::mutex lock;
    // Kept blocks by their length in samples.
    std::map<int32_t, std::vector<int32_t*>> blocks;
    int64_t bytes = 0;
};

Store& TheStore() {
    // Never destroyed: trials freed while the program ends still give their
    // blocks back.
    static Store* store = new Store;
    return *store;
}

int64_t BlockBytes(int32_t points) { return int64_t{points} * static_cast<int64_t>(sizeof(int32_t)); }

}  // namespace

int32_t* TakeSampleBlock(int32_t points) {
    if (points >= kKeptBlockPoints) {
        Store& store = TheStore();
        const std::lock_guard<std::mutex> hold(store.lock);
        const auto found = store.blocks.find(points);
        if (found != store.blocks.end() && !found->second.empty()) {
            int32_t* block = found->second.back();
            found->second.pop_back();
            store.bytes -= BlockBytes(points);
            return block;
        }
    }
    return new int32_t[static_cast<std::size_t>(points)];
}

void GiveSampleBlock(int32_t* block, int32_t points) {
    if (!block) return;
    if (points >= kKeptBlockPoints) {
        Store& store = TheStore();
        const std::lock_guard<std::mutex> hold(store.lock);
        if (store.bytes + BlockBytes(points) <= kKeptSampleBytes) {
            store.blocks[points].push_back(block);
            store.bytes += BlockBytes(points);
            return;
        }
    }
    delete[] block;
    freedBytes += BlockBytes(points);
}

void ReleaseSampleBlocks() {
    std::map<int32_t, std::vector<int32_t*>> gone;
    {
        Store& store = TheStore();
        const std::lock_guard<std::mutex> hold(store.lock);
        gone.swap(store.blocks);
        store.bytes = 0;
    }
    for (auto& [points, blocks] : gone)
        for (int32_t* block : blocks) {
            delete[] block;
            freedBytes += BlockBytes(points);
        }
    ReturnFreedSampleMemory();
}

void ReturnFreedSampleMemory() {
    if (freedBytes.load() < kReturnedBytes) return;
    freedBytes = 0;
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

int64_t KeptSampleBytes() {
    Store& store = TheStore();
    const std::lock_guard<std::mutex> hold(store.lock);
    return store.bytes;
}
