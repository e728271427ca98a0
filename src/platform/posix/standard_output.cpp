// The process's standard output and error, caught in a temporary file by
// moving file descriptors 1 and 2 onto it for a while.
#include "platform.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static FILE* caught;
// Copies of descriptors 1 and 2 as they were; -1 for one that was closed.
static int savedOutput = -1;
static int savedError = -1;

static int keepDescriptor(int descriptor)
{
    return fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
}

static void restoreDescriptor(int saved, int descriptor)
{
    if (saved < 0) {
        close(descriptor);
        return;
    }
    dup2(saved, descriptor);
    close(saved);
}

bool catchStandardOutput()
{
    if (caught != nullptr)
        return false;
    caught = tmpfile();
    if (caught == nullptr)
        return false;
    // What the C library holds back goes where it was meant to.
    fflush(stdout);
    fflush(stderr);
    savedOutput = keepDescriptor(1);
    savedError = keepDescriptor(2);
    dup2(fileno(caught), 1);
    dup2(fileno(caught), 2);
    return true;
}

static char* readCaught(size_t* length)
{
    *length = 0;
    long size = lseek(fileno(caught), 0, SEEK_END);
    if (size <= 0 || lseek(fileno(caught), 0, SEEK_SET) != 0)
        return nullptr;
    char* text = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
    if (text == nullptr)
        return nullptr;
    while (*length < static_cast<size_t>(size)) {
        ssize_t got = read(fileno(caught), text + *length, static_cast<size_t>(size) - *length);
        if (got <= 0)
            break;
        *length += static_cast<size_t>(got);
    }
    text[*length] = '\0';
    return text;
}

char* releaseStandardOutput(size_t* length)
{
    *length = 0;
    if (caught == nullptr)
        return nullptr;
    fflush(stdout);
    fflush(stderr);
    restoreDescriptor(savedOutput, 1);
    restoreDescriptor(savedError, 2);
    savedOutput = savedError = -1;
    char* text = readCaught(length);
    fclose(caught);
    caught = nullptr;
    return text;
}
