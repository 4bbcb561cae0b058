// The vector widths the fast path can run on in this process, for tests that check each against
// the reference: the widest the processor has, AVX2 when it has wider ones, and the narrowest.
#pragma once

#include "Platform/gpu/WideShader.h"

#include <cstdint>
#include <vector>

namespace Vesk::Gpu::Test
{

struct VectorWidth
{
    uint32_t limit; // for LimitWideVectors (0: none)
    bool narrow;    // the narrowest vectors, as a machine without wider ones runs
    const char* name;
};

inline std::vector<VectorWidth> VectorWidths()
{
    std::vector<VectorWidth> widths = {{0, false, "widest"}};
    if (WideVectorBytes() > 32)
        widths.push_back({32, false, "32-byte"});
    widths.push_back({0, true, "narrow"});
    return widths;
}

// Holds a width's limit for a scope.
class VectorLimit
{
public:
    explicit VectorLimit(const VectorWidth& w) { LimitWideVectors(w.limit); }
    ~VectorLimit() { LimitWideVectors(0); }
    VectorLimit(const VectorLimit&) = delete;
    VectorLimit& operator=(const VectorLimit&) = delete;
};

} // namespace Vesk::Gpu::Test
