// The characters' object factory (super class 'AC'). Its code and its global object are the
// characters' own (Client/characters/BaseCombatActor.cpp): it makes a combat character.
#pragma once

#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/ItemFactories.h"
#include "Client/app/ObjectClass.h"

namespace Vesk::kavrel
{

// Sub-class 1 gives a new combat character; any other sub-class null.
class ActorFactory : public ObjectClassFactory
{
public:
    ActorFactory() { Register(); }
    ObjectClass* Allocate(uint16_t subClass) override;
    uint16_t GetSuperClassID() const override { return BASEACTOR_SUPER_CLASSID; }
};

} // namespace Vesk::kavrel
