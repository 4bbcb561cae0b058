/*
 * Builds an array of explosion models from a parsed script tree and looks them up by name. Loading
 * a file parses it and passes the root block on; each matching block then fills one model, which
 * fills its own array of parts. The set owns the models and each model owns its parts, so clearing
 * or reloading invalidates every pointer handed out before.
 */
#include "World/ExplosionDefines.h"

#include <new>

#include "Core/Log.h"
#include "Core/VScript.h"

namespace Vesk
{

namespace
{

// Reads up to `count` float values of a key. A key with fewer values or values of another type
// gets a warning; the values it holds as floats are taken and the others keep their defaults.
void ReadFloats(const VScriptBlock& block, const char* name, float* out, uint32_t count)
{
    const VScriptKey* key = block.GetKey(name);
    if (key == nullptr)
        return;
    bool broken = key->GetNumValues() < count;
    // Surplus values are ignored without a warning: a key with five values read for three fills
    // three.
    const uint32_t n = key->GetNumValues() < count ? key->GetNumValues() : count;
    for (uint32_t i = 0; i < n; ++i)
    {
        const VScriptValue* v = key->GetValues()[i];
        if (v->Type == VScriptKey::T_FLOAT)
            out[i] = v->Float;
        else
            broken = true;
    }
    if (broken)
        LogWarning("WARNING: Explosion part key <%s> needs %u float values", name, count);
}

void ReadFlag(const VScriptBlock& block, const char* name, uint32_t bit, uint32_t& flags)
{
    bool value = false;
    // An absent key leaves the bit as it was, so a part keeps PART_PHYSICS_ENABLED unless the
    // script turns it off.
    if (!block.GetBool(name, value))
        return;
    flags = value ? (flags | bit) : (flags & ~bit);
}

} // namespace

void ExplosionDefines::Part::Load(const VScriptBlock& block)
{
    block.GetBufString("Model", m_ModelName);
    ReadFlag(block, "PhysicsEnabled", PART_PHYSICS_ENABLED, m_Flags);
    ReadFlag(block, "CanbeForced", PART_CAN_BE_FORCED, m_Flags);
    ReadFlag(block, "CastShadow", PART_CAST_SHADOW, m_Flags);
    block.GetFloat("ForceStrength", m_ForceStrength);
    ReadFloats(block, "Force", m_Force, 3);
    block.GetInt("FireEffect", m_FireEffect);
    block.GetInt("ExplosionEffect", m_ExplosionEffect);
    ReadFloats(block, "Position", m_Position, 3);
    ReadFloats(block, "Rotation", m_Rotation, 4);
    block.GetInt("DestroyForce", m_DestroyForce);
    block.GetBufString("PhysicsMaterial", m_PhysicsMaterial);
    block.GetBufString("PhysicsTemplate", m_PhysicsTemplate);
    block.GetBufString("PhysicsShape", m_PhysicsShape);
    block.GetFloat("PhysicsWeight", m_PhysicsWeight);
    block.GetFloat("PhysicsMass", m_PhysicsMass);
}

ExplosionDefines::ExplosionModel::~ExplosionModel()
{
    delete[] m_Parts;
}

bool ExplosionDefines::ExplosionModel::Load(const VScriptBlock& block)
{
    delete[] m_Parts;
    m_Parts = nullptr;
    const uint32_t numParts = block.CountBlocks("Part");
    // The non-throwing new turns a failed allocation into a false result instead of an exception.
    if (numParts > 0)
        m_Parts = new (std::nothrow) Part[numParts];
    if (numParts > 0 && m_Parts == nullptr)
        return false;
    m_Name = block.GetId();
    m_NumParts = int32_t(numParts);
    block.GetInt("ExplodeForce", m_ExplodeForce);
    const char* uniqueId = block.GetString("UniqueId");
    if (uniqueId != nullptr)
        m_UniqueId = StringToFourCC(uniqueId);
    int32_t next = 0;
    // The limit on next keeps writes inside the array, which was sized by CountBlocks beforehand.
    // Blocks with other names are passed over.
    for (uint32_t i = 0; i < block.GetNumBlocks() && next < m_NumParts; ++i)
    {
        const VScriptBlock* child = block.GetBlock(int32_t(i));
        if (faststricmp(child->GetName(), "Part"))
            m_Parts[next++].Load(*child);
    }
    return true;
}

ExplosionDefines::~ExplosionDefines()
{
    ClearAll();
}

void ExplosionDefines::ClearAll()
{
    delete[] m_Models;
    m_Models = nullptr;
    m_NumModels = 0;
}

bool ExplosionDefines::Load(const char* path)
{
    // Clearing comes first, so a file that cannot be read leaves the set empty rather than with
    // its old models.
    ClearAll();
    VScript script;
    if (path == nullptr || !script.Load(path))
        return false;
    const VScriptBlock* root = script.GetRootBlock();
    if (root == nullptr)
        return false;
    return Load(*root);
}

bool ExplosionDefines::Load(const VScriptBlock& root)
{
    ClearAll();
    const uint32_t count = root.CountBlocks("ExplosionObject");
    if (count == 0)
        return true;
    m_Models = new (std::nothrow) ExplosionModel[count];
    if (m_Models == nullptr)
        return true;
    for (uint32_t i = 0; i < root.GetNumBlocks() && uint32_t(m_NumModels) < count; ++i)
    {
        const VScriptBlock* block = root.GetBlock(int32_t(i));
        if (!faststricmp(block->GetName(), "ExplosionObject"))
            continue;
        // The count grows only on success, so the next block reuses the slot of a failed one and
        // the models stay contiguous.
        if (m_Models[m_NumModels].Load(*block))
            ++m_NumModels;
    }
    return true;
}

// Scans in file order, so the first of several models with the same name wins. The result stays
// valid until the next Load or ClearAll.
const ExplosionDefines::ExplosionModel* ExplosionDefines::Find(const char* name) const
{
    for (int32_t i = 0; i < m_NumModels; ++i)
        if (faststricmp(m_Models[i].m_Name.Get(), name))
            return &m_Models[i];
    return nullptr;
}

} // namespace Vesk
