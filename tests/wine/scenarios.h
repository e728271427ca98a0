// The terminal stand-in's scenarios, by concern, in the order they run.
#pragma once

#include "rig.h"

Scenarios libraryScenarios();
Scenarios jvmStartScenarios();
Scenarios callScenarios();
Scenarios threadScenarios();
Scenarios classPathScenarios();
