// Task objects for the tests of the actor's task side and the schedule: the common task base's
// answers and a task that records every hook it receives.
#pragma once

#include <string>
#include <vector>

#include "AI/manager/AI_Object.h"
#include "AI/tasks/AI_Task.h"
#include "AI/actors/AI_TaskDeclaration.h"

namespace Vesk::kavrel::ai::testkit
{

// One line per hook: "<task name>:<hook>".
using CallLog = std::vector<std::string>;

// A declaration with the default settings, for tasks whose declaration a test does not care about
// (every task has one).
inline TaskDeclaration* PlainDeclaration()
{
    static TaskDeclaration declaration;
    return &declaration;
}

class RecordingTask : public IDifficultTask
{
public:
    RecordingTask(Actor* parent, TaskDeclaration* declaration, const char* name, CallLog* log)
        : IDifficultTask(parent, declaration), m_Name(name), m_Log(log)
    {
    }

    void Init() override { Note("Init"); }
    void Pause() override { Note("Pause"); }
    void Resume() override { Note("Resume"); }
    void Stop() override { Note("Stop"); }
    void Fail() override { Note("Fail"); }
    void DeleteThis() override
    {
        Note("Delete");
        delete this;
    }
    bool PrepareStart() override { return m_Accept; }
    bool ReadParams(const utility::VariantTableParams*) override { return m_AcceptParams; }
    void OnRoomEvent() override { Note("Room"); }
    void OnSeeBody(Object* body) override { Note(body != nullptr && body->IsBody() ? "SeeBody" : "SeeBody none"); }
    const char* GetCurrentStateName() override { return m_State.c_str(); }
    bool OnEvent(int32_t kind, utility::Variant, utility::Variant) override
    {
        Note("Event" + std::to_string(kind));
        return true;
    }
    void SetParam(const char* name, const utility::Variant*) override { Note(std::string("Param ") + name); }

    void Note(const std::string& what)
    {
        if (m_Log != nullptr)
            m_Log->push_back(m_Name + ":" + what);
    }

    std::string m_Name;
    CallLog* m_Log;
    bool m_Accept = true;
    bool m_AcceptParams = true;
    std::string m_State;
};

} // namespace Vesk::kavrel::ai::testkit
