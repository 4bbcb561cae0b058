// One declared kind of task: which built-in task class runs it, which logics choose its states,
// its flags, limits, intervals and named custom parameters. Filled by the task system from a
// "Task" block and never changed afterwards. The actors, the perception and the tactics read it;
// its code is the task framework's (AI/tasks/AI_TaskDeclaration.cpp).
#pragma once

#include <cstdint>

#include "AI/logic/AI_RegCash.h"
#include "Core/BufArray.h"
#include "Core/BufString.h"
#include "Core/RefPointer.h"
#include "Math/Vector3.h"

namespace Vesk
{
class VScriptBlock;
}

namespace Vesk::kavrel::ai
{

class Actor;
class IBaseTaskData;

namespace utility
{
class VariantTableParams;
}

namespace logic
{
// An ordered list of logic file names with the weapon bits each requires and excludes (1
// "pistol", 2 "mg"); the first entry that fits the actor's weapon mask is taken.
template <class T, int32_t N> class SimpleCondValue
{
public:
    struct Transition
    {
        uint32_t required = 0;
        uint32_t excluded = 0;
        T value;
    };
    void Add(uint32_t required, uint32_t excluded, const T& value)
    {
        m_Entries.PushBack({required, excluded, value});
    }
    // The first entry whose required bits are all in the mask and whose excluded bits all are
    // not; null when none fits.
    const T* Find(uint32_t mask) const
    {
        for (uint32_t i = 0; i < m_Entries.Size(); ++i)
        {
            const Transition& t = m_Entries[i];
            if ((t.required & mask) == t.required && (t.excluded & mask) == 0)
                return &t.value;
        }
        return nullptr;
    }
    uint32_t Size() const { return m_Entries.Size(); }
    const Transition& operator[](uint32_t index) const { return m_Entries[index]; }

private:
    BufArray<Transition, N> m_Entries;
};
} // namespace logic

class TaskDeclaration
{
public:
    enum Flag : uint32_t
    {
        F_SCRIPTED = 0x1,
        F_LOCAL_SINGLETHON = 0x2,
        F_CAN_DISABLED = 0x4,
        F_ACTUAL_ONLY = 0x8,
        F_ROOT = 0x10,
        F_USE_COVER_PRIORITY = 0x20,
        F_LIVE_TIME = 0x40,
        F_SERVICE_TASK = 0x100,
        F_COMBAT = 0x400,
        F_CALL_ALERT = 0x800,
        F_CHECK_NEAR_ANCHORS = 0x1000,
        F_RELAXED = 0x4000,
        F_IMPORTANT = 0x8000,
        F_PROTECTED = 0x10000,
    };
    static constexpr uint32_t DEFAULT_FLAGS = F_LOCAL_SINGLETHON | F_USE_COVER_PRIORITY;

    template <class T> struct CustomParam
    {
        T value;
        BufString<32, 0> name;
        uint32_t input = 0; // non-zero for parameters of the "input" block
    };

    using CreateTaskProc = IBaseTaskData* (*)(Actor* actor, TaskDeclaration* declaration);
    using InitDeclarationProc = void (*)(RefPointer<StateRegCache>* stateCache, int32_t* conditionWord);

    static TaskDeclaration* New();
    static void Destroy(TaskDeclaration* declaration);

    // Reads a "Task" block; false when it is unusable (no internal task).
    bool Load(const VScriptBlock* block);
    bool SetInternalTask(const char* internalTaskName);
    void ReadCustomParams(const VScriptBlock* block, uint32_t input);

    // The first string (bool) parameter of that exact name, or null.
    const char* FindCustomString(const char* name) const;
    const bool* FindCustomBool(const char* name) const;
    // Copies every input parameter into the table; true when at least one was copied.
    bool FillInputParams(utility::VariantTableParams* params) const;

    int32_t GetTaskReg() const { return m_TaskReg; }
    bool HasFlag(uint32_t flag) const { return (m_Flags & flag) != 0; }

    uint32_t m_Flags = 0;
    int32_t m_TaskReg = -1;
    int32_t m_InternalTask = -1;
    uint8_t m_CoverPriority = 255;
    uint8_t m_DefaultAttention = 0;
    float m_LiveTime = 0.0f;
    float m_DisableCoeff = 1.0f;
    CreateTaskProc m_CreateTaskProc = nullptr;
    InitDeclarationProc m_InitDeclarationProc = nullptr;
    BufString<32, 0> m_Name;
    BufString<32, 0> m_ScriptFileName;
    BufArray<CustomParam<int32_t>, 4> m_IntParams;
    BufArray<CustomParam<BufString<32, 0>>, 2> m_StringParams;
    BufArray<CustomParam<bool>, 2> m_BoolParams;
    BufArray<CustomParam<float>, 4> m_FloatParams;
    BufArray<CustomParam<Vector3>, 4> m_VectorParams;
    logic::SimpleCondValue<BufString<32, 0>, 4> m_Logics;
    RefPointer<StateRegCache> m_StateRegCache;
    int32_t m_ConditionWord = 0;
    int32_t m_ShareCount = 0;
    int32_t m_TacticalGroupMaxTasks = -1;
    int32_t m_GlobalMaxTasks = -1;
    float m_SuccessTimeInterval = 0.0f;
    float m_FailedTimeInterval = 0.0f;
};

} // namespace Vesk::kavrel::ai
