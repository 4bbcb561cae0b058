#include "Collision/SurfaceValues.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace Vesk
{

namespace
{

// Values are indices + 1 into the list; both threads that move characters and the main thread
// read them, so the table is kept under one lock.
struct SurfaceTable
{
    std::mutex lock;
    std::vector<const void*> surfaces;
    std::unordered_map<const void*, uint32_t> values;
};

SurfaceTable& Table()
{
    static SurfaceTable table;
    return table;
}

} // namespace

uint32_t SurfaceValueOf(const void* surface)
{
    if (surface == nullptr)
        return 0;
    SurfaceTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    const auto found = t.values.find(surface);
    if (found != t.values.end())
        return found->second;
    t.surfaces.push_back(surface);
    const uint32_t value = uint32_t(t.surfaces.size());
    t.values.emplace(surface, value);
    return value;
}

void* SurfaceOfValue(uint32_t value)
{
    if (value == 0)
        return nullptr;
    SurfaceTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    return value <= t.surfaces.size() ? const_cast<void*>(t.surfaces[value - 1]) : nullptr;
}

} // namespace Vesk
