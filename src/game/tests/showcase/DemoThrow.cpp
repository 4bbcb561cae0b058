/*
 * Throws the level's first loose throwable once and follows it until it leaves the level's item
 * list or kMaxFrames have passed. Frame picks the item with FindDemoThrowable on the first ready
 * frame, launches it from above its place, then counts frames while StillInLevel still finds its
 * pointer. m_Reported ends the routine for good.
 */
#include "game/tests/showcase/DemoThrow.h"

#include "Client/objects/BaseEquipment.h"
#include "Client/app/Level.h"
#include "Core/Log.h"

namespace Vesk::kavrel
{

BaseThrowable* FindDemoThrowable(Level& level)
{
    for (ListStruct* l = level.m_GeneralItems.BeginIt; l != nullptr; l = l->NextIt)
        if (auto* item = dynamic_cast<BaseThrowable*>(static_cast<ObjectClass*>(l)); item != nullptr && item->IsWorldAttached())
            return item;
    return nullptr;
}

namespace
{

// Whether the thrown item is still one of the level's.
bool StillInLevel(Level& level, const BaseThrowable* item)
{
    // Only addresses are compared; the item itself is not touched, as it may be gone by now.
    for (ListStruct* l = level.m_GeneralItems.BeginIt; l != nullptr; l = l->NextIt)
        if (static_cast<ObjectClass*>(l) == item)
            return true;
    return false;
}

} // namespace

void DemoThrow::Frame(Level* level, bool ready)
{
    if (level == nullptr || m_Reported)
        return;
    if (m_Level == nullptr)
    {
        if (!ready)
            return;
        BaseThrowable* bottle = FindDemoThrowable(*level);
        // Set even when no bottle is found, so Thrown() turns true either way and this branch does
        // not run twice.
        m_Level = level;
        if (bottle == nullptr)
        {
            LogPrintf("Demo throw: the level has no throwable to throw");
            m_Reported = true;
            return;
        }
        const Vector3 from = bottle->GetModelNode().GetWorldPosition() + Vector3(0.0f, kLift, 0.0f);
        const Vector3 velocity(kSpeedX, kSpeedY, 0.0f);
        bottle->DetachFromWorld();
        bottle->AttachToWorld(from, velocity, nullptr, nullptr);
        LogPrintf("Demo throw: <%s> thrown from (%.2f, %.2f, %.2f) at (%.1f, %.1f, %.1f)", bottle->m_Name,
                  double(from.x), double(from.y), double(from.z), double(velocity.x), double(velocity.y),
                  double(velocity.z));
        m_Thrown = bottle;
        return;
    }
    if (level != m_Level)
    {
        // The level was replaced while the bottle flew.
        m_Reported = true;
        return;
    }
    // The throwing frame returned earlier, so the count is 1 on the frame after it.
    ++m_Frames;
    if (!StillInLevel(*level, m_Thrown))
    {
        LogPrintf("Demo throw: the bottle landed after %d frames", m_Frames);
        m_Reported = true;
    }
    else if (m_Frames >= kMaxFrames)
    {
        // The item may be read here because the list check just above still found it.
        const Vector3 at = m_Thrown->GetModelNode().GetWorldPosition();
        LogPrintf("Demo throw: the bottle still flies after %d frames, at (%.2f, %.2f, %.2f)", m_Frames,
                  double(at.x), double(at.y), double(at.z));
        m_Reported = true;
    }
}

} // namespace Vesk::kavrel
