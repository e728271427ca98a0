// The buffers that the exports return their texts in, a ring for each thread.
#pragma once

#include "text.h"

// Returned texts stay readable for this many later calls on the same thread;
// then their buffer is reused, so that a getter called on every tick never
// grows memory.
constexpr unsigned returnedTextCount = 16;

// Makes the kind of thread value that holds the rings, while the library
// loads (see platform.h). Without it every text shares one buffer.
void startThreadBuffers();

// The calling thread's next buffer for a text that an export returns.
TextBuffer* nextReturnedTextBuffer();
