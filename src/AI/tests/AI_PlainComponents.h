// A component factory whose every slot holds a plain component: of the slot's class id, but
// implementing none of the services' interfaces.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"

namespace Vesk::kavrel::ai::testkit
{

class PlainComponent : public IComponent
{
public:
    PlainComponent(Manager* m, uint32_t id) : IComponent(m), m_Id(id) {}
    uint32_t GetClassId() const override { return m_Id; }
    bool Save(ISave*) override { return true; }
    bool Load(ILoad*) override { return true; }
    uint32_t m_Id;
};

class PlainFactory : public ComponentFactory
{
public:
    IComponent* CreateComponent(Manager* m, uint32_t id) override { return new PlainComponent(m, id); }
};

} // namespace Vesk::kavrel::ai::testkit
