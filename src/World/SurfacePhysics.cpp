/*
 * Holds one process-wide set of hooks and forwards surface queries to it.
 */
#include "World/SurfacePhysics.h"

namespace Vesk
{

namespace
{
SurfacePhysicsHooks s_Hooks;
}

// Copies the whole set, so a member left null in hooks drops the one registered before.
void SetSurfacePhysicsHooks(const SurfacePhysicsHooks& hooks)
{
    s_Hooks = hooks;
}

const SurfacePhysicsHooks& GetSurfacePhysicsHooks()
{
    return s_Hooks;
}

const char* GetSurfaceSoundTag(const void* surface)
{
    return surface != nullptr && s_Hooks.SoundTag != nullptr ? s_Hooks.SoundTag(surface) : nullptr;
}

void* GetSurfacePhysicsMaterial(const void* surface)
{
    return surface != nullptr && s_Hooks.PhysicsMaterial != nullptr ? s_Hooks.PhysicsMaterial(surface) : nullptr;
}

// Does nothing without a resolver or hook, so it binds only when called after registration.
void BindSurfacePhysicsMaterials(void* (*resolve)(const char* name))
{
    if (resolve != nullptr && s_Hooks.BindPhysicsMaterials != nullptr)
        s_Hooks.BindPhysicsMaterials(resolve);
}

} // namespace Vesk
