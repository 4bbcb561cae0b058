// The tactics' codecs of the save stream's references (AI_SaveReferenceCodecs.h): anchors.
#pragma once

namespace Vesk::kavrel::ai
{

// Registers the anchor-by-index and the anchor-or-fire-point codecs; RegisterLevelAI calls it.
void RegisterTacticsSaveReferences();

} // namespace Vesk::kavrel::ai
