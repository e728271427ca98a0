/*
 * Hands out each thread's returned-text buffers in turn, reusing them after sixteen.
 */
#include "runtime/runtime.h"

static thread_local TextBuffer returnedTexts[returnedTextCount];
static thread_local unsigned nextReturnedText;

TextBuffer* nextReturnedTextBuffer()
{
    return &returnedTexts[nextReturnedText++ % returnedTextCount];
}
