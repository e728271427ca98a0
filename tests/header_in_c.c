/* korvane.h is plain C: a host written in C includes it and takes each
 * export's address. Built with the tests, so a C++-only turn in the header
 * fails the build. */
#include "korvane.h"

#define KORVANE_ADDRESS(result, name, parameters) (void (*)(void)) name,
void (*const exportAddresses[])(void) = { KORVANE_EXPORTS(KORVANE_ADDRESS) };
