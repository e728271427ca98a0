// Dukascopy's hour files as the tests write them: compressed through
// liblzma in its "alone" format, as the source serves them.
#pragma once

#include <gtest/gtest.h>
#include <lzma.h>

#include <cstdint>
#include <string>

inline std::string aloneCompressed(const std::string& raw)
{
    lzma_options_lzma options;
    EXPECT_FALSE(lzma_lzma_preset(&options, 6));
    lzma_stream stream = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_alone_encoder(&stream, &options), LZMA_OK);
    std::string out(raw.size() + 4096, '\0');
    stream.next_in = reinterpret_cast<const std::uint8_t*>(raw.data());
    stream.avail_in = raw.size();
    stream.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    stream.avail_out = out.size();
    EXPECT_EQ(lzma_code(&stream, LZMA_FINISH), LZMA_STREAM_END);
    out.resize(out.size() - stream.avail_out);
    lzma_end(&stream);
    return out;
}
