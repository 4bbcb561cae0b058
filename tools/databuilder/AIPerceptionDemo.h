// The demo's sound types: the "#sound_types" block of the base AI configuration and its
// attention logic.
#pragma once

#include "Core/VScriptSave.h"

namespace Vesk::demo
{

// The attention logic the "sound_types" block names; it is packed under the same name.
inline constexpr const char* kDemoAttentionLogic = "Scripts\\logic\\attention.veskvs";

// Fills the "sound_types" block: the twelve kinds and the attention logic.
void AddDemoSoundTypes(VScriptSave::Block& soundTypes);

// The attention logic's tree: a register machine that goes from each heard sound's state to an
// attention state and writes "attention", "attention_source" and "inform_player_position".
void FillDemoAttentionLogic(VScriptSave::Block& root);

} // namespace Vesk::demo
