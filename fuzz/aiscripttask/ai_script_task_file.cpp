// Any bytes as a script-task file: the translation must finish and, when it accepts the text,
// the loader runs it (under an instruction budget) and answers a class table or nothing. A file
// that loads is answered from the cache the second time.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "AI/tasks/routine/AI_TaskScriptScript.h"
#include "Core/RootServer.h"
#include "Script/ScriptManager.h"

#include "../EngineGlobals.h"
#include "../MemoryFile.h"
#include "ScriptBudget.h"

using namespace Vesk;
using namespace Vesk::kavrel::ai;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::StartEngineGlobals();
    if (size > (1u << 16))
        return 0;
    static RootServer* root = new RootServer();
    (void)root;
    static ScriptManager* host = []
    {
        auto* made = new ScriptManager();
        vfuzz::LimitScripts(*made);
        return made;
    }();
    TaskScriptScript* loader = TaskScriptScript::Get();
    if (loader == nullptr)
        __builtin_trap();

    std::string translated;
    const bool accepted = TaskScriptScript::Preprocess(reinterpret_cast<const char*>(data), size, &translated);
    if (!accepted)
        return 0;
    loader->Register(host);
    const char* name = "fuzz_job.lua";
    if (vfuzz::AddMemoryFile(name, data, size))
    {
        const char* first = loader->LoadScript(name);
        const std::string firstName = first != nullptr ? first : "";
        const char* second = loader->LoadScript(name);
        if (first != nullptr && (second == nullptr || firstName != second))
            __builtin_trap();
        VFS_RemoveMemoryFile(name, 1);
    }
    // Every input starts with an empty cache.
    loader->Unregister(host);
    return 0;
}
