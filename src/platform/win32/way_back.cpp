// The way back from a callback that must not return to its caller (the
// JVM's abort hook during its start), by a jump to a point set before.
#include "platform.h"
#include "platform_private.h"

#include <atomic>

// One way back at a time in the process (its user holds the first-use lock).
// GCC's own jump, which restores registers and the stack and nothing else:
// the CRT's longjmp may unwind (call) the structured exception handlers of the
// frames it leaves, running code of a JVM that is ending.
static void* wayBack[5];
static std::atomic<DWORD> wayBackThread;
// The head of the thread's chain of structured exception handlers when the
// way back was made. The frames left behind registered handlers of their own
// (jvm.dll guards JNI_CreateJavaVM so): the head goes back to what it was,
// or the next exception on this thread would be handed to a frame that is
// gone.
static void* savedChain;

// The chain's head is the first word of the thread's information block, at
// fs:0 on 32-bit Windows.
static void* handlerChain()
{
    void* head;
    asm volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

static void setHandlerChain(void* head)
{
    asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
}

__attribute__((noinline)) bool runWithWayBack(void (*body)(void*), void* context)
{
    DWORD expected = 0;
    if (!wayBackThread.compare_exchange_strong(expected, GetCurrentThreadId())) {
        body(context);
        return true;
    }
    savedChain = handlerChain();
    if (__builtin_setjmp(wayBack) == 0) {
        body(context);
        wayBackThread.store(0);
        return true;
    }
    setHandlerChain(savedChain);
    wayBackThread.store(0);
    return false;
}

void takeWayBack()
{
    if (wayBackThread.load() == GetCurrentThreadId())
        __builtin_longjmp(wayBack, 1);
}
