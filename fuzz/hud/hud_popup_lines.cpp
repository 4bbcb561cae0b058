// Any bytes as the objective calls a level script can make: each op is three bytes (kind, task
// index, title length) followed by that many title bytes, which become the task's title; kind 5
// takes the title as its reason text. The pop-up keeps at most 12 lines inside its 384 bytes, each
// ending inside the buffer, and the lines' bytes add up to the length used.
#include "Client/hud/Hud.h"
#include "Client/hud/HudRadarShared.h"
#include "Client/player/ActorControl.h"
#include "Client/app/Level.h"

#include "../QuietLog.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace
{
Vesk::kavrel::Level* g_Level = nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    vfuzz::QuietLog();
    if (size > 4096)
        return 0;
    if (g_Level == nullptr)
    {
        kavrel::RegisterLevelControls();
        g_Level = new kavrel::Level();
        hud::s_Host.activeLevel = [] { return g_Level; };
    }
    hud::ResetObjectiveServices();
    g_Level->m_NumMissionTasks = 0;
    size_t at = 0;
    // Each op takes at least three bytes: the loop is bounded by the input's size.
    while (at + 3 <= size)
    {
        const int32_t kind = data[at] % 7;
        const int32_t index = int32_t(data[at + 1] % 16) - 2;
        const size_t length = std::min<size_t>(data[at + 2], size - at - 3);
        const std::string title(reinterpret_cast<const char*>(data + at + 3), length);
        at += 3 + length;
        if (index >= 0 && index < kavrel::Level::MAX_MISSION_TASKS)
        {
            while (g_Level->m_NumMissionTasks <= index)
                g_Level->m_MissionTasks[g_Level->m_NumMissionTasks++] = kavrel::Level::MissionTask();
            g_Level->m_MissionTasks[index].name = title.c_str();
        }
        hud::ShowObjectivePopup(kind, index, kind == 5 && !title.empty() ? title.c_str() : nullptr);
        const int32_t count = hud::s_ObjectivePopupCount;
        const int32_t used = hud::s_ObjectivePopupTextLength;
        if (count < 0 || count > hud::kMaxPopupLines || used < 0 || used >= hud::kPopupBufferSize)
            __builtin_trap();
        const char* const* lines = hud::GetObjectivePopupLines();
        int32_t sum = 0;
        for (int32_t i = 0; i < count; ++i)
        {
            if (lines[i] == nullptr || lines[i] < lines[0] || lines[i] >= lines[0] + hud::kPopupBufferSize)
                __builtin_trap();
            const size_t room = size_t(lines[0] + hud::kPopupBufferSize - lines[i]);
            const void* end = std::memchr(lines[i], 0, room);
            if (end == nullptr)
                __builtin_trap();
            sum += int32_t(static_cast<const char*>(end) - lines[i]) + (hud::s_ObjectivePopupState == 5 ? 0 : 1);
        }
        if (count > 0 && sum != used)
            __builtin_trap();
        if (std::memchr(hud::s_ObjectivePopupTitle, 0, sizeof(hud::s_ObjectivePopupTitle)) == nullptr)
            __builtin_trap();
    }
    return 0;
}
