// The recorder expert as translate makes it, a program for a simulated chart.
#include "recorder_program.h"

namespace mql4::program {
#include "KorvaneRecorder.mq4.h"
}

std::unique_ptr<mql4::terminal::Program> newKorvaneRecorder()
{
    return std::make_unique<mql4::program::KorvaneRecorder>();
}
