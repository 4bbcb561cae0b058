// The factories of the game's object families, one global object each. A factory whose objects
// are not built yet answers every sub-class it accepts with null and says so in the log.
#pragma once

#include "Client/BaseCombatWeapon.h"
#include "Client/ItemFactories.h"
#include "Client/ObjectClass.h"

namespace Vesk::kavrel
{

// A family whose objects come with a later part of the game: it knows which sub-classes it
// will make and reports each request for one as not made yet.
class PendingObjectFactory : public ObjectClassFactory
{
public:
    ObjectClass* Allocate(uint16_t subClass) override;
    uint16_t GetSuperClassID() const override { return m_SuperClass; }

protected:
    PendingObjectFactory(uint16_t superClass, const char* family) : m_SuperClass(superClass), m_Family(family) {}
    // True for the sub-classes of the family.
    virtual bool Accepts(uint16_t subClass) const = 0;
    // What an unknown sub-class gets reported with besides the null result.
    virtual void OnUnknown(uint16_t subClass) const { (void)subClass; }

private:
    uint16_t m_SuperClass;
    const char* m_Family;
};

// Sub-class 1 gives a new combat character; any other sub-class null.
class ActorFactory : public ObjectClassFactory
{
public:
    ActorFactory() { Register(); }
    ObjectClass* Allocate(uint16_t subClass) override;
    uint16_t GetSuperClassID() const override { return BASEACTOR_SUPER_CLASSID; }
};

} // namespace Vesk::kavrel
