// The translated recorder expert, a program for a simulated chart.
#pragma once

#include "mql4.h"

std::unique_ptr<mql4::terminal::Program> newKorvaneRecorder();
