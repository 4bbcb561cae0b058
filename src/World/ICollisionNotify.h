// The collision listener a level gives its world: once per physics hand-off it receives the
// strong impacts of the last pass, one record per source, destination and surface.
#pragma once

#include <cstdint>

namespace Vesk
{

struct PhysicsCollisionInfo;

class ICollisionNotify
{
public:
    virtual void OnCollisions(const PhysicsCollisionInfo* records, int32_t count) = 0;

protected:
    ~ICollisionNotify() = default;
};

} // namespace Vesk
