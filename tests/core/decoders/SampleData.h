// Deterministic sample data for the decoder tests and fixtures: every
// generator takes a fixed seed, so the same bytes come out on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// Words, spaces, punctuation and line ends, with the skewed word
// frequencies of prose: compresses like a text file.
Bytes TextLike(std::size_t size, std::uint32_t seed);

// Uniformly random bytes: nearly incompressible.
Bytes RandomBytes(std::size_t size, std::uint32_t seed);

// Fixed-size little-endian records with slowly changing fields: binary,
// yet compressible, like a program's data tables.
Bytes Records(std::size_t size, std::uint32_t seed);

// Long runs of one byte and a short pattern repeated many times.
Bytes Repetitive(std::size_t size);

// A few short text lines repeated over and over: LZW strings grow by one
// byte per code and quickly get long.
Bytes RepeatedLines(std::size_t size);

Bytes FromText(const char* text);
