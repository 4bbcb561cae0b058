// Ragdoll state files: a character's ragdoll written to a file of its own and read back, for
// scripts that stage a body once and lay it down the same way later. The file is the four
// characters 'RAGG', the version 256 (both 32-bit little-endian) and the ragdoll's own saved state.
//
// Files live in one folder under the user folder, which the program names at start-up; a script
// names only the file, so nothing else on disk can be written or read through it.
#pragma once

#include <cstdint>
#include <string>

namespace Vesk
{
class ISave;
class ILoad;
class INodeRagdollController;
} // namespace Vesk

namespace Vesk::kavrel
{

inline constexpr uint32_t kRagdollStateMagic = 0x52414747u; // 'RAGG'
inline constexpr uint32_t kRagdollStateVersion = 256;

// The folder of ragdoll state files; empty (the default) refuses every save and load.
void SetRagdollStateFolder(const std::string& folder);
const std::string& GetRagdollStateFolder();

// A plain file name: not empty, at most 64 characters, no folder separators, no drive, and not
// "." or "..".
bool IsRagdollStateName(const char* name);

// The header and the ragdoll's state; false when a write fails.
bool WriteRagdollState(ISave& save, INodeRagdollController& ragdoll);
// False for a short stream, a wrong magic or version, or a state the ragdoll refuses (which
// leaves it as it was).
bool ReadRagdollState(ILoad& load, INodeRagdollController& ragdoll);

// The file of that name in the folder, written beside and renamed over it; false (with a warning)
// for a refused name, no folder or a failed write.
bool SaveRagdollStateFile(const char* name, INodeRagdollController& ragdoll);
// "WARNING: Failed to load ragdoll state <name>" when the file cannot be opened.
bool LoadRagdollStateFile(const char* name, INodeRagdollController& ragdoll);

} // namespace Vesk::kavrel
