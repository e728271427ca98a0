// A CSV file written a whole row at a time through a large buffer, which
// another thread may close at once (for a process about to end) with every
// whole row so far on disk: the --out and --trades files.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class RowFile {
public:
    ~RowFile();
    // Creates `path` and puts `header` (with its line end) first; false
    // with `error` ("PATH: reason").
    bool open(const std::string& path, std::string_view header, std::string& error);
    // Adds one whole row, its line end included.
    void append(std::string_view row);
    // Writes what is buffered and closes; false with `error` for a write
    // that failed, now or before.
    bool close(std::string& error);
    // Writes the whole rows so far and closes the file, from another thread
    // while append() may be running on its own; nothing is written after.
    void abandon();

private:
    bool flush();

    int descriptor = -1;
    std::vector<char> buffer;
    std::atomic<size_t> filled { 0 }; // bytes of whole rows in `buffer`
    std::mutex writing;
    int writeError = 0;
};
