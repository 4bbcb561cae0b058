// Combat characters: the characters that carry items and weapons (class AC, sub-class 1), made
// by the actor factory. Not yet: they carry nothing and fire nothing; what the factory makes keeps
// its template, name and model node.
#pragma once

#include "Client/BaseActor.h"

namespace Vesk::kavrel
{

class BaseCombatActor : public BaseActor
{
public:
    BaseCombatActor();
    ~BaseCombatActor() override;
};

} // namespace Vesk::kavrel
