// The fuzzers hand the readers their bytes through a pipe, as a shell would,
// so that the readers' path for inputs that can't be read twice is the one
// fuzzed.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

// The read end of a pipe that holds `size` bytes and is closed for writing;
// -1 when none can be had. Up to 64 KB fit in the pipe's buffer, so no
// writer thread is needed.
inline int pipeOf(const std::uint8_t* data, size_t size)
{
    int ends[2];
    if (size > 60000 || pipe(ends) != 0)
        return -1;
    fcntl(ends[1], F_SETPIPE_SZ, 1 << 16);
    const bool written = size == 0 || write(ends[1], data, size) == static_cast<ssize_t>(size);
    close(ends[1]);
    if (!written) {
        close(ends[0]);
        return -1;
    }
    return ends[0];
}
