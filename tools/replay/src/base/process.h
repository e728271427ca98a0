// What the tool knows of its own process: where its program is, and the
// cores it may use.
#pragma once

#include <string>

// The running program's own path, absolute; "" when the system doesn't say.
std::string ownProgram();

// The cores this process may run on (its affinity), at least one.
long availableCores();
