// The DOS memory pool: a bounded arena of paragraphs handed out first fit,
// as DOS hands out the memory above a program, so that "can't allocate"
// can happen. Segment numbers count paragraphs from DOS_FIRST_SEGMENT, so
// segment 0 is never a block. Free blocks next to each other are merged.
// Under AddressSanitizer the free parts of the pool are poisoned, so a
// block used after its release or written past its end is caught. The
// pool is an anonymous mapping, so its pages are zero-filled by the host
// on first use and a door touches only the memory its blocks use. Calls
// the host's memory mapping and the standard library.
#include "platform/dos_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <iterator>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define POOL_POISON(addr, size) ASAN_POISON_MEMORY_REGION(addr, size)
#define POOL_UNPOISON(addr, size) ASAN_UNPOISON_MEMORY_REGION(addr, size)
#else
#define POOL_POISON(addr, size) ((void)(addr), (void)(size))
#define POOL_UNPOISON(addr, size) ((void)(addr), (void)(size))
#endif

namespace {

// One stretch of the pool, used or free, in paragraphs from the pool start.
struct Stretch {
    std::uint32_t start;
    std::uint32_t paragraphs;
    bool used;
};

// The pool's pages: mapped, never written until a block is used.
struct PoolPages {
    std::uint8_t* base = nullptr;
    std::size_t bytes = 0;
    std::uint8_t* data() const { return base; }
    std::size_t size() const { return bytes; }
    bool empty() const { return bytes == 0; }
};

PoolPages pool;
std::vector<Stretch> stretches;  // in address order, covering the pool
bool ready = false;

// Gives the pool's pages back to the host.
void unmap_pool() {
    if (pool.base) ::munmap(pool.base, pool.bytes);
    pool = PoolPages{};
}

// Maps a pool of bytes, zero-filled on first use; a pool the host will not
// map is an empty one, whose every allocation fails as a full pool's does.
void map_pool(std::size_t bytes) {
    if (bytes == 0) return;
    void* at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) return;
    pool.base = static_cast<std::uint8_t*>(at);
    pool.bytes = bytes;
}

void reset_pool(std::size_t bytes) {
    std::size_t most = std::size_t{DOS_LAST_SEGMENT - DOS_FIRST_SEGMENT + 1} * 16;
    bytes = std::min(bytes, most) / 16 * 16;
    if (!pool.empty()) POOL_UNPOISON(pool.data(), pool.size());
    unmap_pool();
    map_pool(bytes);
    stretches.clear();
    if (!pool.empty()) stretches.push_back({0, static_cast<std::uint32_t>(pool.size() / 16), false});
    if (!pool.empty()) POOL_POISON(pool.data(), pool.size());
    ready = true;
}

void ensure_pool() {
    if (!ready) reset_pool(DOS_DEFAULT_POOL_BYTES);
}

std::uint8_t* paragraph_address(std::uint32_t paragraph) { return pool.data() + std::size_t{paragraph} * 16; }

}  // namespace

long dos_mem_alloc(std::uint16_t paragraphs, std::uint16_t* largest) {
    ensure_pool();
    std::uint32_t want = paragraphs ? paragraphs : 1;  // a block of nothing still needs a segment of its own
    for (auto it = stretches.begin(); it != stretches.end(); ++it) {
        if (it->used || it->paragraphs < want) continue;
        Stretch block{it->start, want, true};
        if (it->paragraphs > want) {
            it->start += want;
            it->paragraphs -= want;
            it = stretches.insert(it, block);
        } else {
            it->used = true;
        }
        POOL_UNPOISON(paragraph_address(block.start), std::size_t{want} * 16);
        return DOS_FIRST_SEGMENT + block.start;
    }
    if (largest) *largest = static_cast<std::uint16_t>(std::min<std::uint32_t>(dos_mem_largest(), 0xFFFF));
    return -DOS_MEM_NO_MEMORY;
}

int dos_mem_free(std::uint16_t segment) {
    ensure_pool();
    auto it = std::find_if(stretches.begin(), stretches.end(), [&](const Stretch& s) {
        return s.used && s.start + DOS_FIRST_SEGMENT == segment;
    });
    if (it == stretches.end()) return -DOS_MEM_BAD_BLOCK;
    it->used = false;
    POOL_POISON(paragraph_address(it->start), std::size_t{it->paragraphs} * 16);
    auto next = std::next(it);
    if (next != stretches.end() && !next->used) {
        it->paragraphs += next->paragraphs;
        stretches.erase(next);
    }
    if (it != stretches.begin()) {
        auto prev = std::prev(it);
        if (!prev->used) {
            prev->paragraphs += it->paragraphs;
            stretches.erase(it);
        }
    }
    return 0;
}

std::uint32_t dos_mem_largest() {
    ensure_pool();
    std::uint32_t best = 0;
    for (const Stretch& s : stretches)
        if (!s.used) best = std::max(best, s.paragraphs);
    return best;
}

std::uint8_t* dos_block_address(std::uint16_t segment) {
    ensure_pool();
    if (segment < DOS_FIRST_SEGMENT || std::size_t{segment - DOS_FIRST_SEGMENT} * 16 >= pool.size()) return nullptr;
    return paragraph_address(segment - DOS_FIRST_SEGMENT);
}

void dos_mem_set_pool(std::size_t bytes) { reset_pool(bytes); }

int dos_mem_blocks() {
    ensure_pool();
    return static_cast<int>(std::count_if(stretches.begin(), stretches.end(), [](const Stretch& s) { return s.used; }));
}
