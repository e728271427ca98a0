// The sample expert and korvane.mqh as translate makes them, compiled in one
// unit with the library's own declarations of its exports: an #import that
// differs from them in a type is a compile error.
#include "sample_program.h"
#include "korvane.h"
#include "mql4.h"

namespace mql4::program {
#include "KorvaneSample.mq4.h"
}

std::unique_ptr<mql4::terminal::Program> newKorvaneSample()
{
    return std::make_unique<mql4::program::KorvaneSample>();
}
