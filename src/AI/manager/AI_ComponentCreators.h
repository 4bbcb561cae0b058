// The creators of the component classes that live in the folders above the manager. Each of
// those folders registers its classes here through one function of its own, which the program
// calls (through RegisterLevelAI) before it makes the first manager; the factory asks
// this table for every id it does not build itself.
#pragma once

#include <atomic>
#include <new>
#include <cstdint>

#include "AI/foundation/ai_common.h"

namespace Vesk::kavrel::ai
{

class IComponent;
class Manager;

using ComponentCreator = IComponent* (*)(Manager* manager);

class ComponentCreators
{
public:
    // Gives the id its creator; registering the same creator again is harmless. An id past the
    // table, a null creator or a second creator for an id that has one is an assertion and
    // changes nothing (false).
    bool Register(uint32_t classId, ComponentCreator creator);
    // The registered creator of the id, or null.
    ComponentCreator Find(uint32_t classId) const;
    // A new component of the id made by its creator; an id without one is an assertion that
    // names it, and null.
    IComponent* Create(Manager* manager, uint32_t classId) const;

    // The process's table, the one the factory reads.
    static ComponentCreators& Get();

private:
    std::atomic<ComponentCreator> m_Creators[NUM_COMPONENTS] = {};
};

// A creator of a component class built from the manager alone.
template <typename T>
IComponent* CreateComponentOf(Manager* manager)
{
    return new (std::nothrow) T(manager);
}

} // namespace Vesk::kavrel::ai
