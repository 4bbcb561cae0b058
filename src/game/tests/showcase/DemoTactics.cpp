// The demo level's tactical question (see the header).
#include "game/tests/showcase/DemoTactics.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_Manager.h"
#include "AI/tactics/AI_TacticalField.h"
#include "AI/tactics/AI_TacticalService.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/Level.h"
#include "Core/GlobalObject.h"
#include "Core/Log.h"
#include "RenderSystem/DebugDraw.h"
#include "UI/DebugOutput.h"

namespace Vesk::kavrel
{

// Keeps a question to the tactical service going while a level runs. Frame counts time and calls
// Ask, which parses the query text, samples the tactical field on a circle and enqueues the
// question with this object as receiver. OnTarget stores the answer, a later Frame logs it through
// LogAnswer, and PrintDebug draws it with the samples. The answer and sample members are shared
// between these paths and are touched only under m_Lock; the timer and the question counters are
// used without it.
const char* DemoTactics::Query()
{
    // Built on the first call and kept, so the pointer returned stays valid for later callers.
    static const std::string query = []
    {
        // The whole query must fit in 191 characters; snprintf would cut a longer one silently.
        char text[192];
        std::snprintf(text, sizeof text,
                      "best_target_border ? radius = %.1f, field = FIELD_PLAYER_SAFETY:0.25 | "
                      "FIELD_ROOT_EMPIRIC:0.25 | FIELD_DISTANCE_EMPIRIC:0.75 | FIELD_NEAR_ACTORS:0.2",
                      double(kRadius));
        return std::string(text);
    }();
    return query.c_str();
}

namespace
{
GlobalObjectWrapper<TDebugOutput<DemoTactics>, 1> g_TacticsView("ai_draw_tactics", false);
constexpr uint32_t kAnswerColour = 0xFFFFD040u, kSampleColour = 0xFF40C0FFu;
} // namespace

DemoTactics::DemoTactics()
{
    if (TDebugOutput<DemoTactics>* view = g_TacticsView)
        view->Add(this);
}

DemoTactics::~DemoTactics()
{
    if (TDebugOutput<DemoTactics>* view = g_TacticsView)
        view->Remove(this);
}

void DemoTactics::Release()
{
    // The question counters are left alone, so ids go on rising from one level to the next.
    m_Level = nullptr;
    m_Elapsed = 0.0f;
    std::lock_guard<std::mutex> guard(m_Lock);
    m_HasAnswer = false;
    // An answer delivered but not yet printed is dropped here, not logged in the next level.
    m_Logged = true;
    m_NumSamples = 0;
}

void DemoTactics::Frame(Level* level, ai::Actor* guard, float dt)
{
    // Comes before the null check, so a waiting answer is printed even in a frame without a level.
    LogAnswer();
    if (level == nullptr)
        return;
    if (level != m_Level)
    {
        m_Level = level;
        m_Elapsed = 0.0f;
    }
    m_Elapsed += dt;
    if (m_Elapsed < kInterval)
        return;
    // The remainder is carried over: 4.02 s leaves 0.02 s. A frame asks at most once, so 9 s
    // leaves 5 s and the next frame asks again. The interval is spent even when Ask returns early.
    m_Elapsed -= kInterval;
    Ask(level, guard);
}

void DemoTactics::Ask(Level* level, ai::Actor* guard)
{
    auto* manager = dynamic_cast<ai::Manager*>(level->GetAI());
    BaseCombatActor* character = level->GetPlayer();
    if (manager == nullptr || guard == nullptr || character == nullptr || character->m_Node == nullptr)
        return;
    auto* service =
        dynamic_cast<ai::TacticalService*>(ai::GetComponentAt(manager, ai::COMPONENT_TACTICAL_SERVICE));
    auto* field = dynamic_cast<ai::TacticalField*>(ai::GetComponentAt(manager, ai::COMPONENT_TACTICAL_FIELD));
    if (service == nullptr || field == nullptr)
        return;
    // The shared field is the AI thread's while it steps.
    manager->WaitFrame();
    const Vector3 centre = character->m_Node->GetWorldPosition();
    ai::TacticalService::ServiceQuery query;
    char error[160];
    if (!service->ParseQuery(guard, centre, Query(), query, error, sizeof(error)))
    {
        LogWarning("WARNING: Tactics: the demo query was refused: %s", error);
        return;
    }
    // The field's values round the player, as the service will see them.
    Vector3 points[kSamples];
    float values[kSamples];
    {
        ai::TacticalField::UnlockScope scope(field);
        // Locked with the region and fields of the parsed query, so the samples belong to the
        // question enqueued below.
        field->Lock(guard, query.TacticalState.m_Region, query.TacticalState.m_Fields);
        field->SetState(query.TacticalState);
        for (uint32_t i = 0; i < kSamples; ++i)
        {
            // Eight steps of 45 degrees: i = 2 gives a quarter turn, the point kRadius along z
            // from the centre.
            const float a = 6.2831855f * float(i) / float(kSamples);
            points[i] = Vector3(centre.x + kRadius * std::cos(a), centre.y, centre.z + kRadius * std::sin(a));
            values[i] = field->ValueAt(points[i]);
        }
        field->Unlock();
    }
    {
        // The sampling went into local arrays, so the lock is held just for the copy and the
        // overlay sees a complete set.
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Centre = centre;
        for (uint32_t i = 0; i < kSamples; ++i)
        {
            m_SamplePoints[i] = points[i];
            m_SampleValues[i] = values[i];
        }
        m_NumSamples = kSamples;
    }
    query.receiver = this;
    // Must be set before Enqueue, which takes the query with its id; the first question is number
    // 1.
    query.userId = ++m_UserId;
    service->Enqueue(query);
    ++m_Asked;
    LogPrintf("Tactics: guard %s asks for a point round the player (%.1f %.1f %.1f): \"%s\"",
              guard->GetLogName(), centre.x, centre.y, centre.z, Query());
}

void DemoTactics::OnTarget(uint32_t userId, const void* data)
{
    const auto* result = static_cast<const ai::TacticalService::Result*>(data);
    std::lock_guard<std::mutex> guard(m_Lock);
    m_HasAnswer = true;
    m_Logged = false;
    m_AnswerId = userId;
    // Null data counts as an answer without a point.
    m_Found = result != nullptr && result->found;
    m_Answer = m_Found ? result->point : Vector3(0.0f, 0.0f, 0.0f);
}

void DemoTactics::LogAnswer()
{
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_Logged)
        return;
    m_Logged = true;
    // Counts answers as they are logged, those without a point included; two deliveries between
    // frames count once.
    ++m_Answered;
    if (m_Found)
        LogPrintf("Tactics: answer %u: the point (%.1f %.1f %.1f), %.1f from the player", m_AnswerId, m_Answer.x,
                  m_Answer.y, m_Answer.z, (m_Answer - m_Centre).GetLength());
    else
        LogPrintf("Tactics: answer %u: no point round the player", m_AnswerId);
}

void DemoTactics::PrintDebug(RenderServer* rs, DebugOutputDevice* device)
{
    if (device == nullptr)
        return;
    std::lock_guard<std::mutex> guard(m_Lock);
    char text[64];
    for (uint32_t i = 0; i < m_NumSamples; ++i)
    {
        std::snprintf(text, sizeof(text), "field %.3f", double(m_SampleValues[i]));
        const float at[3] = {m_SamplePoints[i].x, m_SamplePoints[i].y, m_SamplePoints[i].z};
        device->AddMessage("AI", text, kSampleColour, at);
    }
    if (m_HasAnswer && m_Found)
    {
        std::snprintf(text, sizeof(text), "tactical answer %u", m_AnswerId);
        const float at[3] = {m_Answer.x, m_Answer.y, m_Answer.z};
        device->AddMessage("AI", text, kAnswerColour, at);
        // The text marks do without a render server; only the line is left out.
        if (rs != nullptr)
            DebugDraw::Line(m_Centre, m_Answer, kAnswerColour);
    }
}

} // namespace Vesk::kavrel
