// Any bytes as "Scripts\BodyHide.veskvs": the templates read, then looked up by id and by name.
#include "Client/characters/BaseBodyHide.h"
#include "Core/LoadBuffer.h"

#include "../mesh/MeshFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    using namespace Vesk::kavrel;
    vfuzz::StartEngine();
    if (!LoadBuffer::IsInitialized())
        LoadBuffer::Initialize(1 << 22);
    vfuzz::FuzzFile file("fuzz.veskvs", data, size);
    if (BaseBodyHide::LoadTemplates("fuzz.veskvs"))
        for (int32_t i = 0; i < BaseBodyHide::GetNumTemplates(); ++i)
        {
            const BodyHideTemplate* t = BaseBodyHide::GetTemplateAt(i);
            (void)BaseBodyHide::FindTemplate(t->TemplateId, t->GetName());
        }
    BaseBodyHide::ReleaseTemplates();
    return 0;
}
