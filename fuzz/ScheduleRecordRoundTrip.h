// One fuzz input as a guard's task schedule: the bytes are loaded through the factory (a failed
// load leaves the schedule empty); a schedule that loads saves, loads again and saves the same
// bytes, and then runs the change phases that end its tasks one by one. The factory has the
// members `manager` (the AI manager) and `client` (the guard's character).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "AI/AI_TaskManager.h"
#include "AI/AI_Timer.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Core/ILoad.h"

namespace vfuzz
{

template <class Factory>
bool LoadSchedule(Vesk::kavrel::ai::TaskSchedule& schedule, Factory& factory, const std::vector<uint8_t>& bytes)
{
    Vesk::kavrel::ai::utility::Timer::ResetConnectedTimers();
    Vesk::kavrel::ai::test::MemoryLoad load(bytes);
    const bool loaded = schedule.Load(&load, &factory.manager, &factory);
    Vesk::kavrel::ai::utility::Timer::SyncConnectedTimers();
    return loaded;
}

template <class Factory> void ScheduleRecordRoundTrip(Factory& factory, const uint8_t* data, size_t size)
{
    using namespace Vesk;
    using namespace Vesk::kavrel::ai;
    ILoad::ClearPointers();
    ILoad::RegisterPointer(const_cast<IMessageListener*>(static_cast<const IMessageListener*>(&factory.client)), 1);
    const std::vector<uint8_t> bytes(data, data + size);
    TaskSchedule schedule;
    if (!LoadSchedule(schedule, factory, bytes))
    {
        if (!schedule.IsEmpty() || schedule.GetNumNewTasks() != 0)
            __builtin_trap();
        ILoad::ClearPointers();
        return;
    }
    test::MemorySave first;
    if (!schedule.Save(&first, &factory.manager, &factory))
        __builtin_trap();
    {
        TaskSchedule again;
        if (!LoadSchedule(again, factory, first.bytes))
            __builtin_trap();
        test::MemorySave second;
        if (!again.Save(&second, &factory.manager, &factory) || second.bytes != first.bytes)
            __builtin_trap();
    }
    const uint32_t rounds = schedule.GetNumTasks() + schedule.GetNumNewTasks() + 2;
    for (uint32_t i = 0; i < rounds; ++i)
    {
        schedule.ChangeTasks();
        schedule.StopCurrentTask(i & 1);
    }
    schedule.ChangeTasks();
    ILoad::ClearPointers();
}

} // namespace vfuzz
