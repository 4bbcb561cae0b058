// The physics callback of a node's owner: wakes (activates) its physics or releases it.
#pragma once

namespace Vesk
{

class IPhysicsCallback
{
public:
    virtual bool ActivatePhysics() = 0;
    virtual void DeactivatePhysics() = 0;
    virtual ~IPhysicsCallback() = default;
};

} // namespace Vesk
