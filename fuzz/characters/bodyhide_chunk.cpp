// Any bytes as the level's "BODH" chunk: the places that hold something, found by their world
// object's save id in a level of three places, their hidden bodies looked for once every object
// exists (a live character, something that is no character, nothing), and the chunk written again.
#include "AI/tests/AI_MemoryStreams.h"
#include "Client/characters/BaseBodyHide.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/BufString.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "World/SimpleWorld.h"
#include "objects/BodyHideWriters.h"

#include "../mesh/MeshFuzz.h"

#include <cstdlib>
#include <cstring>

namespace
{

using namespace Vesk;
using namespace Vesk::kavrel;

// Three world objects: the demo's crate, a locker and a barrel; save ids 101 to 103.
class PlacesWorld : public SimpleWorld
{
public:
    const char* Model(WorldObject o) const
    {
        static const char* models[3] = {objwriters::kDemoCrateModel, "models\\props\\locker.vmf",
                                        "models\\props\\barrel.vmf"};
        return o >= 1 && o <= 3 ? models[o - 1] : nullptr;
    }
    const char* GetObjectModelName(WorldObject o) override { return Model(o); }
    void GetObjectMatrix(WorldObject o, Matrix4& out) override
    {
        if (Model(o) != nullptr)
            out = Matrix4::IDENTITY;
    }
    uint32_t GetObjectID(WorldObject o) override
    {
        return Model(o) != nullptr ? 0x50000000u + uint32_t(o) : 0;
    }
    int32_t GetSaveID(WorldObject o) override { return Model(o) != nullptr ? int32_t(o) + 100 : -1; }
    INode* ObjectToNode(WorldObject o) override { return Model(o) != nullptr ? &m_Nodes[o - 1] : nullptr; }
    void SetObjectAnimFrame(WorldObject, float, uint16_t*, uint16_t*) override {}

private:
    VmfNode m_Nodes[3];
};

// The templates the places are made from: the crate by its model, the locker by its id, the
// barrel by its model.
void LoadPlaceTemplates()
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    objwriters::AddBodyHideBlock(root, objwriters::DemoCrateBodyHide());
    objwriters::BodyHideDesc locker;
    locker.name = "Cupboard";
    locker.templateId = "LOCK";
    objwriters::AddBodyHideBlock(root, locker);
    root.NewBlock("BodyHide", "barrel");
    const std::vector<uint8_t> image = objwriters::VScriptImage(root);
    void* block = std::malloc(image.size());
    std::memcpy(block, image.data(), image.size());
    if (VFS_AddMemoryFile("fuzz_bodyhides.veskvs", block, int(image.size())) != 1)
        std::free(block);
    BaseBodyHide::LoadTemplates("fuzz_bodyhides.veskvs");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::StartEngine();
    if (!LoadBuffer::IsInitialized())
        LoadBuffer::Initialize(1 << 22);
    static const bool loaded = []
    {
        LoadPlaceTemplates();
        return true;
    }();
    (void)loaded;
    static PlacesWorld world;
    BaseBodyHide places[3];
    BaseBodyHide* hides[3] = {&places[0], &places[1], &places[2]};
    const uint32_t ids[3] = {0, StringToFourCC("LOCK"), 0};
    for (int i = 0; i < 3; ++i)
        places[i].InitFromWorldObject(nullptr, &world, WorldObject(i + 1), ids[i]);

    // Ids 1 to 4 as a save game numbers its objects: a character, a place, a plain value, nothing.
    BaseCombatActor body;
    int32_t notAnObject = 0;
    ILoad::RegisterPointer(static_cast<ObjectClass*>(&body), 1);
    ILoad::RegisterPointer(static_cast<ObjectClass*>(&places[0]), 2);
    ILoad::RegisterPointer(&notAnObject, 3);

    ai::test::MemoryLoad load(std::vector<uint8_t>(data, data + size));
    if (LoadBodyHides(&load, hides, 3))
    {
        RestoreBodyHides(hides, 3);
        ai::test::SerialSave save;
        SaveBodyHides(&save, hides, 3);
    }
    ILoad::ClearPointers();
    return 0;
}
