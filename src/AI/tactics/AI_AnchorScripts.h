// The process-wide anchor script cache the tactics keep.
#pragma once

namespace Vesk::kavrel::ai
{

// Makes the cache the one the AI's AnchorScriptsManager calls go to (RegisterTacticsLevelAI).
void RegisterAnchorScriptCache();

} // namespace Vesk::kavrel::ai
