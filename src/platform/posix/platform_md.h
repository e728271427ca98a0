#pragma once

// Only the library's entry points are visible; everything else is hidden.
#define KORVANE_EXPORT __attribute__((visibility("default")))
#define KORVANE_STDCALL
