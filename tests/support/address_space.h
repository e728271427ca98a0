// The address space of a 32-bit process, as the JVM and the terminal see it:
// what is still free, and a process cut down to the 2 GB that a 32-bit
// Windows terminal has. Found by reserving, not by reading /proc/self/maps:
// under qemu-i386 that file leaves out the reservations (PROT_NONE) that
// make up most of a JVM's address space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct FreeSpace {
    std::size_t total; // bytes not mapped
    std::size_t largest; // the largest free region that one reservation can take
};

// What is free now. Takes every free region for a moment and gives it back.
FreeSpace freeAddressSpace();

// Reserves every free region at or above `limit` (PROT_NONE, for the rest of
// the process), as if the process ended there: 2 GB is a 32-bit Windows
// process's, 4 GB one's that is large-address-aware on 64-bit Windows.
// Returns the bytes reserved.
std::size_t reserveAbove(std::uintptr_t limit);

// Reserves free space, largest regions first, until no more than `leave`
// bytes are free; the reservations stay. Returns the bytes reserved.
std::size_t reserveAllBut(std::size_t leave);

// The process's mapped bytes (VmSize): the 32-bit address space less what
// is free.
std::size_t mappedBytes();

// A 32-bit process's whole address space.
constexpr std::uint64_t addressSpace32 = std::uint64_t(1) << 32;
