#include "thread_buffers.h"

#include "platform.h"

#include <stdlib.h>

// In the thread's storage, made at its first returned text and freed at its
// end (releaseReturnedTexts).
struct ReturnedTexts {
    TextBuffer buffers[returnedTextCount];
    unsigned next;
};

static ThreadValue* returnedTexts;

static void releaseReturnedTexts(void* value)
{
    ReturnedTexts* texts = static_cast<ReturnedTexts*>(value);
    for (TextBuffer& buffer : texts->buffers)
        free(buffer.bytes);
    free(texts);
}

void startThreadBuffers()
{
    returnedTexts = newThreadValue(releaseReturnedTexts);
}

TextBuffer* nextReturnedTextBuffer()
{
    ReturnedTexts* texts = static_cast<ReturnedTexts*>(threadValue(returnedTexts));
    if (texts == nullptr) {
        texts = static_cast<ReturnedTexts*>(calloc(1, sizeof(ReturnedTexts)));
        if (texts != nullptr && !setThreadValue(returnedTexts, texts)) {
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
