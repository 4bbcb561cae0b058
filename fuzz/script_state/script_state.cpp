// Any bytes as a scripted-motion controller's saved state. A state that is taken must hold the
// parts it announces within its size and only numbers; it then starts the script and takes a step.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Collision/Collision.h"
#include "Core/GlobalObject.h"
#include "TerrainWorld/NodePhysicsScriptController.h"
#include "World/INode.h"

#include "../QuietLog.h"

namespace
{

using namespace Vesk;

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    vfuzz::QuietLog();
    static const bool started = []
    {
        GlobalObjectManager::Build();
        InitCollisionTables();
        return true;
    }();
    (void)started;
    TPhysicsManager* manager = TPhysicsManager::m_Sg;
    if (manager == nullptr)
        return 0;
    INode node;
    auto* c = static_cast<NodePhysicsScriptController*>(manager->CreateController(NODECTRL_CLASSID_PHYSICS_SCRIPT, 0, false));
    Check(c != nullptr);
    c->SetNode(&node);
    if (c->LoadState(bytes, uint32_t(size)))
    {
        uint32_t bits;
        std::memcpy(&bits, bytes, 4);
        const size_t needed = 4 + ((bits & 1) ? 36 : 0) + ((bits & 2) ? 28 : 0) + ((bits & 4) ? 4 : 0);
        Check(bits <= 7 && needed <= size);
        if (c->GetOceanData() != nullptr)
            for (int i = 0; i < 9; ++i)
                Check(std::isfinite(c->GetOceanData()[i]));
        MoveScript s{};
        s.Flags = MoveScript::F_USE_LINEAR_VELOCITY;
        s.LinearVelocity = Vector3(1, 0, 0);
        c->Start(&s);
        c->PreStep(0.1f);
        c->BuildContacts(0.1f);
        c->Step(0.1f);
        Check(std::isfinite(c->GetPosition().x));
    }
    manager->DisposeController_Impl(c);
    manager->FlushReleases();
    return 0;
}
