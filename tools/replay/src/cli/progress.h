// A progress bar on stderr while it is a terminal and the input is long:
// the share read, the ticks a second and the time left at that rate.
#pragma once

#include "sweep.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

class ProgressBar {
public:
    explicit ProgressBar(std::uint64_t totalBytes)
        : total(totalBytes)
        , shown(isatty(STDERR_FILENO) && totalBytes >= (8u << 20))
        , begin(std::chrono::steady_clock::now())
    {
    }
    bool enabled() const
    {
        return shown;
    }
    void update(std::uint64_t bytes, long rows)
    {
        const double done = std::min(1.0, double(bytes) / double(total));
        const int percent = static_cast<int>(100 * done);
        if (percent == shownPercent)
            return;
        shownPercent = percent;
        const double elapsed
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const int width = 40;
        const int filled = static_cast<int>(width * done);
        std::fprintf(stderr, "\r[%.*s%*s] %3d%%, %s ticks/s, %s\033[K", filled,
            "########################################", width - filled, "", percent,
            rateText(elapsed > 0 ? rows / elapsed : 0).c_str(),
            timeLeftText(done > 0.005 ? elapsed * (1 - done) / done : -1).c_str());
        std::fflush(stderr);
    }
    void clear()
    {
        if (shown)
            std::fputs("\r\033[K", stderr);
    }

private:
    std::uint64_t total;
    bool shown;
    std::chrono::steady_clock::time_point begin;
    int shownPercent = -1;
};
