#include "files.h"
#include "platform.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

const char folderSeparator = '/';
const char classPathSeparator = ':';

const int64_t fileTimeUnitsPerSecond = 1000000000;

static int64_t nanoseconds(const timespec& time)
{
    return static_cast<int64_t>(time.tv_sec) * fileTimeUnitsPerSecond + time.tv_nsec;
}

static void describe(const struct stat& status, FileStatus* out)
{
    out->kind = S_ISDIR(status.st_mode) ? FileKind::folder
        : S_ISREG(status.st_mode)       ? FileKind::regular
                                        : FileKind::other;
    out->size = static_cast<uint64_t>(status.st_size);
    out->modified = nanoseconds(status.st_mtim);
    out->changed = nanoseconds(status.st_ctim);
    out->identity = static_cast<uint64_t>(status.st_ino) * 1099511628211u
        ^ static_cast<uint64_t>(status.st_dev);
}

bool fileStatus(const char* path, FileStatus* out)
{
    struct stat status;
    if (stat(path, &status) != 0)
        return false;
    describe(status, out);
    return true;
}

int64_t fileTimeNow()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

bool listFolder(const char* path, bool (*visit)(const char* name, void* context), void* context)
{
    DIR* folder = opendir(path);
    if (folder == nullptr)
        return false;
    // readdir gives null both at the end and on failure; only errno tells them apart, so it must
    // be 0 before each call.
    errno = 0;
    while (const dirent* entry = readdir(folder)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        if (!visit(entry->d_name, context))
            break;
        // The visit may have left an error code of its own, which would otherwise pass for a
        // failed readdir.
        errno = 0;
    }
    int code = errno;
    closedir(folder);
    errno = code;
    return code == 0;
}

// write may take fewer bytes than asked, so the rest is offered again until nothing is left.
static bool writeAll(int file, const char* bytes, size_t length)
{
    while (length > 0) {
        ssize_t written = write(file, bytes, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

intptr_t openForReadingBytes(const char* path)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer.
    int file = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (file < 0)
        return -1;
    struct stat status;
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(file);
        errno = EINVAL;
        return -1;
    }
    // A regular file reads the same with or without it; the flag goes for clarity.
    fcntl(file, F_SETFL, fcntl(file, F_GETFL) & ~O_NONBLOCK);
    return file;
}

long readBytes(intptr_t file, void* buffer, size_t size)
{
    for (;;) {
        ssize_t got = read(static_cast<int>(file), buffer, size);
        if (got >= 0 || errno != EINTR)
            return static_cast<long>(got);
    }
}

bool readBytesAt(intptr_t file, uint64_t offset, void* buffer, size_t size)
{
    char* at = static_cast<char*>(buffer);
    while (size > 0) {
        ssize_t got = pread(static_cast<int>(file), at, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += got;
        offset += static_cast<uint64_t>(got);
        size -= static_cast<size_t>(got);
    }
    return true;
}

bool copyFile(const char* from, const char* to)
{
    int source = static_cast<int>(openForReadingBytes(from));
    if (source < 0)
        return false;
    int target = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (target < 0) {
        int code = errno;
        close(source);
        errno = code;
        return false;
    }
    char buffer[32 * 1024];
    bool copied = true;
    for (;;) {
        long got = readBytes(source, buffer, sizeof buffer);
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        if (!writeAll(target, buffer, static_cast<size_t>(got))) {
            copied = false;
            break;
        }
    }
    int code = errno;
    close(source);
    if (close(target) != 0)
        copied = false;
    else
        errno = code;
    return copied;
}

// Joins texts only: "lib/a.jar" in /srv/app gives "/srv/app/lib/a.jar", while ".." and links stay
// unresolved.
bool fullPath(const char* path, char* out, size_t size)
{
    if (path[0] == '/')
        return snprintf(out, size, "%s", path) < static_cast<int>(size);
    char current[4096];
    if (getcwd(current, sizeof current) == nullptr)
        return false;
    int length = snprintf(out, size, "%s/%s", current, path);
    // snprintf gives the length it needed, so a length equal to `size` already means a cut text.
    return length > 0 && static_cast<size_t>(length) < size;
}

bool makeFolder(const char* path)
{
    if (mkdir(path, 0755) == 0)
        return true;
    struct stat status;
    int code = errno;
    // EEXIST also comes when a plain file has the name, so only a folder, or a link to one, counts
    // as success.
    if (code == EEXIST && stat(path, &status) == 0 && S_ISDIR(status.st_mode))
        return true;
    errno = code;
    return false;
}

bool removeFile(const char* path)
{
    return unlink(path) == 0;
}

bool removeFolder(const char* path)
{
    return rmdir(path) == 0;
}

bool temporaryFolder(char* out, size_t size)
{
    const char* folder = getenv("TMPDIR");
    if (folder == nullptr || folder[0] != '/')
        folder = "/tmp";
    size_t length = strlen(folder);
    while (length > 1 && folder[length - 1] == '/')
        --length;
    int written = snprintf(out, size, "%.*s", static_cast<int>(length), folder);
    return written > 0 && static_cast<size_t>(written) < size;
}

unsigned long currentProcessId()
{
    return static_cast<unsigned long>(getpid());
}

bool processRunning(unsigned long processId)
{
    // A process of another user is running too, though no signal may reach it.
    return kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM;
}

bool processStartTime(unsigned long processId, uint64_t* start)
{
    // Field 22 of /proc/<id>/stat: clock ticks from the boot to the start.
    char path[64];
    snprintf(path, sizeof path, "/proc/%lu/stat", processId);
    int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    char text[1024];
    ssize_t got = read(file, text, sizeof text - 1);
    close(file);
    if (got <= 0)
        return false;
    text[got] = '\0';
    // The name in parentheses may hold blanks and parentheses of its own.
    const char* at = strrchr(text, ')');
    for (int field = 2; at != nullptr && field < 22; ++field)
        at = strchr(at + 1, ' ');
    if (at == nullptr)
        return false;
    char* end;
    unsigned long long ticks = strtoull(at + 1, &end, 10);
    if (end == at + 1)
        return false;
    *start = ticks;
    return true;
}
