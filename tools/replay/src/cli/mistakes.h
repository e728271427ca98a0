// The mistakes a user makes before any JVM needs to start, told in the user's
// terms with what to type instead: values that aren't of their type, class
// path entries that don't exist, a file given as the class, a class that
// isn't on the class path, and properties the class has under another type or
// not at all. Each check reads the class files itself, so a mistake costs no
// JVM and leaves no folder behind.
#pragma once

#include "options.h"

#include <string>

// False with the message when the options hold a mistake (exit status 1).
bool checkBeforeStart(const Options& options, std::string& error);
// False with the message unless --chart names an SVG file (or none); merge
// checks its --chart with it too.
bool checkChartFile(const std::string& chartFile, std::string& error);
