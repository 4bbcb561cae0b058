// Every few seconds of the demo level the tactical service is asked, with the query text a
// combat task gives it, for a point round the player for the demo guard. The service thread
// answers, the AI thread delivers, and the log prints the answer; the debug overlay's tactics
// view (console variable "ai_draw_tactics") marks the answer and the field's values sampled
// round the player.
#pragma once

#include <cstdint>
#include <mutex>

#include "AI/manager/AI_Object.h"
#include "Math/Vector3.h"
#include "game/DemoScale.h"

namespace Vesk
{
class RenderServer;
class DebugOutputDevice;
} // namespace Vesk

namespace Vesk::kavrel
{

class Level;
namespace ai
{
class Actor;
}

class DemoTactics : public ai::ITargetReceiver
{
public:
    DemoTactics();
    ~DemoTactics();
    DemoTactics(const DemoTactics&) = delete;
    DemoTactics& operator=(const DemoTactics&) = delete;

    // Once a frame with the frame's step; guard: the demo guard's actor or null.
    void Frame(Level* level, ai::Actor* guard, float dt);
    // Drops the level's pointers before it goes.
    void Release();
    int32_t Asked() const { return m_Asked; }
    int32_t Answered() const { return m_Answered; }

    // The overlay's marks: the last answer and the field samples of its question.
    void PrintDebug(RenderServer* rs, DebugOutputDevice* device);

    // ---- ITargetReceiver: the AI thread hands the answer here ----
    void OnTarget(uint32_t userId, const void* data) override;
    int32_t GetReceiverType() override { return TR_CLASS_ANALYZER; }

    static constexpr float kInterval = 4.0f;
    static constexpr uint32_t kSamples = 8;
    // The circle round the player the question looks at, and the question of a combat task
    // taking cover round its enemy.
    static constexpr float kRadius = 9.0f * kDemoScale;
    static const char* Query();

private:
    void Ask(Level* level, ai::Actor* guard);
    void LogAnswer();

    Level* m_Level = nullptr;
    float m_Elapsed = 0.0f;
    int32_t m_Asked = 0;
    int32_t m_Answered = 0;
    uint32_t m_UserId = 0;

    // Written by the AI thread's delivery, read by the main thread and the overlay.
    std::mutex m_Lock;
    bool m_HasAnswer = false;
    bool m_Logged = true;
    bool m_Found = false;
    uint32_t m_AnswerId = 0;
    Vector3 m_Answer{0.0f, 0.0f, 0.0f};
    Vector3 m_Centre{0.0f, 0.0f, 0.0f};
    Vector3 m_SamplePoints[kSamples];
    float m_SampleValues[kSamples] = {};
    uint32_t m_NumSamples = 0;
};

} // namespace Vesk::kavrel
