/*
 * Binds float members to keys in a VScript tree and moves their values both ways by
 * slash-separated paths. Loading walks existing blocks, while saving makes the blocks it lacks and
 * adds a new key. A set owns one small object per registered member, which points at the caller's
 * float, so that float must stay alive while the set loads or saves. Loading ends with the
 * OnLoaded hook. Saving brackets the OnSave hook and the writing between a backup and a restore of
 * every member.
 */
#include "Core/Attributes.h"

#include <cstring>

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "Core/VScript.h"
#include "Core/VScriptSave.h"

namespace Vesk::attributes
{

namespace
{

// Copies the segment [begin, end) into the buffer; false (after the assertion) when it is too long.
bool CopySegment(const char* begin, const char* end, char (&segment)[kMaxPathSegment])
{
    const size_t sz = size_t(end - begin);
    VESK_ASSERT(sz < 255);
    // The test repeats the assertion because VESK_ASSERT_TEXT's kind of check only reports; 254
    // characters plus the terminator exactly fill the buffer.
    if (sz >= kMaxPathSegment)
        return false;
    std::memcpy(segment, begin, sz);
    segment[sz] = '\0';
    return true;
}

} // namespace

VScriptKey* FindKeyForRead(const VScriptBlock* block, const char* path)
{
    if (block == nullptr || path == nullptr)
        return nullptr;
    char segment[kMaxPathSegment];
    const char* p = path;
    // For "a/b/key" the loop steps into block a, then block b, and leaves p at "key", which is
    // looked up after the loop. A path without a slash skips the loop and names a key of the
    // starting block.
    for (const char* slash = std::strchr(p, '/'); slash != nullptr; slash = std::strchr(p, '/'))
    {
        if (!CopySegment(p, slash, segment))
            return nullptr;
        block = block->GetChildBlock(segment);
        if (block == nullptr)
            return nullptr;
        p = slash + 1;
    }
    if (!CopySegment(p, p + std::strlen(p), segment))
        return nullptr;
    return block->GetKey(segment);
}

VScriptSave::Key* FindOrCreateKeyForWrite(VScriptSave::Block* block, const char* path)
{
    VESK_ASSERT(block != NULL);
    if (block == nullptr || path == nullptr)
        return nullptr;
    char segment[kMaxPathSegment];
    const char* p = path;
    for (const char* slash = std::strchr(p, '/'); slash != nullptr; slash = std::strchr(p, '/'))
    {
        if (!CopySegment(p, slash, segment))
            return nullptr;
        // An existing block is reused, so members that share a path prefix end up in the same
        // block. Blocks made before a later failure stay in the tree.
        VScriptSave::Block* child = block->FindBlock(segment);
        if (child == nullptr)
            child = block->NewBlock(segment);
        if (child == nullptr)
            return nullptr;
        block = child;
        p = slash + 1;
    }
    if (!CopySegment(p, p + std::strlen(p), segment))
        return nullptr;
    return block->NewKey(segment);
}

// --- The float member --------------------------------------------------------------------------

bool IAttributes::Obj<float>::Load(const VScriptBlock* block)
{
    VESK_ASSERT(block != NULL);
    VScriptKey* key = FindKeyForRead(block, m_Path.Get());
    if (key == nullptr)
        return false;
    // The count is tested first because element 0 may not exist. A key without values, or with
    // another type first, leaves the member unchanged.
    const bool isFloat = key->GetNumValues() > 0 && key->GetValues()[0]->Type == VScriptKey::T_FLOAT;
    VESK_ASSERT_TEXT(isFloat, "VS_Traits<T>::Check(key)");
    if (!isFloat)
        return false;
    *m_Value = key->GetFloat(0);
    return true;
}

bool IAttributes::Obj<float>::Save(VScriptSave::Block* block)
{
    VESK_ASSERT(block != NULL);
    if (block == nullptr)
        return false;
    VScriptSave::Key* key = FindOrCreateKeyForWrite(block, m_Path.Get());
    if (key == nullptr)
    {
        // When the path cannot be followed, the value goes into a key directly in this block,
        // named by the whole path.
        key = block->NewKey(m_Path.Get());
        VESK_ASSERT(key != NULL);
        if (key == nullptr)
            return false;
    }
    key->AddFloat(*m_Value);
    return true;
}

// --- The set -------------------------------------------------------------------------------------

IAttributes::IAttributes(const char* attributesName, const char* profileName)
    : m_AttributesName(attributesName), m_ProfileName(profileName)
{
}

IAttributes::~IAttributes()
{
    // Only the binding objects are freed here; the floats they point at belong to the caller.
    for (IObj* value : m_Values)
        VESK_DELETE("~IAttributes", value);
    m_Values.clear();
}

bool IAttributes::SetDefault()
{
    OnLoaded();
    return true;
}

void IAttributes::Registrate(const char* path, float* value, const float* defaultValue)
{
    VESK_ASSERT(value != NULL);
    if (value == nullptr)
        return;
    // The default is stored before the binding is built, since its constructor reads the member
    // for the first backup copy.
    if (defaultValue != nullptr && defaultValue != value)
        *value = *defaultValue;
    VESK_MARK_ALLOCATION_SITE("Registrate");
    m_Values.push_back(new Obj<float>(path, value));
}

void IAttributes::Load(const VScriptBlock* block)
{
    for (IObj* value : m_Values)
        value->Load(block);
    OnLoaded();
}

bool IAttributes::Save(VScriptSave::Block* block)
{
    // Every member is backed up before OnSave runs, because the hook may convert any of them in
    // place.
    for (IObj* value : m_Values)
        value->Backup();
    OnSave();
    bool result = true;
    // One failure doesn't end the loop, so the remaining members are still written and the restore
    // below always follows.
    for (IObj* value : m_Values)
        if (!value->Save(block))
            result = false;
    for (IObj* value : m_Values)
        value->Restore();
    return result;
}

} // namespace Vesk::attributes
