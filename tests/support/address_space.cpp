/*
 * Measures and limits a process's free address space by reserving all of it. Each query or limit
 * starts from takeEverything, which fills every gap it can with inaccessible mappings, and then
 * unmaps what should be free again. Until that release, other mappings in the process can fail.
 */
#include "address_space.h"

#include <sys/mman.h>

#include <algorithm>

#include <utility>

namespace {

using Region = std::pair<std::uintptr_t, std::size_t>; // start, size

constexpr std::size_t page = 4096;

void* reserve(std::size_t size)
{
    // PROT_NONE with MAP_NORESERVE takes up addresses without committing memory to them.
    void* at = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return at == MAP_FAILED ? nullptr : at;
}

// Every free region, taken: the largest that one reservation gets first,
// halving the size whenever none of that size is left.
std::vector<Region> takeEverything()
{
    std::vector<Region> taken;
    // 2^31 is the largest power of two that a 32-bit size_t holds.
    std::size_t size = std::size_t(1) << (sizeof(void*) == 4 ? 31 : 40);
    while (size >= page) {
        // A success retries the same size, so the list comes out in non-increasing size;
        // reserveAllBut relies on that.
        if (void* at = reserve(size))
            taken.push_back({ reinterpret_cast<std::uintptr_t>(at), size });
        else
            size /= 2;
    }
    return taken;
}

void release(const std::vector<Region>& regions)
{
    for (const Region& region : regions)
        munmap(reinterpret_cast<void*>(region.first), region.second);
}

// Regions that touch each other are one free region.
std::size_t largestRun(std::vector<Region> regions)
{
    // Sorts its own copy by start address, so the caller's order survives.
    std::sort(regions.begin(), regions.end());
    std::size_t largest = 0, run = 0;
    std::uintptr_t end = 0;
    for (const Region& region : regions) {
        run = region.first == end ? run + region.second : region.second;
        end = region.first + region.second;
        largest = std::max(largest, run);
    }
    return largest;
}

} // namespace

FreeSpace freeAddressSpace()
{
    std::vector<Region> taken = takeEverything();
    FreeSpace free { 0, largestRun(taken) };
    for (const Region& region : taken)
        free.total += region.second;
    release(taken);
    return free;
}

std::size_t reserveAbove(std::uintptr_t limit)
{
    std::vector<Region> taken = takeEverything(), below;
    std::size_t kept = 0;
    for (const Region& region : taken) {
        std::uintptr_t end = region.first + region.second;
        if (end <= limit)
            below.push_back(region);
        else if (region.first < limit)
            below.push_back({ region.first, limit - region.first });
        kept += end > limit ? end - std::max(region.first, limit) : 0;
    }
    release(below);
    return kept;
}

std::size_t reserveAllBut(std::size_t leave)
{
    std::vector<Region> taken = takeEverything(); // largest first
    std::size_t free = 0;
    for (const Region& region : taken)
        free += region.second;
    std::size_t kept = 0;
    for (const Region& region : taken) {
        // With regions 8, 4, 2, 1 and leave 3, it keeps 8 and 4 and frees 2 and 1.
        if (free - kept - region.second < leave) {
            munmap(reinterpret_cast<void*>(region.first), region.second);
            continue;
        }
        kept += region.second;
    }
    return kept;
}

std::size_t mappedBytes()
{
    // Subtracts in 64 bits, since 2^32 doesn't fit a 32-bit size_t.
    return static_cast<std::size_t>(addressSpace32 - freeAddressSpace().total);
}
