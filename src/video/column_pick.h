// The nearest-pixel column pick of the CPU picture: out[i] = row[columns[i]], with a vector
// version chosen at run time. Kept apart so that the AVX2 file includes nothing inline.
#pragma once

#include <cstdint>

namespace tessaro {

// The pick on the best instruction set this processor has; every column is below `rowLength`,
// the number of pixels `row` holds.
void PickColumns(const std::uint32_t* row, int rowLength, const std::int32_t* columns,
                 std::uint32_t* out, int n);

#if defined(__x86_64__)
// AVX2, eight columns at a time; returns how many columns it did (whole blocks of 8).
int PickColumnsAvx2(const std::uint32_t* row, int rowLength, const std::int32_t* columns,
                    std::uint32_t* out, int n);
#endif

}  // namespace tessaro
