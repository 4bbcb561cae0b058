// Objects that can describe themselves in one short line for debugging.
#pragma once

#include "Core/BufString.h"

namespace Vesk
{

class IDebugReport
{
public:
    virtual ~IDebugReport() = default;
    // The description; empty unless the class says more.
    virtual BufString<32, 0> Report() const { return BufString<32, 0>(); }
};

} // namespace Vesk
