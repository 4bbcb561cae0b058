// Any bytes as a configuration image whose root holds "Logic" records: the records are read, every
// record is looked up by its name and every kind name by its bit.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "AI/actors/AI_ActorProperties.h"
#include "Core/VScript.h"

#include "../QuietLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk::kavrel::ai;
    vfuzz::QuietLog();
    if (size > (1u << 20))
        return 0;
    std::vector<uint8_t> image(data, data + size);
    Vesk::VScript script;
    const Vesk::VScriptBlock* root = script.Load(image.data(), uint32_t(image.size()), "fuzz");
    if (root == nullptr)
        return 0;
    ActorPropertiesManager props(nullptr);
    props.LoadConfig(root);
    uint32_t bits = 0;
    for (uint32_t i = 0; i < props.GetNumRecords(); ++i)
    {
        const ActorProperties* record = props.GetRecord(i);
        const ActorProperties* found = props.GetActorProperties(record->m_Name.Get());
        if (found == nullptr)
            __builtin_trap();
        bits |= record->m_Mask;
    }
    // Every kind has a bit of its own.
    if (props.GetNumKinds() > ActorProperties::MAX_KINDS ||
        (bits & ~(props.GetNumKinds() >= 32 ? 0xFFFFFFFFu : (1u << props.GetNumKinds()) - 1u)) != 0)
        __builtin_trap();
    return 0;
}
