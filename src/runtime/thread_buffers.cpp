#include "thread_buffers.h"

#include "platform.h"

#include <stdlib.h>

// In the thread's storage, made at its first returned text and freed at its
// end (releaseThreadValues).
struct ReturnedTexts {
    TextBuffer buffers[returnedTextCount];
    unsigned next;
};

TextBuffer* nextReturnedTextBuffer()
{
    ReturnedTexts* texts = static_cast<ReturnedTexts*>(threadValue(threadReturnedTexts));
    if (texts == nullptr) {
        texts = static_cast<ReturnedTexts*>(calloc(1, sizeof(ReturnedTexts)));
        if (texts != nullptr && !setThreadValue(threadReturnedTexts, texts)) {
            free(texts);
            texts = nullptr;
        }
        // Without memory for a ring, the texts share one buffer (and, since
        // it's never freed, a text of another thread may replace it).
        static TextBuffer lastResort;
        if (texts == nullptr)
            return &lastResort;
    }
    return &texts->buffers[texts->next++ % returnedTextCount];
}

void releaseThreadValues(void* const values[threadValueCount])
{
    ReturnedTexts* texts = static_cast<ReturnedTexts*>(values[threadReturnedTexts]);
    if (texts != nullptr) {
        for (TextBuffer& buffer : texts->buffers)
            free(buffer.bytes);
        free(texts);
    }
    // The JNIEnv belongs to the JVM; the failure text is a block of its own.
    free(values[threadFailureText]);
}
