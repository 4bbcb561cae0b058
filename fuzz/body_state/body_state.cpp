// The first byte picks the body the blob is read into: a plain body, a hinged one with two
// springs, or one on a ball joint with one spring; the rest is the blob. A blob that is taken must
// have the size its parts announce, leave no value that is not a number, and write back a blob
// the same body takes again.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Collision/Collision.h"
#include "Core/GlobalObject.h"
#include "Physics/PhysicsWorld.h"
#include "TerrainWorld/NodeBodyPhysicsController.h"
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

void Start()
{
    static const bool started = []
    {
        GlobalObjectManager::Build();
        InitCollisionTables();
        return true;
    }();
    (void)started;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    vfuzz::QuietLog();
    Start();
    TPhysicsManager* manager = TPhysicsManager::m_Sg;
    if (size < 1 || manager == nullptr)
        return 0;
    physics::World world;
    INode node;
    node.m_LocalMatrix.SetTranslationPart(Vector3(2, 3, 0));
    PhysicsMaterialParams material{1.0f, 0.2f, 0.3f, 1.0f, 1.0f, 0.0f, nullptr, 1.0f, 1.0f, nullptr};
    auto* body = static_cast<NodeBodyPhysicsController*>(manager->CreateController(NODECTRL_CLASSID_PHYSICS_BODY, 0, false));
    const float box[6] = {-2, -3, -0.1f, 2, 3, 0.1f};
    Check(body != nullptr && body->Initialize(&material, PHYSICS_SHAPE_BOX, nullptr, 1.0f, &node, box));
    const uint32_t kind = bytes[0] % 3u;
    if (kind == 1)
    {
        body->SetWorldJoint(NodeBodyPhysicsController::WORLD_JOINT_HINGE, Vector3(0, 3, 0), Vector3(0, 1, 0));
        body->AddSpring(nullptr, Vector3(4, 8, 0), Vector3(2, 2, 0), 1.0f, 0.5f);
        body->AddSpring(nullptr, Vector3(4, 8, 3), Vector3(2, 2, 0), 1.0f, 0.5f);
    }
    else if (kind == 2)
    {
        body->SetWorldJoint(NodeBodyPhysicsController::WORLD_JOINT_BALL, Vector3(2, 6, 0), Vector3(0, 0, 0));
        body->AddSpring(nullptr, Vector3(2, 9, 0), Vector3(0, 0, 0), 1.0f, 1.0f);
    }
    const uint8_t* blob = bytes + 1;
    const uint32_t n = uint32_t(size - 1);
    if (body->LoadState(blob, n))
    {
        uint32_t flags;
        std::memcpy(&flags, blob, 4);
        uint32_t expected = 4;
        if (flags & 0x1u)
            expected += 8u * uint32_t(body->GetNumSprings());
        if (flags & 0x2u)
            expected += kind == 1 ? 156u : 92u;
        if (flags & 0x4u)
            expected += 24u;
        Check(n == expected);
        for (int32_t i = 0; i < body->GetNumSprings(); ++i)
            Check(!std::isnan(body->GetSpring(i)->RestLength) && !std::isnan(body->GetSpring(i)->Damping));
        body->AttachToWorld(&world);
        std::vector<uint8_t> again(size_t(body->GetStateSize()));
        Check(body->SaveState(again.data()));
        Check(body->LoadState(again.data(), uint32_t(again.size())));
    }
    manager->DisposeController_Impl(body);
    manager->FlushReleases();
    return 0;
}
