// Any bytes as an AI template file: every attribute set is rebuilt from it, the difficulty sets
// once more (which the manager skips), and the eye set is written back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "AI/manager/AI_AttributesCamouflage.h"
#include "AI/manager/AI_AttributesSence.h"
#include "AI/manager/AI_Template.h"
#include "Core/RootServer.h"
#include "Core/VScriptSave.h"

#include "../QuietLog.h"
#include "../TempFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk::kavrel::ai;
    vfuzz::QuietLog();
    static const std::string path = vfuzz::TempPath("vesk_fuzz_ai_template_", ".veskvs");
    static Vesk::RootServer* server = []
    {
        TemplateManager::Create();
        return new Vesk::RootServer();
    }();
    (void)server;
    if (size > (1u << 20))
        return 0;
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    if (fp == nullptr)
        return 0;
    std::fwrite(data, 1, size, fp);
    std::fclose(fp);

    TemplateManager* manager = TemplateManager::Get();
    if (manager->Rebuild(path.c_str(), 0x7F))
    {
        manager->Rebuild(path.c_str(), DIFFICULTY_ATTRIBUTES_MASK);
        Vesk::VScriptSave::Block out(Vesk::VScriptSave::Block::Root{});
        manager->GetAttributes(ATTRIBUTES_EYE)->Save(&out);
        manager->Get<CamouflageAttributes>()->FindMethod("Firing");
    }
    return 0;
}
