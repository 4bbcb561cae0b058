// The physics configuration: templates, materials with their parents and pair tables, and the
// parameters of model files, read from a VScript tree; the lookups by name and index.
//
// Nothing in a file reaches a broken-invariant report: keys of the wrong shape, names too long
// and tables too large are warned about and skipped.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Core/VScript.h"
#include "TerrainWorld/TWorldPhysicsManager.h"

namespace Vesk
{

namespace
{

// Marks a float that no key has given yet. It is compared exactly, so a key written as -1 counts
// as absent and is then inherited or defaulted, in the material fields and in the pair tables
// alike.
constexpr float kUnset = -1.0f;

using Material = TPhysicsManager::Material;
using FloatField = float Material::*;

// Every float field of a material that a child takes from its parent while it is unset.
const FloatField kInheritedFields[] = {
    &Material::Density,
    &Material::SoftErp,
    &Material::Bounce,
    &Material::Friction,
    &Material::BounceVelocity,
    &Material::Aero,
    &Material::StretchFactor,
    &Material::ShareFactor,
    &Material::BendFactor,
    &Material::StretchDamp,
    &Material::ShareDamp,
    &Material::BendDamp,
    &Material::StretchCompressFactor,
    &Material::ShareCompressFactor,
    &Material::BendCompressFactor,
    &Material::EnvorinmentViscosity,
    &Material::GlobalDissipation,
    &Material::WindFactor,
    &Material::WindNoiseFactor,
    &Material::StaticContactErp,
    &Material::StaticContactBounce,
    &Material::StaticContactFriction,
    &Material::DynamicContactErp,
    &Material::DynamicContactBounce,
    &Material::DynamicContactFriction,
    &Material::ClothDensity,
};

// DynamicPushFactor, WaterFactor and WaterViscosity have defaults but are missing from
// kInheritedFields, so a parent's values for them do not reach its children.
struct FieldDefault
{
    FloatField field;
    float value;
};

// The value of every float field that no key and no parent gave.
const FieldDefault kDefaults[] = {
    {&Material::Density, 0.1f},
    {&Material::SoftErp, 1.0f},
    {&Material::Bounce, 0.3f},
    {&Material::Friction, 0.5f},
    {&Material::BounceVelocity, 0.1f},
    {&Material::Aero, 0.0f},
    {&Material::WaterFactor, 1.0f},
    {&Material::WaterViscosity, 1.0f},
    {&Material::StretchFactor, 0.6f},
    {&Material::ShareFactor, 0.4f},
    {&Material::BendFactor, 0.0f},
    {&Material::StretchDamp, 0.95f},
    {&Material::ShareDamp, 0.95f},
    {&Material::BendDamp, 0.25f},
    {&Material::StretchCompressFactor, 0.1f},
    {&Material::ShareCompressFactor, 0.1f},
    {&Material::BendCompressFactor, 0.25f},
    {&Material::EnvorinmentViscosity, 0.1f},
    {&Material::GlobalDissipation, 0.001f},
    {&Material::WindFactor, 0.5f},
    {&Material::WindNoiseFactor, 0.15f},
    {&Material::StaticContactErp, 0.1f},
    {&Material::StaticContactBounce, 0.05f},
    {&Material::StaticContactFriction, 0.2f},
    {&Material::DynamicContactErp, 3.5f},
    {&Material::DynamicContactBounce, 0.05f},
    {&Material::DynamicContactFriction, 0.25f},
    {&Material::ClothDensity, 0.1f},
    {&Material::DynamicPushFactor, 1.0f},
};

// One key may feed up to three fields. Rows that name fewer leave the rest null, because aggregate
// initialization fills the missing entries with null.
struct KeyFields
{
    const char* key;
    FloatField fields[3];
};

// Keys of a Material block and the fields each sets.
const KeyFields kMaterialKeys[] = {
    {"Density", {&Material::Density, &Material::ClothDensity, nullptr}},
    {"SoftErp", {&Material::SoftErp, &Material::StaticContactErp, &Material::DynamicContactErp}},
    {"Bounce", {&Material::Bounce, &Material::StaticContactBounce, &Material::DynamicContactBounce}},
    {"Friction", {&Material::Friction, &Material::StaticContactFriction, &Material::DynamicContactFriction}},
    {"BounceVelocity", {&Material::BounceVelocity, nullptr, nullptr}},
    {"Aero", {&Material::Aero, &Material::EnvorinmentViscosity, nullptr}},
    {"WaterFactor", {&Material::WaterFactor, nullptr, nullptr}},
    {"WaterViscosity", {&Material::WaterViscosity, nullptr, nullptr}},
};

// Keys of its Cloth block, which override what the Material block's keys set.
const KeyFields kClothKeys[] = {
    {"StretchFactor", {&Material::StretchFactor}},
    {"ShareFactor", {&Material::ShareFactor}},
    {"BendFactor", {&Material::BendFactor}},
    {"StretchDamp", {&Material::StretchDamp}},
    {"ShareDamp", {&Material::ShareDamp}},
    {"BendDamp", {&Material::BendDamp}},
    {"StretchCompressFactor", {&Material::StretchCompressFactor}},
    {"ShareCompressFactor", {&Material::ShareCompressFactor}},
    {"BendCompressFactor", {&Material::BendCompressFactor}},
    {"EnvorinmentViscosity", {&Material::EnvorinmentViscosity}},
    {"GlobalDissipation", {&Material::GlobalDissipation}},
    {"WindFactor", {&Material::WindFactor}},
    {"WindNoiseFactor", {&Material::WindNoiseFactor}},
    {"StaticContactErp", {&Material::StaticContactErp}},
    {"StaticContactBounce", {&Material::StaticContactBounce}},
    {"StaticContactFriction", {&Material::StaticContactFriction}},
    {"DynamicContactErp", {&Material::DynamicContactErp}},
    {"DynamicContactBounce", {&Material::DynamicContactBounce}},
    {"DynamicContactFriction", {&Material::DynamicContactFriction}},
    {"Density", {&Material::ClothDensity}},
    {"DynamicPushFactor", {&Material::DynamicPushFactor}},
};

// A key that is absent leaves its fields as they were, so a second call with another block
// overrides only what that block names. Density 0.5 in a Material block sets Density and
// ClothDensity to 0.5; Density 0.2 in its Cloth block then changes ClothDensity alone.
void ReadKeys(const VScriptBlock* block, const KeyFields* keys, size_t count, Material& m)
{
    for (size_t i = 0; i < count; ++i)
    {
        float v;
        if (!block->GetFloat(keys[i].key, v))
            continue;
        for (FloatField f : keys[i].fields)
        {
            // Unused slots are null, and writing through a null member pointer is undefined.
            if (f != nullptr)
                m.*f = v;
        }
    }
}

// ASCII letters fold to upper case, as the engine's case-free comparison does.
int CompareNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        // Bytes are compared unsigned, so characters above 127 sort after all ASCII instead of
        // before it. Folding to upper case also puts '_' (95) after every letter: "a_b" comes
        // after "aab".
        unsigned char ca = uint8_t(*a), cb = uint8_t(*b);
        if (ca >= 'a' && ca <= 'z')
            ca = uint8_t(ca - 'a' + 'A');
        if (cb >= 'a' && cb <= 'z')
            cb = uint8_t(cb - 'a' + 'A');
        // Equal strings end at their common terminator and give 0. A prefix sorts first: "crate"
        // against "crate2" gives 0 - 50, which is negative.
        if (ca != cb || ca == 0)
            return int(ca) - int(cb);
    }
}

// A key of three floats: false when there is none; a key of that name of another shape is
// warned about and counts as absent.
bool ReadFloat3(const VScriptBlock* block, const char* name, Vector3& out)
{
    // Remembers that the name was seen, so that a missing key stays silent and a misshapen one is
    // reported. The output is written only on success, which lets callers put their default in it
    // beforehand.
    bool named = false;
    for (uint32_t i = 0; i < block->GetNumKeys(); ++i)
    {
        const VScriptKey* key = block->GetKey(int32_t(i));
        if (!faststricmp(key->GetName(), name))
            continue;
        named = true;
        // A misshapen key does not end the search: a later key of the same name with three floats
        // is still taken, and then nothing is warned about.
        if (key->GetNumValues() != 3)
            continue;
        bool floats = true;
        // Each type is checked before any value is read as a float, so one value of another type
        // disqualifies the whole key.
        for (uint32_t v = 0; v < 3; ++v)
            floats = floats && key->GetValues()[v]->Type == VScriptKey::T_FLOAT;
        if (!floats)
            continue;
        out = Vector3(key->GetValues()[0]->Float, key->GetValues()[1]->Float, key->GetValues()[2]->Float);
        return true;
    }
    if (named)
        LogWarning("WARNING: Physics key <%s> of <%s> needs three floats; skipped", name, block->GetId());
    return false;
}

} // namespace

// --- Loading -------------------------------------------------------------------------------------

bool TPhysicsManager::Load(const char* path)
{
    // This exit and the one for an unreadable script come before LoadFromBlock clears anything, so
    // a failed load leaves the earlier configuration in place.
    if (path == nullptr)
        return false;
    // A root prefix such as "scripts:" is resolved by the root server, when there is one.
    BufString<128, 0> resolved;
    if (g_opServerSingleton != nullptr)
        g_opServerSingleton->ResolvePathTo(path, resolved);
    else
        resolved = path;
    // The script is local to this call; LoadFromBlock must therefore keep no pointer to its blocks
    // or keys.
    VScript script;
    if (!script.Load(resolved.Get(), 0))
        return false;
    return LoadFromBlock(script.GetRootBlock());
}

// Afterwards, pointers that FindMaterial, FindTemplate or FindModelParameters returned earlier
// must not be used any more, nor the Owner, Parent and SoundTag pointers taken from those records.
void TPhysicsManager::ClearConfiguration()
{
    for (Material& m : m_Materials)
    {
        // Material has plain pointers to its tables and no destructor that frees them, so this
        // must happen before the array is cleared.
        delete[] m.FrictionTable;
        delete[] m.BounceTable;
        m.FrictionTable = m.BounceTable = nullptr;
    }
    m_Materials.Clear();
    m_Templates.Clear();
    m_ModelParameters.Clear();
    // LoadTemplates only adds bits to these two masks; without the reset, bits of an earlier
    // configuration would remain.
    m_ExplosionDynamicsMask = 0;
    m_BulletDynamicsMask = 0;
    // -1 stands for no default template, and stays when no template carries the name LoadTemplates
    // looks for.
    m_DefaultTemplate = -1;
}

// A null root still empties the configuration before false is returned. Each of the three sections
// is optional: a root without any of them gives an empty configuration and true.
bool TPhysicsManager::LoadFromBlock(const VScriptBlock* root)
{
    ClearConfiguration();
    if (root == nullptr)
        return false;
    if (const VScriptBlock* templates = root->GetChildBlock("Templates"))
        LoadTemplates(templates);
    if (const VScriptBlock* materials = root->GetChildBlock("Materials"))
        LoadMaterials(materials);
    if (const VScriptBlock* models = root->GetChildBlock("ExParameters"))
    {
        m_ModelParameters.GrowTo(int32_t(models->CountBlocks("Model")));
        VScriptIterator it;
        for (const VScriptBlock* b = models->FindFirstBlock("Model", it); b != nullptr;
             b = models->FindNextBlock(it))
        {
            ModelParameterEx p;
            LoadModelParameters(b, p);
            m_ModelParameters.Add(p);
        }
    }
    // FindModelParameters searches by halving, so the records must be ordered by the very
    // comparison it uses. The stable sort keeps records of equal name in file order, which makes
    // the first one in the file the one that is found.
    std::stable_sort(m_ModelParameters.begin(), m_ModelParameters.end(),
                     [](const ModelParameterEx& a, const ModelParameterEx& b)
                     { return CompareNoCase(a.Name.Get(), b.Name.Get()) < 0; });
    return true;
}

// --- Templates -----------------------------------------------------------------------------------

void TPhysicsManager::LoadTemplates(const VScriptBlock* templates)
{
    // Works in two passes over the same blocks: the first makes a record with a name and a mask
    // bit for each, the second reads the keys, whose masks are written as template names.
    m_Templates.GrowTo(int32_t(templates->CountBlocks("Template")));
    VScriptIterator it;
    int32_t ordinal = 0;
    for (const VScriptBlock* b = templates->FindFirstBlock("Template", it); b != nullptr;
         b = templates->FindNextBlock(it), ++ordinal)
    {
        Template t;
        t.Flags = 0;
        // The bit follows from the place in the file: template 0 gets 0x1, template 5 gets 0x20,
        // and template 32 gets 0x1 again. The remainder also keeps the shift below the width of
        // the word.
        t.TemplateMaskID = 1u << (ordinal % 32);
        t.EnableMask = t.PushMask = t.BlockMask = t.MeshCollideMask = t.CtrlCollideMask =
            t.DynamicCollideMask = 0;
        t.StaticBlock = 0xFF;
        t.Owner = nullptr;
        t.Name = b->GetId();
        // The record named here exists already, since the remainder is below 32 and at least 32
        // templates were added before this one. For ordinal 65 it is template 1.
        if (ordinal >= 32)
            LogWarning("WARNING: Physics template <%s> shares its mask bit %d with template <%s>",
                       t.Name.Get(), ordinal % 32, m_Templates[ordinal % 32].Name.Get());
        m_Templates.Add(t);
    }
    // Owner must be the address of the record in the array, not of the local it was copied from,
    // so it is set once the last record has been added.
    for (Template& t : m_Templates)
        t.Owner = &t;
    // Every template exists before any is read, so a mask may name one that comes later.
    ordinal = 0;
    for (const VScriptBlock* b = templates->FindFirstBlock("Template", it); b != nullptr;
         b = templates->FindNextBlock(it), ++ordinal)
    {
        // Both passes visit the blocks in the same order and the first skips none, so the ordinal
        // is also the array index.
        Template& t = m_Templates[ordinal];
        LoadTemplate(b, t);
        // Reads the flags that LoadTemplate has just set, so it has to follow that call. The
        // manager's masks collect the bits of all templates that answer to explosions and bullets.
        if ((t.Flags & 0x2u) != 0)
            m_ExplosionDynamicsMask |= t.TemplateMaskID;
        if ((t.Flags & 0x1u) != 0)
            m_BulletDynamicsMask |= t.TemplateMaskID;
        // If several templates have this name, the last one becomes the default, whereas
        // FindTemplate returns the first.
        if (faststricmp(t.Name.Get(), "DynamicBrush"))
            m_DefaultTemplate = ordinal;
    }
}

// Expects Flags to be zero on entry, since it only sets bits there. The masks and StaticBlock are
// assigned afresh.
void TPhysicsManager::LoadTemplate(const VScriptBlock* block, Template& t)
{
    static const struct
    {
        const char* key;
        uint32_t bit;
    } flags[] = {{"BulletDynamics", 0x1u}, {"ExplosionDynamics", 0x2u}, {"StdTouchNotifyClient", 0x4u}};
    for (const auto& f : flags)
    {
        bool on = false;
        // An absent key and an explicit false both leave the bit clear.
        if (block->GetBool(f.key, on) && on)
            t.Flags |= f.bit;
    }
    // Each mask is looked up by name in m_Templates, so all template records must exist before
    // this runs.
    t.EnableMask = ParseTemplateMask(block, "EnableMask");
    t.PushMask = ParseTemplateMask(block, "PushMask");
    t.BlockMask = ParseTemplateMask(block, "BlockMask");
    t.MeshCollideMask = ParseTemplateMask(block, "MeshCollideMask");
    t.CtrlCollideMask = ParseTemplateMask(block, "CtrlCollideMask");
    t.DynamicCollideMask = ParseTemplateMask(block, "DynamicCollideMask");

    static const struct
    {
        const char* key;
        uint32_t bit;
    } blocks[] = {{"NonPlayerBrushBlock", 0x2u}, {"VegetationBlock", 0x4u}, {"TerrainBlock", 0x8u}};
    // Static blocking works the other way round from the flags: everything starts on and only an
    // explicit false takes a bit away. With NonPlayerBrushBlock and TerrainBlock false, 0xFF
    // becomes 0xFD and then 0xF5.
    t.StaticBlock = 0xFF;
    for (const auto& b : blocks)
    {
        bool on = true;
        if (block->GetBool(b.key, on) && !on)
            t.StaticBlock &= ~b.bit;
    }
    // The string is read from the left, character 0 being bit 0: "1011" clears bit 1. Only '0' has
    // an effect, so a '1' cannot bring back a bit that one of the keys above cleared.
    if (const char* mask = block->GetString("StaticBlockMask"))
    {
        for (uint32_t i = 0; mask[i] != '\0'; ++i)
        {
            // The remainder keeps the shift defined for long strings; character 32 acts on bit 0
            // again.
            if (mask[i] == '0')
                t.StaticBlock &= ~(1u << (i % 32));
        }
    }
}

// Reads names separated by bars and joins their bits: with A at 0x2 and B at 0x10, "A | B" gives
// 0x12. An absent key gives 0. An unknown or overlong name is skipped with a warning and reading
// goes on, while a syntax error ends it and returns the bits found so far.
uint32_t TPhysicsManager::ParseTemplateMask(const VScriptBlock* block, const char* keyName)
{
    const char* text = block->GetString(keyName);
    if (text == nullptr)
        return 0;
    uint32_t mask = 0;
    const char* p = text;
    for (;;)
    {
        // Expecting a name.
        while (*p == ' ')
            ++p;
        // Reached for an empty text and after a trailing bar, so "A |" is accepted like "A".
        if (*p == '\0')
            return mask;
        // A bar where a name is due, as in "|A" or "A||B", is a syntax error.
        if (*p == '|')
            break;
        const char* start = p;
        while (*p != '\0' && *p != ' ' && *p != '|')
            ++p;
        const size_t length = size_t(p - start);
        // The buffer below holds kMaxNameLength characters and the terminator, so the length has
        // to be checked before the copy.
        if (length > kMaxNameLength)
        {
            LogWarning("Warning: Template name of %u characters in %s is skipped", uint32_t(length), text);
        }
        else
        {
            char name[kMaxNameLength + 1];
            std::memcpy(name, start, length);
            name[length] = '\0';
            if (const Template* t = FindTemplate(name))
                mask |= t->TemplateMaskID;
            else
                LogWarning("Warning: Can't find template %s", name);
        }
        if (*p == '\0')
            return mask;
        if (*p == ' ')
        {
            // After a name only a bar or the end may follow.
            while (*p == ' ')
                ++p;
            if (*p == '\0')
                return mask;
            // Two names with only spaces between them end the reading: "A B" warns and returns the
            // bit of A.
            if (*p != '|')
                break;
        }
        ++p; // the bar
    }
    LogWarning("Warning: Can't parse %s", text);
    return mask;
}

// --- Materials -----------------------------------------------------------------------------------

bool TPhysicsManager::SplitPair(const char* text, char separator, BufString<32, 0>& first,
                                BufString<32, 0>& second)
{
    // "oak:wood" gives "oak" and "wood", "oak" leaves the second empty, ":wood" leaves the first
    // empty, and an empty text gives two empty parts and true. Both outputs are cleared before the
    // text is read, so the text must not lie in either of them.
    first = "";
    second = "";
    if (text == nullptr)
        return false;
    const char* p = text;
    while (*p == ' ')
        ++p;
    if (*p == '\0')
        return true;
    if (*p != separator)
    {
        const char* start = p;
        while (*p != '\0' && *p != ' ' && *p != separator)
            ++p;
        first.Assign(start, uint32_t(p - start));
        if (*p == '\0')
            return true;
        if (*p == ' ')
        {
            while (*p == ' ')
                ++p;
            // "oak wood" fails here with the first part already filled in, so callers should use
            // the parts only after true.
            if (*p != separator)
                return false;
        }
    }
    ++p; // the separator
    while (*p == ' ')
        ++p;
    if (*p == '\0')
        return true;
    // A doubled separator, as in "oak::wood", is refused.
    if (*p == separator)
        return false;
    const char* start = p;
    // The second part ends at the first space, and what follows that space is not looked at. A
    // further separator before it, as in "a:b:c", makes the pair unreadable.
    while (*p != '\0' && *p != ' ')
    {
        if (*p == separator)
            return false;
        ++p;
    }
    second.Assign(start, uint32_t(p - start));
    return true;
}

// Returns the first match in file order, ignoring case. The excluded record lets a material look
// for a parent of its own name without finding itself; null excludes nothing.
TPhysicsManager::Material* TPhysicsManager::FindMaterialExcept(const char* name, const Material* except)
{
    if (name == nullptr)
        return nullptr;
    for (Material& m : m_Materials)
    {
        if (&m != except && faststricmp(m.Name.Get(), name))
            return &m;
    }
    return nullptr;
}

TPhysicsManager::Material* TPhysicsManager::FindMaterial(const char* name)
{
    return FindMaterialExcept(name, nullptr);
}

TPhysicsManager::Template* TPhysicsManager::FindTemplate(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (Template& t : m_Templates)
    {
        if (faststricmp(t.Name.Get(), name))
            return &t;
    }
    return nullptr;
}

void TPhysicsManager::LoadMaterial(const VScriptBlock* block, Material& m)
{
    ReadKeys(block, kMaterialKeys, std::size(kMaterialKeys), m);
    if (const VScriptBlock* cloth = block->GetChildBlock("Cloth"))
        ReadKeys(cloth, kClothKeys, std::size(kClothKeys), m);
}

void TPhysicsManager::InheritMaterial(Material& m)
{
    // Parents always lie earlier in the chain than their children; the count only guards it.
    int32_t steps = 0;
    // Climbs from the nearest ancestor outwards. A field filled from a near one is no longer
    // unset, so a farther one cannot replace it.
    for (const Material* p = m.Parent; p != nullptr && steps <= m_Materials.Size(); p = p->Parent, ++steps)
    {
        for (FloatField f : kInheritedFields)
        {
            if (m.*f == kUnset)
                m.*f = p->*f;
        }
    }
}

// Fills one row only: the value of this material against the named one. The opposite direction
// belongs to the other material's row and may differ.
void TPhysicsManager::LoadPairs(const VScriptBlock* block, Material& m, const char* blockName, bool friction)
{
    const VScriptBlock* pairs = block->GetChildBlock(blockName);
    if (pairs == nullptr)
        return;
    float* table = friction ? m.FrictionTable : m.BounceTable;
    for (uint32_t k = 0; k < pairs->GetNumKeys(); ++k)
    {
        const VScriptKey* key = pairs->GetKey(int32_t(k));
        // Keys are bare names, so this works only after LoadMaterials has cut the parent part off
        // every material's name.
        const Material* other = FindMaterial(key->GetName());
        if (other == nullptr)
        {
            LogWarning("WARNING: Can't find material <%s>", key->GetName());
            continue;
        }
        if (key->GetNumValues() != 1 || key->GetValues()[0]->Type != VScriptKey::T_FLOAT)
        {
            LogWarning("WARNING: %s of material <%s> against <%s> must be one float; skipped", blockName,
                       m.Name.Get(), key->GetName());
            continue;
        }
        // Each table has one entry per loaded material and MaterialID is the index of the record,
        // so the write stays inside. Of two valid keys for the same material the later one counts.
        table[other->MaterialID] = key->GetValues()[0]->Float;
    }
}

void TPhysicsManager::ResolvePairs(bool friction)
{
    // A pair is inherited first through the row's ancestors, then through the column's. Each
    // resolved pair is kept, so a long chain of parents is walked once.
    const int32_t n = m_Materials.Size();
    // Separate marks are needed because a resolved pair can still be unset, when no ancestor gives
    // a value; the value alone would not show that the pair was done.
    std::vector<uint8_t> done(size_t(n) * size_t(n), 0);
    auto table = [&](Material& m) { return friction ? m.FrictionTable : m.BounceTable; };
    struct Resolver
    {
        std::vector<uint8_t>& done;
        bool friction;
        int32_t n;
        float Resolve(Material& row, Material& column)
        {
            float* t = friction ? row.FrictionTable : row.BounceTable;
            uint8_t& mark = done[size_t(row.MaterialID) * size_t(n) + column.MaterialID];
            if (mark != 0)
                return t[column.MaterialID];
            float v = t[column.MaterialID];
            // The parent's own call also tries the column's ancestors. Take oak with parent wood
            // and metal with parent base, where only wood-base 0.4 and oak-base 0.7 are given:
            // oak-metal asks wood-metal first, which falls back to wood-base, so the result is
            // 0.4. The recursion ends because chains of parents have no loops.
            if (v == kUnset && row.Parent != nullptr)
                v = Resolve(*row.Parent, column);
            if (v == kUnset && column.Parent != nullptr)
                v = Resolve(row, *column.Parent);
            t[column.MaterialID] = v;
            mark = 1;
            return v;
        }
    } resolver{done, friction, n};
    for (int32_t j = 0; j < n; ++j)
    {
        float* t = table(m_Materials[j]);
        for (int32_t k = 0; k < n; ++k)
        {
            // Pairs that the file gives are left as they are; only the gaps are resolved.
            if (t[k] == kUnset)
                resolver.Resolve(m_Materials[j], m_Materials[k]);
        }
    }
}

// The order of the passes matters: read all blocks, set the pointers into the records, link
// parents and inherit, read the pairs by their final names, put in defaults, resolve the pairs,
// and fill what is left from the material's own values. A null block leaves no materials and still
// returns true.
bool TPhysicsManager::LoadMaterials(const VScriptBlock* materials)
{
    // From LoadFromBlock the array arrives empty; this serves a direct call, which replaces the
    // materials and leaves templates and model parameters alone.
    for (Material& m : m_Materials)
    {
        delete[] m.FrictionTable;
        delete[] m.BounceTable;
    }
    m_Materials.Clear();
    if (materials == nullptr)
        return true;

    // A material id is one byte and 255 means none: the 256th material and those after it are
    // refused.
    const int32_t total = int32_t(materials->CountBlocks("Material"));
    // With 300 blocks n is 255 and the ids run from 0 to 254, so 255 is not given to any material.
    const int32_t n = total < kMaxMaterials ? total : kMaxMaterials;
    m_Materials.GrowTo(n);
    VScriptIterator it;
    int32_t ordinal = 0;
    for (const VScriptBlock* b = materials->FindFirstBlock("Material", it); b != nullptr;
         b = materials->FindNextBlock(it), ++ordinal)
    {
        if (ordinal >= n)
        {
            LogWarning("WARNING: Physics material <%s> is refused: a file holds at most %d materials",
                       b->GetId(), kMaxMaterials);
            continue;
        }
        Material m;
        // The marker must be in place before the keys are read, so that InheritMaterial can tell a
        // given value from a missing one.
        for (FloatField f : kInheritedFields)
            m.*f = kUnset;
        // Not an inherited field: without a key it stays unset until the defaults are put in.
        m.DynamicPushFactor = kUnset;
        m.WaterFactor = m.WaterViscosity = 1.0f;
        m.SoundTag = nullptr;
        m.Owner = nullptr;
        m.Parent = nullptr;
        m.MaterialID = uint8_t(ordinal);
        m.Name = b->GetId();
        VESK_MARK_ALLOCATION_SITE("LoadMaterials");
        // A row has one entry for every material that will be loaded, including those still to
        // come, so any MaterialID can index it.
        m.FrictionTable = new float[size_t(n > 0 ? n : 1)];
        VESK_MARK_ALLOCATION_SITE("LoadMaterials");
        m.BounceTable = new float[size_t(n > 0 ? n : 1)];
        for (int32_t k = 0; k < n; ++k)
            m.FrictionTable[k] = m.BounceTable[k] = kUnset;
        LoadMaterial(b, m);
        // Without the key, the sound tag is the name before the colon: "oak:wood" gives "oak". An
        // identifier that cannot be split is used whole.
        if (!b->GetBufString("SoundTag", m.SoundTagString))
        {
            BufString<32, 0> first, second;
            m.SoundTagString = SplitPair(m.Name.Get(), ':', first, second) ? first : m.Name;
        }
        // The copy in the array takes over the two tables; the local goes out of scope without
        // freeing them.
        m_Materials.Add(m);
    }
    for (Material& m : m_Materials)
    {
        // Both pointers lead into the record itself, so they are set only when no further Add can
        // move it.
        m.Owner = &m;
        m.SoundTag = m.SoundTagString.Get();
    }

    // Parents: the records before this one already carry their own names, those after it
    // still their whole identifiers; a material is never its own parent.
    for (Material& m : m_Materials)
    {
        // The parts go to locals because SplitPair clears its outputs before reading, which would
        // wipe the text if m.Name were one of them.
        BufString<32, 0> first, second;
        if (!SplitPair(m.Name.Get(), ':', first, second))
        {
            LogWarning("ERROR: Can't parse material id <%s>", m.Name.Get());
            continue;
        }
        m.Name = first;
        if (second.Length() == 0)
            continue;
        // A later record can match only if its identifier has no parent part, and such a record
        // gets no parent. Hence chains cannot loop, which ResolvePairs relies on. It also means
        // that a parent with a parent of its own must come first: "oak:wood" placed before
        // "wood:base" finds no "wood" and stays without a parent.
        Material* parent = FindMaterialExcept(second.Get(), &m);
        if (parent == nullptr)
        {
            LogWarning("ERROR: Can't find material <%s>", second.Get());
            continue;
        }
        m.Parent = parent;
        InheritMaterial(m);
    }

    ordinal = 0;
    // Stops at n, because the refused blocks have no record to receive their pairs.
    for (const VScriptBlock* b = materials->FindFirstBlock("Material", it); b != nullptr && ordinal < n;
         b = materials->FindNextBlock(it), ++ordinal)
    {
        LoadPairs(b, m_Materials[ordinal], "Friction", true);
        LoadPairs(b, m_Materials[ordinal], "Bounce", false);
    }

    // Defaults come after inheritance; put in earlier, they would look like given values and keep
    // a child from taking its parent's.
    for (Material& m : m_Materials)
    {
        for (const FieldDefault& d : kDefaults)
        {
            if (m.*(d.field) == kUnset)
                m.*(d.field) = d.value;
        }
    }
    ResolvePairs(true);
    ResolvePairs(false);
    // The last resort is the row's own value: a material with Friction 0.5 gets 0.5 against every
    // material still open. It must follow ResolvePairs, which treats only unset entries as gaps,
    // and the defaults, which make sure the value itself is set. No entry is unset afterwards, as
    // PairValue asserts.
    for (Material& m : m_Materials)
    {
        for (int32_t k = 0; k < n; ++k)
        {
            if (m.FrictionTable[k] == kUnset)
                m.FrictionTable[k] = m.Friction;
            if (m.BounceTable[k] == kUnset)
                m.BounceTable[k] = m.Bounce;
        }
    }
    return true;
}

// --- Model parameters ----------------------------------------------------------------------------

void TPhysicsManager::LoadModelParameters(const VScriptBlock* block, ModelParameterEx& p)
{
    p.Name = block->GetId();
    p.Flags = 0;
    p.Chair.ChairGeometryPlane = 0.5f;
    block->GetFloat("ChairGeometryPlane", p.Chair.ChairGeometryPlane);
    // The default points straight down and stays when the key is absent or misshapen. A given
    // normal may have any length, as it is normalized below.
    Vector3 normal(0.0f, 0.0f, -1.0f);
    ReadFloat3(block, "ChairGeometryNormal", normal);
    normal.Normalize();
    p.Chair.ChairGeometryNormal = normal;
    if (!block->GetBufString("SoundTag", p.SoundTag))
        p.SoundTag = "";
    Vector3 sides;
    // CustomBoxOffset is read only together with the sides; on its own it has no effect and bit 0
    // stays clear.
    if (ReadFloat3(block, "CustomBoxSides", sides))
    {
        p.CustomBoxSides = sides;
        p.CustomBoxOffset = Vector3(0.0f, 0.0f, 0.0f);
        ReadFloat3(block, "CustomBoxOffset", p.CustomBoxOffset);
        p.Flags |= 1u;
    }
    // The two-box form is written over the chair's words.
    Vector3 v;
    // The two forms share twelve words, so these keys must be read after the chair's. vBox1Sides
    // replaces the plane and the normal's x and y, and vBox2Sides starts at the normal's z. A box
    // key that is absent leaves its words as the chair form or the constructor set them.
    if (ReadFloat3(block, "vBox1Sides", v))
        p.Boxes.vBox1Sides = v;
    if (ReadFloat3(block, "vBox2Sides", v))
        p.Boxes.vBox2Sides = v;
    if (ReadFloat3(block, "vBox1Offset", v))
        p.Boxes.vBox1Offset = v;
    if (ReadFloat3(block, "vBox2Offset", v))
        p.Boxes.vBox2Offset = v;
}

TPhysicsManager::ModelParameterEx* TPhysicsManager::FindModelParameters(const char* modelName)
{
    if (modelName == nullptr)
        return nullptr;
    const size_t length = std::strlen(modelName);
    // The limit leaves room for the terminator in the buffer below, which the copy of length + 1
    // bytes includes.
    if (length > kMaxNameLength)
    {
        LogWarning("WARNING: Model name <%s> is too long for its physics parameters", modelName);
        return nullptr;
    }
    char name[kMaxNameLength + 1];
    std::memcpy(name, modelName, length + 1);
    // Models\props\crate.vmf is looked up as models:props\crate.vmf.
    if (length >= 7)
    {
        char prefix[8];
        std::memcpy(prefix, name, 7);
        prefix[7] = '\0';
        // The prefix is matched without regard to case but only with a backslash, which stands at
        // index 6 and becomes the colon. The rest of the path keeps its separators, so records
        // must be named that way.
        if (faststricmp(prefix, "Models\\"))
        {
            name[0] = 'm';
            name[6] = ':';
        }
    }
    ModelParameterEx* begin = m_ModelParameters.begin();
    ModelParameterEx* end = m_ModelParameters.end();
    ModelParameterEx* found = std::lower_bound(begin, end, name,
                                               [](const ModelParameterEx& p, const char* key)
                                               { return CompareNoCase(p.Name.Get(), key) < 0; });
    // The search yields the first record not less than the name, which may be a different one or
    // the end, so equality is tested here.
    if (found != end && CompareNoCase(found->Name.Get(), name) == 0)
        return found;
    return nullptr;
}

// --- Lookups -------------------------------------------------------------------------------------

TPhysicsManager::Material* TPhysicsManager::GetMaterial(int32_t index)
{
    // A bad index is reported by the assertion, and null is still returned where the assertion
    // does not stop the program.
    VESK_ASSERT(index >= 0 && index < m_Materials.Size());
    return (index >= 0 && index < m_Materials.Size()) ? &m_Materials[index] : nullptr;
}

TPhysicsManager::Template* TPhysicsManager::GetTemplate(int32_t index)
{
    VESK_ASSERT(index >= 0 && index < m_Templates.Size());
    return (index >= 0 && index < m_Templates.Size()) ? &m_Templates[index] : nullptr;
}

TPhysicsManager::ModelParameterEx* TPhysicsManager::GetModelParameters(int32_t index)
{
    VESK_ASSERT(index >= 0 && index < m_ModelParameters.Size());
    return (index >= 0 && index < m_ModelParameters.Size()) ? &m_ModelParameters[index] : nullptr;
}

namespace
{

// Whether the pointer is the address of one of the records (by address, pointer-wide).
template <class T> bool IsRecordOf(const T* begin, const T* end, const void* pointer)
{
    // Integers are compared because ordering pointers to unrelated objects is not defined by the
    // language. The pointer is not followed, so any value may be passed. An address inside a
    // record fails the remainder test: with records of 200 bytes, offset 400 is the third record
    // and 450 is none.
    const uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
    const uintptr_t b = reinterpret_cast<uintptr_t>(begin);
    const uintptr_t e = reinterpret_cast<uintptr_t>(end);
    return begin != nullptr && p >= b && p < e && (p - b) % sizeof(T) == 0;
}

// The row is the source's and the column the other's, so swapping the two materials can change the
// answer.
float PairValue(const TPhysicsManager& manager, const PhysicsMaterialParams* source,
                const PhysicsMaterialParams* other, bool friction)
{
    VESK_ASSERT_TEXT(source != nullptr, "materialSource != NULL");
    if (source == nullptr)
        return 0.0f;
    const float own = friction ? source->Friction : source->Bounce;
    // Without an Owner there is no record, and so no id or table to look in; the source's own
    // value answers instead.
    if (other == nullptr || other->Owner == nullptr || source->Owner == nullptr)
        return own;
    // The cast holds because LoadMaterials sets Owner to the Material record itself; anything else
    // stored there would break it.
    const uint32_t id = static_cast<const TPhysicsManager::Material*>(other->Owner)->MaterialID;
    VESK_ASSERT_TEXT(int32_t(id) < manager.GetNumMaterials(), "materialDestId < m_Materials.Size()");
    // The tables have exactly as many entries as there are materials, so an id beyond that must
    // not index them.
    if (int32_t(id) >= manager.GetNumMaterials())
        return own;
    // The tables are reached through Owner, not through the source itself, since the source is
    // typed only as a parameter block.
    const auto* ms = static_cast<const TPhysicsManager::Material*>(source->Owner);
    const float v = friction ? ms->FrictionTable[id] : ms->BounceTable[id];
    if (friction)
        VESK_ASSERT_TEXT(v != kUnset, "ms->FrictionTable[materialDestId] != -1.0f");
    else
        VESK_ASSERT_TEXT(v != kUnset, "ms->BounceTable[materialDestId] != -1.0f");
    return v;
}

} // namespace

float TPhysicsManager::GetFriction(const PhysicsMaterialParams* source,
                                   const PhysicsMaterialParams* other) const
{
    return PairValue(*this, source, other, true);
}

float TPhysicsManager::GetBounce(const PhysicsMaterialParams* source,
                                 const PhysicsMaterialParams* other) const
{
    return PairValue(*this, source, other, false);
}

// True only for the exact address of a record now in the array.
bool TPhysicsManager::IsTemplateCorrect(const void* pointer) const
{
    return IsRecordOf(m_Templates.begin(), m_Templates.end(), pointer);
}

bool TPhysicsManager::IsMaterialCorrect(const void* pointer) const
{
    return IsRecordOf(m_Materials.begin(), m_Materials.end(), pointer);
}

} // namespace Vesk
