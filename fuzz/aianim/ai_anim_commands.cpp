// Any bytes as an animation command text (after four bytes of the NPC's conditions) on the demo
// guard's database, with and without a current record.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "AI/npc/AI_AnimationConfigurator.h"
#include "Core/GlobalObject.h"
#include "Core/VScript.h"
#include "Core/VScriptSave.h"
#include "databuilder/AIAnimationDemo.h"

#include "../QuietLog.h"

namespace
{
using namespace Vesk;
using namespace Vesk::kavrel::ai;

// The demo tree is written to memory and loaded back as a script image, so the configurator reads
// it by the ordinary loading path. Members are destroyed in reverse order, so the configurator
// goes before the script and the script before the image bytes.
struct Database
{
    Database()
    {
        VScriptSave::Block root(VScriptSave::Block::Root{});
        demo::AddDemoAnimations(root);
        char* data = nullptr;
        size_t size = 0;
        std::FILE* fp = open_memstream(&data, &size);
        root.Write(fp);
        // The stream sets data and size for good only when flushed or closed, so the close comes
        // before the copy. The buffer is then the caller's to free.
        std::fclose(fp);
        image.assign(data, size);
        std::free(data);
        config = std::make_unique<AnimationConfigurator>(nullptr);
        config->LoadConfig(script.Load(image.data(), uint32_t(image.size()), "demo"));
    }
    std::string image;
    VScript script;
    std::unique_ptr<AnimationConfigurator> config;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::QuietLog();
    static const bool started = []
    {
        GlobalObjectManager::Build();
        return true;
    }();
    (void)started;
    static Database db;
    if (size < 4 || size > 4096)
        return 0;
    AnimationConfigurator::SelectionInput input;
    std::memcpy(&input.Conditions, data, 4);
    // The copy adds the terminating zero that the raw input lacks. A zero byte inside the input
    // ends the command text early, since only c_str() is passed on.
    const std::string text(reinterpret_cast<const char*>(data) + 4, size - 4);
    AnimationConfigurator::AnimCommand command;
    const int32_t result = db.config->ProcessCommand(text.c_str(), command, nullptr);
    // Without a selection input, 1, -1 and -2 are the only accepted results.
    if (result != 1 && result != -1 && result != -2)
        std::abort();
    for (uint32_t i = 0; i < db.config->GetNumAnimInfos(); i += 3)
    {
        input.CurrentAnimInfo = db.config->GetAnimInfoAt(i);
        input.VariantIndex = int32_t(i % 3) - 1;
        db.config->ProcessCommand(text.c_str(), command, &input);
        if (command.pInfo != nullptr && command.pInfo->NumAnimations < 1)
            std::abort();
    }
    return 0;
}
