// One changed brush in the world's saved state: its state bits and user value, its exploded or
// replaced model, its matrix, collision and skin, its physics set-up and saved physics state, and
// its physics controller's state. A record read without its brush is read past field by field as
// far as its layout allows.
#include <cstring>
#include <string>
#include <vector>

#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "MeshSystem/VmfModelRef.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TWorldState.h"
#include "TerrainWorld/TerrainWorld.h"
#include "World/ExplosionDefines.h"
#include "World/INodePhysicsController.h"
#include "resvault/resvault.h"

namespace Vesk
{

namespace
{

// Each record has a fixed order of fields that SaveObject writes and the load side reads back step
// for step, so a change to one needs the same change to the other. The caller takes the save id
// from the stream; ReadObjectRecordHead then reads the leading fields and LoadObjectRecord the
// remainder. LoadObject goes straight through both, while LoadDynamicObject makes a new brush
// between them, because it needs the model name from the head. Model and physics set-up are put in
// place before the controller is started, and its saved state is applied last. False means the
// read failed; true with followable false means the stream can't be followed beyond this record.
constexpr uint8_t kObjectMark = 'p';
constexpr int32_t kMaxBlockSize = 0xFFFF; // physics data and state sizes are 16-bit values

// Null both for a brush without a controller and for one whose controller is of another type, so
// such a brush is saved as having none.
INodePhysicsController* PhysicsOf(const TWorldModel& m)
{
    return dynamic_cast<INodePhysicsController*>(m.m_PhysicsCtrl);
}

void WriteBlock(ISave& save, const void* data, uint32_t size)
{
    // A missing or oversized block becomes a size of 0 with no bytes after it, which the reader
    // takes as no block. 65535 bytes are still written; 65536 are not.
    if (data == nullptr || size > uint32_t(kMaxBlockSize))
        size = 0;
    save.WriteInt(int32_t(size));
    if (size > 0)
        save.WriteBytes(data, size);
}

// A block size of the record; false when it cannot be read or is not a 16-bit value.
bool ReadBlockSize(ILoad& load, int32_t& size)
{
    bool ok = true;
    size = load.GetInt(&ok);
    // Callers allocate by this size, so it is bounded before they see it: -1 and 65536 are both
    // refused.
    if (ok && (size < 0 || size > kMaxBlockSize))
    {
        LogPrintf("WARNING: TerrainWorld::LoadState - object block of %d bytes refused", size);
        return false;
    }
    return ok;
}

bool SkipBytes(ILoad& load, int32_t size)
{
    // The bytes are read into a throwaway buffer to move the stream on. A size of 0 reads nothing
    // and succeeds.
    std::vector<uint8_t> scratch(size_t(size > 0 ? size : 0));
    return size <= 0 || load.ReadBytes(scratch.data(), uint32_t(size));
}

} // namespace

bool TerrainWorld::ReadObjectRecordHead(ILoad& load, ObjectRecordHead& head)
{
    bool ok = true;
    head.state = uint32_t(load.GetInt(&ok));
    head.userValue = ok ? uint32_t(load.GetInt(&ok)) : 0u;
    if (!ok)
        return false;
    // The value and the two names are in the stream only when this bit is set: a state of 0x10
    // ends the head here, 0x10010 goes on to read them.
    if ((head.state & TMS_SAVE_NAMES) == 0)
        return true;
    head.explosionValue = load.GetDword(&ok);
    return ok && load.ReadString(head.explosionName) && load.ReadString(head.modelName);
}

bool TerrainWorld::SaveObject(TWorldModel* model, ISave& save, bool dynamicObject)
{
    if (model == nullptr)
        return false;
    TWorldModel& m = *model;
    // A dynamic object always carries its model's name: that is what makes it again at load.
    const uint32_t state = m.m_TMState | (dynamicObject ? uint32_t(TMS_SAVE_NAMES) : 0u);
    // For a dynamic object this id is that of the brush it came from, which LoadObjects reads as
    // the parent's id.
    save.WriteInt(int32_t(m.m_SaveID));
    save.WriteInt(int32_t(state));
    save.WriteInt(int32_t(m.m_UserValue));
    if (state & TMS_SAVE_NAMES)
    {
        save.WriteDword(m.m_ExplosionValue);
        save.WriteString(
            SavedRootName(m.m_ExplosionModel != nullptr ? m.m_ExplosionModel->m_Name.Get() : "", "models")
                .c_str());
        // A brush without a model writes an empty name, which keeps the field in place and makes
        // the loader leave the model alone.
        save.WriteString(SavedRootName(m.HasModel() ? m.GetModelName() : "", "models").c_str());
    }
    save.WriteMatrix4(m.GetWorldMatrix());
    save.WriteDword(uint32_t(m.m_NumCollisionMeshes));
    save.WriteDword(uint32_t(m.HasModel() ? m.GetModel().m_Skin : m.m_Skin));
    save.WriteChar(kObjectMark);
    INodePhysicsController* ctrl = PhysicsOf(m);
    save.WriteBool(ctrl != nullptr);
    WriteBlock(save, m.m_PhysicsInit, m.m_PhysicsInitSize);
    WriteBlock(save, m.m_PhysicsState, m.m_PhysicsStateSize);
    save.WriteInt(int32_t(m.m_PhysicsUserParam));
    if (ctrl != nullptr)
    {
        // From here on the fields exist only when the controller flag above was written as true.
        save.WriteBool(!ctrl->IsDisabled());
        const int32_t stateSize = ctrl->GetStateSize();
        TPhysicsManager* manager = TPhysicsManager::m_Sg;
        void* buffer =
            stateSize > 0 && manager != nullptr ? manager->AllocMemory(uint32_t(stateSize)) : nullptr;
        // The size, the state bytes and the controller's own data go together. If there is no
        // buffer or the controller declines, a lone 0 stands for all three, and the loader then
        // doesn't call the controller's Load either.
        if (buffer != nullptr && ctrl->SaveState(buffer))
        {
            save.WriteInt(stateSize);
            save.WriteBytes(buffer, uint32_t(stateSize));
            ctrl->Save(save);
        }
        else
        {
            if (stateSize > 0)
                LogPrintf("WARNING: TerrainWorld::SaveObject - the physics state of object %u is not saved",
                          m.m_SaveID);
            save.WriteInt(0);
        }
        if (buffer != nullptr)
            manager->FreeMemory(buffer);
    }
    return !save.GetError(nullptr);
}

bool TerrainWorld::LoadDynamicObject(uint32_t parentSaveId, ILoad& load, bool* followable)
{
    if (followable != nullptr)
        *followable = true;
    ObjectRecordHead head;
    if (!ReadObjectRecordHead(load, head))
        return false;
    TWorldModel* parent = FindBrushBySaveID(parentSaveId);
    TWorldModel* part = nullptr;
    const char* modelName = head.modelName.Get();
    // The parent gives the new part its starting matrix, so without a parent or a usable model
    // name no part is made. The record is still read below with a null model.
    if (parent != nullptr && (head.state & TMS_SAVE_NAMES) && modelName[0] != '\0' &&
        VFS_IsSafeName(modelName))
        part = CreateDynamicBrush(modelName, parent->GetWorldMatrix(), parent);
    if (part == nullptr)
        LogPrintf("WARNING: TerrainWorld::LoadState - a loose part of object %u <%s> is not made again",
                  parentSaveId, modelName);
    else
        part->m_SaveID = parentSaveId;
    // Its model is the one it was made from: the name is not applied again.
    head.state &= ~uint32_t(TMS_SAVE_NAMES);
    return LoadObjectRecord(part, load, head, followable);
}

bool TerrainWorld::LoadObject(TWorldModel* model, ILoad& load, bool* followable)
{
    if (followable != nullptr)
        *followable = true;
    ObjectRecordHead head;
    return ReadObjectRecordHead(load, head) && LoadObjectRecord(model, load, head, followable);
}

bool TerrainWorld::LoadObjectRecord(TWorldModel* model, ILoad& load, const ObjectRecordHead& head,
                                    bool* followable)
{
    bool ok = true;
    const uint32_t state = head.state;
    const uint32_t userValue = head.userValue;
    // Replacing the model comes before the skin is restored, since the skin number is checked
    // against the model the brush has by then.
    if (state & TMS_SAVE_NAMES)
    {
        const uint32_t explosionValue = head.explosionValue;
        const BufString<32, 0>& explosionName = head.explosionName;
        const BufString<32, 0>& modelName = head.modelName;
        if (model != nullptr)
        {
            if (explosionName.Get()[0] != '\0' && m_ExplosionDefines != nullptr)
            {
                const ExplosionDefines::ExplosionModel* found = m_ExplosionDefines->Find(explosionName.Get());
                // Saved under its root ("models:crate.vmf"), the name is known by its folder's.
                if (found == nullptr)
                    found = m_ExplosionDefines->Find(std::string(ResolvePath(explosionName.Get())).c_str());
                if (found == nullptr)
                    LogPrintf("WARNING: Failed to restore explosion model <%s>", explosionName.Get());
                else
                    model->m_ExplosionModel = found;
            }
            if (modelName.Get()[0] != '\0')
            {
                if (VFS_IsSafeName(modelName.Get()))
                    model->Replace(modelName.Get());
                else
                    LogPrintf("WARNING: Failed to replace model <%s>", modelName.Get());
            }
            model->m_ExplosionValue = explosionValue;
        }
    }

    // These fields are read even when there is no brush, because the stream must reach the mark
    // whatever becomes of the values.
    float matrix[16];
    for (float& f : matrix)
        if (ok)
            f = load.GetFloat(&ok);
    const uint32_t numCollisionSets = ok ? load.GetDword(&ok) : 0u;
    const uint32_t skin = ok ? load.GetDword(&ok) : 0u;
    if (!ok)
        return false;

    if (model != nullptr)
    {
        TWorldModel& m = *model;
        // Saved bits are added to those the brush has; none are cleared. A saved 0x50013 adds
        // 0x50010, as 0x1 and 0x2 are not restored.
        m.m_TMState |= state & ~uint32_t(TMS_SAVE_NOT_RESTORED);
        m.m_UserValue = userValue;
        if (m.m_TMState & TMS_SAVE_DESTROYED)
        {
            UnplaceWorldModel(&m);
            m.GetModel().ClearAll();
        }
        else
        {
            Matrix4 world;
            std::memcpy(&world, matrix, sizeof(matrix));
            SetModelMatrixNow(&m, world);
            // Only zero matters here: it turns collision off, while any other count leaves
            // collision as it is.
            if (numCollisionSets == 0)
                m.EnableCollision(false);
            const VmfModelRef* ref = m.GetModel().GetModel();
            // The skin was written as an unsigned value, so a saved -1 comes back as 0xFFFFFFFF,
            // turns into -1 again in the cast and is ignored. With 4 skins, 0 to 3 are accepted.
            if (ref != nullptr && int32_t(skin) != m.GetModel().m_Skin && int32_t(skin) >= 0 &&
                int32_t(skin) < ref->GetNumSkins())
            {
                m.GetModel().SetSkin(int32_t(skin), 1);
                m.m_Skin = uint8_t(skin);
            }
        }
        if (state & TMS_SAVE_REMOVED)
        {
            // The restore above has just set this bit. It is taken off so that RemoveWorldModel
            // gets a brush not yet marked as removed.
            m.m_TMState &= ~uint32_t(TMS_SAVE_REMOVED);
            RemoveWorldModel(&m, true);
        }
    }

    uint8_t mark = 0;
    // A wrong mark means the fields before it were not read in step with the writer, so nothing
    // after it can be relied on.
    if (!load.ReadChar(mark) || mark != kObjectMark)
        return false;
    bool hasController = false;
    if (!load.ReadBool(hasController))
        return false;

    // The physics set-up record.
    int32_t size = 0;
    if (!ReadBlockSize(load, size))
        return false;
    if (size > 0)
    {
        if (model == nullptr)
        {
            if (!SkipBytes(load, size))
                return false;
        }
        else
        {
            // The present buffer is reused when its recorded size is enough: with 40 bytes held, a
            // block of 24 fits, but one of 64 needs a new buffer.
            if (model->m_PhysicsInit == nullptr || model->m_PhysicsInitSize < size)
            {
                delete[] model->m_PhysicsInit;
                model->m_PhysicsInit = new uint8_t[size_t(size)];
            }
            model->m_PhysicsInitSize = uint16_t(size);
            if (!load.ReadBytes(model->m_PhysicsInit, uint32_t(size)))
                return false;
        }
    }

    // The saved physics state, handed to the controller when the physics starts.
    if (!ReadBlockSize(load, size))
        return false;
    if (size > 0)
    {
        // A state the brush already holds is kept, but the saved bytes must still be consumed to
        // reach the next field.
        if (model == nullptr || model->m_PhysicsState != nullptr)
        {
            if (model != nullptr)
                LogPrintf("WARNING: TerrainWorld::LoadState - object %u has a physics state already; the "
                          "saved one is skipped",
                          model->m_SaveID);
            if (!SkipBytes(load, size))
                return false;
        }
        else
        {
            model->m_PhysicsState = ::operator new(size_t(size));
            model->m_PhysicsStateSize = uint32_t(size);
            if (!load.ReadBytes(model->m_PhysicsState, uint32_t(size)))
                return false;
        }
    }

    const uint32_t physicsValue = uint32_t(load.GetInt(&ok));
    if (!ok)
        return false;
    if (model != nullptr)
    {
        model->m_PhysicsUserParam = physicsValue;
        // The set-up record and saved state are already on the brush at this point, so physics
        // starts with both. An existing controller is kept.
        if (hasController && model->m_PhysicsCtrl == nullptr)
            model->InitPhysics(physicsValue);
    }

    // The record of a brush saved without a controller ends here.
    if (!hasController)
        return !load.GetError(nullptr);
    bool enabled = true;
    if (!load.ReadBool(enabled) || !ReadBlockSize(load, size))
        return false;
    // Looked up only now, so that a controller just created by InitPhysics is found.
    INodePhysicsController* ctrl = model != nullptr ? PhysicsOf(*model) : nullptr;
    if (size > 0)
    {
        if (ctrl == nullptr)
        {
            // The controller's own data follows in its own layout: nothing can read past it.
            LogPrintf(
                "WARNING: TerrainWorld::LoadState - object %u has no physics controller for its saved state",
                model != nullptr ? model->m_SaveID : 0u);
            // A caller that passed no flag could not learn that the stream is lost, so it gets a
            // failure instead.
            if (followable == nullptr)
                return false;
            *followable = false;
            return SkipBytes(load, size);
        }
        TPhysicsManager* manager = TPhysicsManager::m_Sg;
        void* buffer = manager != nullptr ? manager->AllocMemory(uint32_t(size)) : nullptr;
        std::vector<uint8_t> heap;
        if (buffer == nullptr)
        {
            heap.resize(size_t(size));
            buffer = heap.data();
        }
        const bool read = load.ReadBytes(buffer, uint32_t(size));
        const bool set = read && ctrl->LoadState(buffer, uint32_t(size));
        // The vector is filled only when the manager gave no memory, so an empty one means the
        // buffer belongs to the manager and goes back to it.
        if (manager != nullptr && heap.empty())
            manager->FreeMemory(buffer);
        // The controller's own data follows the state bytes, in the order SaveObject wrote them,
        // and is read only once the state was accepted.
        if (!set || !ctrl->Load(load))
            return false;
    }
    // Only the disabled case is acted on; a controller saved as enabled stays as its start and
    // loaded state left it.
    if (ctrl != nullptr && !enabled)
    {
        if (ctrl->GetNode() != nullptr)
            ctrl->Enable(false);
        else
        {
            // A controller without a node is given the brush just for the Enable call, then
            // returned to having none.
            ctrl->SetNode(model);
            ctrl->Enable(false);
            ctrl->SetNode(nullptr);
        }
    }
    return !load.GetError(nullptr);
}

} // namespace Vesk
