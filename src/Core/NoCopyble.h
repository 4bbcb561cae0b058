// Base of classes that are neither copied nor assigned.
#pragma once

namespace Vesk
{

class NoCopyble
{
protected:
    NoCopyble() = default;
    ~NoCopyble() = default;

public:
    NoCopyble(const NoCopyble&) = delete;
    NoCopyble& operator=(const NoCopyble&) = delete;
};

} // namespace Vesk
