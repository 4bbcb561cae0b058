// The program-wide extras of named animations: reading "Animation" blocks and playing the sound
// of a custom animation at the character's node.
#include "Client/objects/AnimationParams.h"

#include "Client/app/SoundManager.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "Core/VScript.h"
#include "World/INode.h"

#include <cmath>
#include <cstring>

namespace Vesk
{

namespace
{

// The channel of the sound presets that holds the characters' animation sounds.
constexpr uint32_t kAnimationSoundChannel = 4;

} // namespace

AnimationParams& AnimationParams::Instance()
{
    static AnimationParams params;
    return params;
}

bool AnimationParams::LoadFile(const char* path)
{
    VScript script;
    if (path == nullptr || !script.Load(path, 1))
        return false;
    return Load(script.GetRootBlock());
}

bool AnimationParams::Load(const VScriptBlock* root)
{
    // Reading into a filled table would drop the records it holds (and what points at them):
    // the table keeps its first contents and the new file is refused.
    if (m_NumAnimations != 0)
    {
        LogWarning("WARNING: Animation parameters are loaded already; the new ones are left out");
        return false;
    }
    if (root == nullptr)
        return false;
    int32_t count = 0;
    for (uint32_t i = 0; i < root->GetNumBlocks(); ++i)
        if (faststricmp(root->GetBlock(int32_t(i))->GetName(), "Animation"))
            ++count;
    if (count == 0)
        return true;
    VESK_MARK_ALLOCATION_SITE("AnimationParams::Load");
    m_Animations = new (std::nothrow) Animation[size_t(count)];
    if (m_Animations == nullptr)
        return false;
    for (uint32_t i = 0; i < root->GetNumBlocks(); ++i)
    {
        const VScriptBlock* b = root->GetBlock(int32_t(i));
        if (!faststricmp(b->GetName(), "Animation"))
            continue;
        Animation& a = m_Animations[m_NumAnimations++];
        SafeStrCopy(a.Name, b->GetId(), sizeof(a.Name));
        for (uint32_t k = 0; k < b->GetNumKeys(); ++k)
        {
            const VScriptKey* key = b->GetKey(int32_t(k));
            if (!faststricmp(key->GetName(), "model"))
                continue;
            if (a.NumModels >= Animation::MAX_MODELS)
            {
                LogWarning("WARNING: nbModels<=Animation::MAX_MODELS in <%s>; the further model left out",
                           a.Name);
                continue;
            }
            if (!key->CheckArgs("ss"))
            {
                LogWarning(
                    "WARNING: nbModels<=Animation::MAX_MODELS: key \"model\" of <%s> is not two strings",
                    a.Name);
                continue;
            }
            Animation::Model& m = a.Models[a.NumModels++];
            m.Name = key->GetString(0);
            SafeStrCopy(m.Second, key->GetString(1), sizeof(m.Second));
        }
        a.SoundId = -1;
        // A sound is its name alone or its name and three floats; a key of any other form (two
        // or three values among them) is warned about and gives the animation no sound.
        if (const VScriptKey* sound = b->GetKey("sound"))
        {
            const bool nameOnly = sound->CheckArgs("s");
            const bool withOffset = sound->CheckArgs("sfff");
            if (!nameOnly && !withOffset)
                LogWarning("WARNING: Key \"sound\" of <%s> is not a string or a string and three floats",
                           a.Name);
            else
            {
                SafeStrCopy(a.SoundName, sound->GetString(0), sizeof(a.SoundName));
                for (int32_t c = 0; withOffset && c < 3; ++c)
                {
                    const float v = sound->GetFloat(uint32_t(c + 1));
                    a.SoundOffset[c] = std::isfinite(v) ? v : 0.0f;
                }
                a.SoundId = -2;
            }
        }
    }
    return true;
}

int32_t AnimationParams::FindAnimation(const char* name) const
{
    for (int32_t i = 0; name != nullptr && i < m_NumAnimations; ++i)
        if (std::strcmp(m_Animations[i].Name, name) == 0)
            return i;
    return -1;
}

int32_t AnimationParams::PlaySound(int32_t index, const INode* node, int32_t param, float start)
{
    if (index < 0 || index >= m_NumAnimations || node == nullptr)
        return -1;
    Animation& a = m_Animations[index];
    if (a.SoundId == -1)
        return -1;
    // A sound manager that was not initialised (sound off, or its device failed) plays nothing;
    // the name is left to be looked up once sound runs.
    SoundManager* manager = g_sgSoundMgr;
    if (manager == nullptr || manager->GetAudioServer() == nullptr)
        return -1;
    if (a.SoundId == -2)
    {
        SoundEffectId id = manager->FindEffect(a.SoundName, kAnimationSoundChannel, VESK_INVALID);
        if (id == SOUND_EFFECT_NONE)
            id = manager->FindEffect(a.SoundName, VESK_INVALID, VESK_INVALID);
        if (id == SOUND_EFFECT_NONE)
        {
            LogWarning("WARNING: Sound <%s> of animation <%s> not found", a.SoundName, a.Name);
            a.SoundId = -1;
            return -1;
        }
        a.SoundId = int32_t(id);
    }
    const Matrix4& m = node->GetWorldMatrix();
    Vector3 position = m.GetTranslation();
    if (a.SoundOffset[0] != 0.0f || a.SoundOffset[1] != 0.0f || a.SoundOffset[2] != 0.0f)
        position = position + m.GetRow(0) * a.SoundOffset[0] + m.GetRow(1) * a.SoundOffset[1] +
                   m.GetRow(2) * a.SoundOffset[2];
    SoundPlayParams params;
    params.Volume = 1.0f;
    params.Variant = param;
    params.StartPosition = start > 0.0f ? &start : nullptr;
    const SoundEffectHandle h = manager->PlayEffectEx(SoundEffectId(a.SoundId), &position, params);
    return h == SOUND_EFFECT_NONE ? -1 : int32_t(h);
}

void AnimationParams::ClearAll()
{
    delete[] m_Animations;
    m_Animations = nullptr;
    m_NumAnimations = 0;
}

} // namespace Vesk
