#pragma once

// The module-definition file names the exports, undecorated; the terminal
// calls every export with the __stdcall convention.
#define KORVANE_EXPORT
#define KORVANE_STDCALL __stdcall
