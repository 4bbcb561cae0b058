// The actors' codecs of the save stream's references (AI_SaveReferenceCodecs.h): actors, AI
// objects and tagged values.
#pragma once

namespace Vesk::kavrel::ai
{

// Registers the actor, object and tagged value codecs; RegisterLevelAI calls it.
void RegisterActorsSaveReferences();

} // namespace Vesk::kavrel::ai
