// A progress bar on stderr while it is a terminal and the input is long.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

class ProgressBar {
public:
    explicit ProgressBar(std::uint64_t totalBytes)
        : total(totalBytes)
        , shown(isatty(STDERR_FILENO) && totalBytes >= (8u << 20))
    {
    }
    bool enabled() const
    {
        return shown;
    }
    void update(std::uint64_t bytes)
    {
        const double done = std::min(1.0, double(bytes) / double(total));
        const int percent = static_cast<int>(100 * done);
        if (percent == shownPercent)
            return;
        shownPercent = percent;
        const int width = 40;
        const int filled = static_cast<int>(width * done);
        std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled,
            "########################################", width - filled, "", percent);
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
    int shownPercent = -1;
};
