/*
 * Implements the file and folder primitives straight on POSIX calls, keeping no state between
 * them. Failures travel back through errno, which lastErrorCode reads, so steps that clean up
 * after a failure put the earlier code back before returning. Copying runs through readBytes and
 * writeAll, which both carry on after a signal interrupts them.
 */
#include "files.h"
#include "platform.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

const char folderSeparator = '/';
const char classPathSeparator = ':';

bool fileStatus(const char* path, FileStatus* out)
{
    struct stat status;
    if (stat(path, &status) != 0)
        return false;
    out->isFolder = S_ISDIR(status.st_mode);
    out->size = static_cast<uint64_t>(status.st_size);
    // Nanoseconds since the epoch: 5 s and 20 ns give 5000000020. The cast comes first so that the
    // product is computed in 64 bits.
    out->modified
        = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return true;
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
    return open(path, O_RDONLY | O_CLOEXEC);
}

long readBytes(intptr_t file, void* buffer, size_t size)
{
    for (;;) {
        ssize_t got = read(static_cast<int>(file), buffer, size);
        if (got >= 0 || errno != EINTR)
            return static_cast<long>(got);
    }
}

bool copyFile(const char* from, const char* to)
{
    int source = open(from, O_RDONLY | O_CLOEXEC);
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
    // Some file systems report a failed write only on closing, so a failure here fails the copy
    // and its errno stands.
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

unsigned long currentProcessId()
{
    return static_cast<unsigned long>(getpid());
}

bool processRunning(unsigned long processId)
{
    // A process of another user is running too, though no signal may reach it.
    return kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM;
}
