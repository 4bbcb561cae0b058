// What the physics step calls on the body and scripted-motion controllers it simulates, in this
// order each pass: before the step, the step, and the building of the pass's contacts.
#pragma once

namespace Vesk
{

class IWorldPhysicsSimulatable
{
public:
    virtual void PreStep(float time) = 0;
    virtual void Step(float time) = 0;
    virtual void BuildContacts(float time) = 0;

protected:
    ~IWorldPhysicsSimulatable() = default;
};

} // namespace Vesk
