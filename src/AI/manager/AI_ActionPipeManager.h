// The action pipe manager (AI component 29): named pipes of actor commands that a level script
// records between AI.BeginPipe and AI.EndPipe, one command per AI.CommandPipe.
//
// Recording is a flag with its owner (the script state that began the pipe), never a lock held
// while script code runs: a pipe that its script did not end (the script failed, or forgot) is
// dropped at the manager's next main-thread step and at the level's end, so nothing stays
// blocked. Commands are not compiled yet: each is logged as not compiled and nothing is added, so
// stored pipes carry their names and indices only.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "Core/BufArray.h"
#include "Core/BufString.h"
#include "Core/CriticalSection.h"

class ActionPipeManager : public Vesk::kavrel::ai::IComponent
{
public:
    static constexpr uint32_t ClassId = Vesk::kavrel::ai::COMPONENT_ACTION_PIPE_MANAGER;
    // Parameters of one command, and the records of the table that holds them.
    static constexpr uint32_t MAX_PARAMS = 15;
    static constexpr uint32_t NUM_PARAM_RECORDS = 16;
    // Characters a text parameter keeps (its 32 bytes hold the terminator too).
    static constexpr uint32_t MAX_TEXT = 31;

    enum ParamType : uint32_t
    {
        PARAM_TEXT = 0,
        PARAM_FLOAT = 1,
        PARAM_INT = 2,
        PARAM_BOOL = 3,
    };

    // One typed parameter: a 32-byte value and its type.
    struct Param
    {
        union
        {
            char text[32];
            float f;
            int32_t i;
            bool b;
        } value;
        uint32_t type;
    };

    // One compiled command of a pipe (none are made until commands compile).
    struct Command
    {
        Command* next = nullptr;
    };

    struct Pipe
    {
        Vesk::BufString<16, 0> name;
        uint32_t index = 0;           // the number of stored pipes when it was begun
        Command* commands = nullptr;  // head of the pipe's command list
        uint32_t reserved = 0;
    };

    explicit ActionPipeManager(Vesk::kavrel::ai::Manager* manager);
    ~ActionPipeManager() override;

    // IComponent
    uint32_t GetClassId() const override { return ClassId; }
    const char* GetName() const override { return "action pipe manager"; }
    bool Initialize() override { return true; }
    bool LoadConfig(const Vesk::VScriptBlock*) override { return true; }
    // A recording still open here outlived the script run that began it: dropped with a warning.
    void UpdateMain() override;
    // The level ends: an open recording is dropped.
    void Shutdown() override;
    // One empty pass each: the pipes are not saved.
    bool Save(Vesk::ISave* stream) override;
    bool Load(Vesk::ILoad* stream) override;

    // Opens a pipe of that name for the owner. An open pipe of the same owner is ended (stored)
    // first; one of another owner, or a name already stored, refuses the new pipe with a warning.
    void BeginPipe(const char* name, const void* owner);
    // One command of the open pipe with its parameters (at most MAX_PARAMS are read). Logged as
    // not compiled; outside a pipe of this owner a warning, nothing else.
    void CommandPipe(const char* command, const Param* params, uint32_t count, const void* owner);
    // Stores the owner's open pipe and ends the recording; a warning when the owner has none open.
    void EndPipe(const void* owner);
    // Drops the open recording, if any, without storing it.
    void ResetRecording();

    // The first stored pipe of exactly that name, or null.
    const Pipe* FindPipe(const char* name) const;
    uint32_t NumPipes() const { return m_Pipes.Size(); }
    const Pipe& GetPipe(uint32_t index) const { return m_Pipes[index]; }
    bool HasActivePipe() const { return m_HasActivePipe; }
    const void* GetOwner() const { return m_Owner; }
    const Pipe& GetOpenPipe() const { return m_OpenPipe; }
    // The parameters of the last command given (what the compiler will read), and their number.
    const Param* GetLastParams() const { return m_LastParams; }
    uint32_t NumLastParams() const { return m_NumLastParams; }

private:
    static void ReleaseCommands(Command* head);

    mutable Vesk::CriticalSection m_Lock;
    Pipe m_OpenPipe;
    Vesk::BufArray<Pipe, 255> m_Pipes;
    bool m_HasActivePipe = false;
    const void* m_Owner = nullptr;
    Param m_LastParams[NUM_PARAM_RECORDS] = {};
    uint32_t m_NumLastParams = 0;
};
