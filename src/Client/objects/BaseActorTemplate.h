// Actor templates: one kind of character (a guard, an officer, a civilian, the player's agent):
// its model and skins, the attachment points of its weapons, its movement speeds, collision
// shapes and ragdoll bones, its sounds, blood, nation, rank and class, and its animation
// configuration, whose names are resolved to numbers once when the template loads. Kept by the
// "Actor" manager, one template per "Actor" block. The first template that has them also fills
// the process-wide takedown and animation-task tables.
#pragma once

#include <cstdint>
#include <vector>

#include "Client/app/BaseClassTemplate.h"
#include "Client/app/ObjectClass.h"
#include "Core/BufString.h"
#include "Core/ListClass.h"
#include "Math/Vector3.h"
#include "World/INodeRagdollController.h"

namespace Vesk
{
class AnimationStateMachine;
class EffectInterface;
class Texture;
class VmfModelContext;
class VmfModelRef;
} // namespace Vesk

namespace Vesk::kavrel
{

class ClothInit;

class BaseActorTemplate : public BaseClassTemplate, public ListClass
{
public:
    // Bits of m_Flags.
    enum : uint32_t
    {
        AF_KNIFE_NO_KILL = 0x1,
        AF_DROP_MAGS = 0x2,
        AF_GRENADE_ATTACH_KNIFE = 0x4,
        AF_PLAY_GRENADE_SND = 0x8,
        AF_RAGDOLL = 0x20,
        AF_CACHE_SKIN = 0x40,
        AF_CACHE_NUDE = 0x80,
        AF_CACHE_WEAR = 0x100,
        AF_READY_POSE = 0x200,
        AF_NO_PLAYER_KILL = 0x400,
        AF_CAN_FREE_TAKEDOWN = 0x800,
        AF_FEMALE = 0x1000,
        AF_NO_ATTRACT = 0x2000,
        AF_NO_PICKUP = 0x4000,
        AF_NO_LOCKPICK = 0x8000,
        AF_NO_BOX_TAKEDOWN = 0x20000,
    };

    // Ranks (low half of the type word) and nations (high half).
    enum : uint32_t
    {
        RANK_CIVILIAN = 0,
        RANK_SOLDIER = 1,
        RANK_OFFICER = 2,
        RANK_MAJOR = 3,
    };

    // Civilian classes.
    enum : int32_t
    {
        CIVCLASS_NONE = 0,
        CIVCLASS_MAN = 1,
        CIVCLASS_WOMAN = 2,
        CIVCLASS_ENEMY_WOMAN = 3,
    };

    static constexpr uint8_t kNone = 255;
    static constexpr uint32_t kMaxSkinRemap = 8;
    static constexpr uint32_t kMaxBloodTextures = 5;
    static constexpr uint32_t kMaxCachedTextures = 15;
    static constexpr uint32_t kMaxIdleEvents = 5;
    static constexpr uint32_t kMaxBlenders = 4;

    // Collision shapes by posture.
    enum : uint32_t
    {
        SHAPE_DEFAULT = 0,
        SHAPE_CROUCHED,
        SHAPE_STAIR,
        SHAPE_NUM
    };
    struct CollisionShape
    {
        Vector3 m_Offset{0.0f, 9.0f, 0.0f};
        Vector3 m_Radius{5.5f, 9.0f, 5.5f};
        float m_DynRadius = 5.5f;
        float m_ExSphereRad = 0.0f;
        float m_ExSphereOfs = 0.0f;
    };

    struct MovementSpeeds
    {
        float m_StandWalk = 11.8f, m_StandWalkBack = 11.8f, m_StandRun = 2.0f, m_StandStrafe = 11.8f;
        float m_StandStrafeRun = 33.0f, m_StandWalkUp = 11.7f, m_StandWalkDown = 11.7f;
        float m_CrouchWalk = 10.0f, m_CrouchWalkBack = 10.0f, m_CrouchRun = 12.0f, m_CrouchStrafe = 10.0f;
        float m_CrouchStrafeRun = 20.0f, m_CrouchWalkUp = 11.7f, m_CrouchWalkDown = 11.7f;
        float m_BodyWalk = 5.0f, m_BodyWalkBack = 5.0f, m_BodyWalkUp = 11.7f, m_BodyWalkDown = 11.7f;
        float m_JumpForce = 220.0f;
    };

    // The model's bones of the ragdoll's parts, and the bones that follow it interpolated.
    struct RagdollBones
    {
        enum : uint32_t
        {
            NUM_BONES = 15
        };
        static constexpr uint32_t MAX_INTERPOLATED_BONES = 11;
        static const char* const kBoneKeys[NUM_BONES];

        BufString<32, 0> m_Bones[NUM_BONES];
        int32_t m_BoneIndex[NUM_BONES];
        struct Interpolated
        {
            BufString<32, 0> m_Name;
            float m_Factor = 1.0f;
            int32_t m_BoneIndex = -1;
        } m_Interpolated[MAX_INTERPOLATED_BONES];
        uint32_t NumInterpolated = 0;
        // The ragdoll's bodies, joints, sleep rule and box, for the ragdoll controllers.
        RagdollTemplate m_RagdollInfo{};
        // The indices have been looked up in a model's skeleton.
        bool m_Resolved = false;

        RagdollBones();
    };

    // Sound effects of the character (sound effect ids, -1 none).
    enum : uint32_t
    {
        ASND_PICK_BODY = 0,
        ASND_CHANGE_CLOTH,
        ASND_DAMAGE,
        ASND_DEATH,
        ASND_HIT_WEAPON,
        ASND_HIT_PISTOL,
        ASND_HIT_HAND,
        ASND_RUN,
        ASND_KNIFE_KILL,
        ASND_NUM
    };
    // Step timings by move.
    enum : uint32_t
    {
        MOVE_WALK = 0,
        MOVE_RUN,
        MOVE_STAIR,
        MOVE_STRAFE_WALK,
        MOVE_STRAFE_RUN,
        MOVE_CROUCH_RUN,
        MOVE_NUM
    };
    struct MoveSoundTime
    {
        float m_Times[3] = {0.0f, 0.0f, 0.0f};
        uint32_t m_Count = 0;
    };

    struct Blood
    {
        float m_DecalSize = 5.0f;
        float m_DecalRandomSize = 5.0f;
        Texture* m_Textures[kMaxBloodTextures] = {};
        uint32_t m_NumTextures = 0;
        EffectInterface* m_Effect = nullptr;
        Texture* m_BulletHit = nullptr;
    };

    // Attachment meshes of a model, 255 when the model has none of the name.
    enum : uint32_t
    {
        TAG_PISTOL = 0,
        TAG_SHOULDER,
        TAG_KNIFE,
        TAG_NUM
    };

    struct ActorSkin
    {
        BufString<32, 0> m_Name;
        BufString<32, 0> m_Model;
        uint8_t m_StepSound = 2;
        uint8_t m_SkinRemap[kMaxSkinRemap] = {};
        ClothInit* m_Cloth = nullptr;
        uint8_t m_TagMeshes[TAG_NUM] = {255, 255, 255};
        bool m_Prepared = false;
    };

    // --- The animation configuration ---------------------------------------------------------

    // States.
    enum : uint32_t
    {
        ST_IDLE = 0,
        ST_WALK,
        ST_WALK_RIGHT,
        ST_RUN,
        ST_RUN_RIGHT,
        ST_RUN_BACK,
        ST_WALK_BACK,
        ST_STRAFE_LEFT,
        ST_STRAFE_RIGHT,
        ST_STRAFE_LEFT_FAST,
        ST_STRAFE_RIGHT_FAST,
        ST_STAIR_UP,
        ST_STAIR_DOWN,
        ST_IDLE_RIGHT,
        ST_NUM
    };
    // State groups.
    enum : uint32_t
    {
        SG_STAND = 0,
        SG_CROUCH,
        SG_BODY,
        SG_NUM
    };
    // Wall events.
    enum : uint32_t
    {
        WALL_LEFT = 0,
        WALL_RIGHT,
        WALL_CROUCH_LEFT,
        WALL_CROUCH_RIGHT,
        WALL_NUM
    };
    static constexpr uint32_t EV_NUM = 26;
    static constexpr uint32_t NT_NUM = 13;
    // Weapon kinds and actions of the weapon event table.
    enum : uint32_t
    {
        WK_PISTOL = 0,
        WK_RIFLE,
        WK_MACHINEGUN,
        WK_KNIFE,
        WK_CHLOR,
        WK_BAT,
        WK_NUM
    };
    enum : uint32_t
    {
        WA_FIRE = 0,
        WA_STOP_FIRE,
        WA_RAISE,
        WA_RAISE_CLOSE,
        WA_HIDE,
        WA_RELOAD,
        WA_STANDBY,
        WA_DOWN,
        WA_RAISE_RIGHT,
        WA_NUM
    };

    // --- Process-wide takedown and animation-task tables --------------------------------------

    static constexpr uint32_t ANIM_TAKEDOWN_NUM = 6;
    static constexpr uint32_t MAX_TAKEDOWN_WEAPON_ANIMS = 10;
    static constexpr uint32_t MAX_TAKEDOWN_CAMERAS = 4;

    enum : uint16_t
    {
        F_FRONTFACE = 0x1,
        F_CHAIR = 0x2,
        F_OFFSET = 0x4,
        F_NOPICKUP = 0x8,
        F_BLOCK = 0x10,
        F_BLOCKWIN = 0x20,
        F_BLOCKLOOSE = 0x40,
        F_STUN = 0x80,
        F_CHECKHEAD = 0x100,
        F_CHECKIDLE = 0x200,
        F_ATTRACTNEAR = 0x400,
    };

    struct CameraKey
    {
        float m_Yaw = 0.0f;   // radians
        float m_Pitch = 0.0f; // radians
        float m_Distance = -1.0f;
        float m_Time = 0.0f;
        uint32_t m_Blend = 0;
    };
    struct ActionCameraAnim
    {
        CameraKey* m_Keys = nullptr;
        uint32_t NumKeys = 0;
    };
    struct TakedownWeaponAnim
    {
        float StartFrame = 0.0f;
        float EndFrame = 0.0f;
        float Fps = 0.0f;
        float m_LoopStart = 0.0f;
        float m_LoopEnd = 0.0f;
        uint32_t m_UniqueId = 0;
    };
    struct TakedownAnim
    {
        char m_Name[32] = {};
        int32_t AnimPlayerId = -1;
        int32_t AnimBotId = -1;
        float m_CanMoveTime = 10.0f;
        float m_Probability = 0.35f;
        Vector3 m_Offset{0.0f, 0.0f, 0.0f};
        uint16_t m_Flags = 0;
        uint16_t Type = 0;
        TakedownWeaponAnim* WeaponAnim = nullptr;
        uint32_t m_WeaponId = 0xFFFFFFFFu;
        ActionCameraAnim m_Cameras[MAX_TAKEDOWN_CAMERAS];
        uint32_t m_NumCameras = 0;
        uint16_t m_Repeats = 0;
        uint16_t m_MaxRepeats = 0xFFFF;
        uint32_t m_UniqueId = 0;
        int32_t m_SoundMale = -1;
        int32_t m_SoundFemale = -1;
    };
    struct TakedownInfo
    {
        TakedownAnim** FrontAnims = nullptr;
        uint32_t m_NumFront = 0;
        TakedownAnim** BackAnims = nullptr;
        uint32_t m_NumBack = 0;
        TakedownAnim* m_ChairFront = nullptr;
        TakedownAnim* m_ChairBack = nullptr;
        TakedownAnim* m_Block = nullptr;
        TakedownAnim* BlockWin = nullptr;
        TakedownAnim* BlockLoose = nullptr;
        float m_BlockWinFightPos = 0.1f;
        float m_BlockLooseFightPos = 0.1f;
        TakedownWeaponAnim* WeaponBlockAnim = nullptr;
    };
    struct AnimationTask
    {
        char m_Anim[32] = {};
        char m_Transition[32] = {};
        char m_Idle1[16] = {};
        char m_Idle2[16] = {};
        char m_Name[16] = {};
        float m_Angle = 0.0f;
        float m_CameraHeight = 0.0f;
        float m_TestDist2 = 25.0f;
        uint32_t m_Flags = 0; // 0x1 "ProjectX", 0x2 "NoBlend"
    };

    static TakedownAnim* s_TakedownAnims;
    static TakedownAnim** s_TakedownLists; // the front and back lists of every type
    static uint32_t s_NumTakedownAnims;
    static TakedownInfo m_TakedownAnims[ANIM_TAKEDOWN_NUM];
    static TakedownWeaponAnim s_WeaponAnims[MAX_TAKEDOWN_WEAPON_ANIMS];
    static uint32_t s_NumWeaponAnims;
    static CameraKey* s_AnimCameraKeys;
    static uint32_t s_NumAnimCameraKeys;
    static AnimationTask* s_AnimationTasks;
    static uint32_t s_NumAnimationTasks;

    BaseActorTemplate();
    ~BaseActorTemplate() override;

    // Reads "Class", "Render", "Tags", "Animation", "Properties", the collision defaults,
    // "Physics", "Sounds", "Effects", "ActorSkins" and "Cloth".
    void Load(const VScriptBlock* block) override;
    const char* GetClassName() const override { return "Actor"; }
    uint32_t GetUniqueId() const override { return m_UniqueId; }
    const ObjectClassID& GetClassID() const override { return m_ClassID; }
    // Clears what the characters of a level prepared and cached.
    void ReleaseResources() override;

    // The loaded actor template of that name, or null (also for a null name).
    static BaseActorTemplate* Find(const char* name);
    // Index of the skin of that name (compared exactly), or -1.
    int32_t FindSkin(const char* name) const;
    // Index of a skin record of this template, or -1.
    int32_t GetSkinIndex(const ActorSkin* skin) const;
    // Prepares the template for a character's model: the state machine's blender count is
    // checked against the records kept (more: a warning and nothing prepared), the attachment
    // meshes are found and the model marked prepared; the first time, the torso, head and ragdoll
    // bones are found in the model's skeleton (a missing ragdoll bone gets -1 and a warning).
    // The blending records of the state machine's blenders are kept by each character (its
    // blender containers, filled when it binds the state machine), not here.
    bool PrepareModel(VmfModelContext* mcontext);
    // Finds the attachment meshes again when the template is marked for it.
    void RefreshModel(VmfModelRef* model);
    // Once per skin (-2 the nude skin): its attachment meshes in the model. False for an index
    // beyond the skins.
    bool PrepareSkin(int32_t skin, VmfModelRef* model);
    bool IsModelPrepared(const void* context) const
    {
        (void)context;
        return m_ModelPrepared;
    }

    // The animation block (see above); called by Load.
    void LoadAnimation(const VScriptBlock* block);
    static uint8_t FindEventByKey(const char* key, const VScriptBlock* block, const AnimationStateMachine* sm,
                                  const char* defaultName);
    static uint8_t FindNotifyByKey(const char* key, const AnimationStateMachine* sm, const VScriptBlock* block,
                                   const char* defaultName);
    void LoadWeaponEvents(const VScriptBlock* block);
    static void LoadTakedownAnims(const VScriptBlock* block);
    static void LoadAnimationTasks(const VScriptBlock* block);
    // Frees the process-wide tables (the weapon-animation pool keeps its count).
    static void FreeProcessTables();

    static TakedownAnim* FindTakedownAnim(uint32_t uniqueId);
    static TakedownWeaponAnim* FindWeaponAnim(uint32_t uniqueId);
    static bool FindTakedownCamera(const ActionCameraAnim* camera, uint32_t& uniqueId, uint32_t& cameraIndex);
    static AnimationTask* FindAnimationTask(const char* name);

    // The program-wide animation parameters are loaded once, by the first animation block.
    static bool s_AnimationParamsLoaded;

    ObjectClassID m_ClassID = BASEACTOR_CLASS_ID;

    // "Render"
    BufString<32, 0> m_Model;
    uint32_t m_VertexPools[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    // "Tags"
    BufString<32, 0> m_TagTorso;
    BufString<32, 0> m_TagHead;
    BufString<32, 0> m_TagMeshes[TAG_NUM];
    // "Properties"
    Vector3 m_DropPistolVelocity{0.0f, 0.0f, -1.0f};
    Vector3 m_DropMgVelocity{0.0f, 0.0f, -1.0f};
    Vector3 m_DropKnifeVelocity{0.0f, 0.0f, -1.0f};
    bool m_HidePistol = true;
    bool m_HideKnife = true;
    float m_DamageMul = 1.0f;
    float m_WeightMax = 25.0f;
    float m_FireSpread = 1.0f;
    BufString<32, 0> m_GrenadeName;
    // Named for the speech code, which resolves them.
    BufString<32, 0> m_VoiceTemplate;
    BufString<32, 0> m_ConfLogic;
    BufString<32, 0> m_Wearform;
    uint32_t m_HudClothes = 0xFFFFFFFFu; // the code of the HUD picture, -1 none
    uint32_t m_UniqueId = 0xFFFFFFFFu;
    uint32_t m_TypeWord = 0; // rank | nation
    int32_t m_CivilianClass = CIVCLASS_NONE;
    uint32_t m_Flags = 0;
    MovementSpeeds m_Movement;
    // "Physics"
    float m_Gravity = 1.0f;
    float m_Stepness = 4.0f;
    float m_MinSlide = 0.7f;
    float m_MaxSlide = 0.8f;
    float m_GravityAcceleration = 1.0f;
    float m_GravityMax = 5.0f;
    CollisionShape m_Collision[SHAPE_NUM];
    // The bone table: the template's own, or that of the template named by "ReferenceFrom".
    // A referenced table is resolved by the first of its users to prepare a model.
    RagdollBones* m_RagdollBones = nullptr;
    RagdollBones* m_OwnRagdollBones = nullptr;
    // "Sounds"
    bool m_PlayWeaponRaise = false;
    float m_PlayWeaponRaiseOffset = 15.0f;
    float m_StepSoundOffset = 3.0f;
    uint8_t m_StepSound = 2;
    int32_t m_Sounds[ASND_NUM];
    MoveSoundTime m_MoveSoundTimes[MOVE_NUM];
    // "Effects"
    Blood m_Blood;
    // "ActorSkins" and "Cloth"
    std::vector<ActorSkin> m_Skins;
    ActorSkin m_NudeSkin;
    bool m_HasNudeSkin = false;
    ClothInit* m_Cloth = nullptr;

    // The animation configuration (255 = none).
    AnimationStateMachine* m_StateMachine = nullptr;
    uint8_t m_BlenderTorso = 1;
    uint8_t m_BlenderLegs = 0;
    uint8_t m_States[ST_NUM];
    uint8_t m_IdleEvents[kMaxIdleEvents];
    uint32_t m_NumIdleEvents = 0;
    uint8_t m_StateGroups[SG_NUM] = {0, 0, 255};
    uint8_t m_WallEvents[WALL_NUM];
    uint8_t m_Events[EV_NUM];
    uint8_t m_Notifys[NT_NUM];
    uint8_t m_WeaponEvents[WK_NUM][WA_NUM];

    // Per-level data of the characters.
    uint8_t m_ModelTagMeshes[TAG_NUM] = {255, 255, 255};
    int32_t m_TorsoBone = -1;
    int32_t m_HeadBone = -1;
    bool m_BonesResolved = false;
    bool m_NeedsRefresh = false;
    bool m_ModelPrepared = false;
    bool m_RagdollPrepared = false;

private:
    void LoadRender(const VScriptBlock* block);
    void LoadTags(const VScriptBlock* block);
    void LoadProperties(const VScriptBlock* block);
    void LoadMovement(const VScriptBlock* block);
    void LoadPhysics(const VScriptBlock* block);
    void LoadRagdoll(const VScriptBlock* block);
    // One log line with the ragdoll's nine joint anchors.
    void LogRagdollAnchors(const RagdollTemplate& r) const;
    void LoadSounds(const VScriptBlock* block);
    void LoadEffects(const VScriptBlock* block);
    void LoadSkins(const VScriptBlock* block);
    void LoadSkin(ActorSkin& skin, const VScriptBlock* block);
    void ReleaseBlood();
};

using ActorTemplateManager = SingleClassTemplateManager<BaseActorTemplate>;

// The "Actor" manager (a global object), or null before the global objects are built.
ActorTemplateManager* GetActorTemplateManager();

} // namespace Vesk::kavrel
