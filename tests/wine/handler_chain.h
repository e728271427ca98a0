// The thread's chain of structured exception handlers on 32-bit Windows, as
// compilers make it: registrations on the stack, the newest first, its head
// at fs:0. The fake JVM registers one as jvm.dll's guarded frames do; the host
// registers its own to catch its own exceptions.
#pragma once

#include <windows.h>

struct HandlerRegistration {
    HandlerRegistration* next;
    EXCEPTION_DISPOSITION(__cdecl* handler)(EXCEPTION_RECORD*, void*, CONTEXT*, void*);
};

inline HandlerRegistration* handlerChain()
{
    HandlerRegistration* head;
    asm volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

inline void setHandlerChain(HandlerRegistration* head)
{
    asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
}
