// What the world's physics reads of the game's surface descriptions, the objects collision faces
// point at: a surface's sound tag and its physics material. The game's surface registry sits
// above the world, so it registers these hooks when it starts; without them a surface gives
// neither.
#pragma once

namespace Vesk
{

struct SurfacePhysicsHooks
{
    // The sound tag of collision events on the surface, or null.
    const char* (*SoundTag)(const void* surface) = nullptr;
    // The physics material the surface is bound to, or null (none named, or not bound yet).
    void* (*PhysicsMaterial)(const void* surface) = nullptr;
    // Binds every surface that names a physics material and is not bound yet to what resolve
    // gives for the name (surfaces bound before keep their material).
    void (*BindPhysicsMaterials)(void* (*resolve)(const char* name)) = nullptr;
};

// Replaces the hooks (an empty set removes them).
void SetSurfacePhysicsHooks(const SurfacePhysicsHooks& hooks);
const SurfacePhysicsHooks& GetSurfacePhysicsHooks();

// Through the hooks: null for a null surface or without them.
const char* GetSurfaceSoundTag(const void* surface);
void* GetSurfacePhysicsMaterial(const void* surface);
void BindSurfacePhysicsMaterials(void* (*resolve)(const char* name));

} // namespace Vesk
