// The player's control of one combat character. It turns the keyboard, mouse or game-pad input
// into commands for the character (walk, run, crouch, fire, use, take down, climb, fight, carry,
// change clothes, pick locks, use gadgets) and is at the same time the camera object through
// which the player sees the level: its Update places the third-person camera.
//
// The level owns one control per player slot. Each frame it calls ProcessInput of its active
// camera, UpdateControl of the current slot's control (and of the others while their characters
// are switch-busy), the characters' update, then Update of the active camera.
//
// The control never moves its character directly: it sets the character's move mask, stand type
// and flags, fires its animation events and calls its operations; the character answers through
// OnMessage and the state machine's event-end callbacks.
#pragma once

#include <cstdint>

#include "Client/characters/BaseActor.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/app/LevelControl.h"
#include "Core/RootServer.h"
#include "Core/Types.h"
#include "Math/Vector3.h"

namespace Vesk
{
class InputServer;
class InputControl;
class InputXPad;
struct _INPUTCONTROL;
class ISave;
class ILoad;
class ITraceCollision;
class Matrix4;
} // namespace Vesk

namespace Vesk::kavrel
{

class Level;
class Config;
class BaseCombatActor;
class BaseCombatWeapon;
class BaseItem;
class BaseDoor;
class BaseTrigger;
class BaseBodyHide;
class GeomHelper;
class WallSnapHelper;
class LookDoorControl;

// Registers the player control as the maker of the level's controls.
void RegisterLevelControls();

class ActorControl : public LevelControl, public IActorListener
{
public:
    using TakedownAnim = BaseActorTemplate::TakedownAnim;
    using TakedownInfo = BaseActorTemplate::TakedownInfo;
    using ActionCameraKey = BaseActorTemplate::CameraKey;
    using ActionCameraAnim = BaseActorTemplate::ActionCameraAnim;
    using WeaponAnimDesc = BaseActorTemplate::TakedownWeaponAnim;
    using AnimationTask = BaseActorTemplate::AnimationTask;

    // ---- move commands: the low 16 bits; for MOVE_WALK the high 16 bits hold the direction mask
    static constexpr uint32_t MOVE_NONE = 0;
    static constexpr uint32_t MOVE_WALK = 1;
    static constexpr uint32_t MOVE_FALLING = 2;
    static constexpr uint32_t MOVE_CLIMB = 3;
    static constexpr uint32_t MOVE_BOXING = 4;
    static constexpr uint32_t MOVE_CUSTOMANIM = 5;
    static constexpr uint32_t MoveCommand(uint32_t value) { return value & 0xFFFFu; }
    static constexpr uint32_t MoveDirections(uint32_t value) { return value >> 16; }
    static constexpr uint32_t WalkCommand(uint32_t mask) { return MOVE_WALK | (mask << 16); }

    // ---- player actions: what the input control reports, the dispatcher and the release
    // handler take (codes 11, 12, 16 and 19 are not used)
    enum InputAction : int32_t
    {
        INPUT_NONE = 0,
        INPUT_CROUCH = 1,
        INPUT_WEAPON = 2,
        INPUT_PISTOL = 3,
        INPUT_SHOULDERWEAPON = 4,
        INPUT_KNIFE = 5,
        INPUT_CHLOROFORM = 6,
        INPUT_FIBERWIRE = 7,
        INPUT_FIRE = 8,
        INPUT_SECONDARY = 9,
        INPUT_RELOAD = 10,
        INPUT_USELIST = 13,
        INPUT_PICKUPLIST = 14,
        INPUT_INSTINCT = 15,
        INPUT_COVER = 17,
        INPUT_DROP = 18,
        INPUT_WHISTLE = 20,
        INPUT_SWITCHPLAYER = 21,
        INPUT_ATTRACTOR = 22,
        INPUT_TASKS = 23,
        INPUT_NUM_CODES = 24,
    };

    // ---- m_Flags
    static constexpr uint32_t F_STANCECHANGE = 0x1;
    static constexpr uint32_t F_SPYINSTINCT = 0x2;
    static constexpr uint32_t F_MAPKEYHELD = 0x4;
    static constexpr uint32_t F_SPECIALMOVE = 0x8;
    static constexpr uint32_t F_FALLINGSTOP = 0x10;
    static constexpr uint32_t F_CLIMBBLENDPOS = 0x20;
    static constexpr uint32_t F_CAMDISTBLEND = 0x40;
    static constexpr uint32_t F_SLOWDIP = 0x80;
    static constexpr uint32_t F_CAMPITCHBLEND = 0x100;
    static constexpr uint32_t F_CAMYAWBLEND = 0x200;
    static constexpr uint32_t F_PIVOTVALID = 0x400;
    static constexpr uint32_t F_RUNREVERSE = 0x800;
    static constexpr uint32_t F_CAMERATRACED = 0x1000;
    static constexpr uint32_t F_HOLSTERPENDING = 0x2000;
    static constexpr uint32_t F_CAMINTRO = 0x4000;
    static constexpr uint32_t F_PIVOTBONE = 0x8000;
    static constexpr uint32_t F_BLENDVICTIM = 0x10000;
    static constexpr uint32_t F_TAKEDOWNACTION = 0x20000;
    static constexpr uint32_t F_TAKEDOWNRELEASE = 0x40000;
    static constexpr uint32_t F_ACTIONCAMHOLD = 0x80000;
    static constexpr uint32_t F_BLOCKFIGHT = 0x100000;
    static constexpr uint32_t F_TAKEDOWNCAMBLOCKED = 0x200000;
    static constexpr uint32_t F_PUNCHQUEUED = 0x400000;
    static constexpr uint32_t F_BOXINGIDLE = 0x800000;
    static constexpr uint32_t F_PADRELOADLATCH = 0x1000000;
    static constexpr uint32_t F_TARGETHIDDEN = 0x4000000;
    static constexpr uint32_t F_WALLSNAP = 0x8000000;
    static constexpr uint32_t F_COVERWALKOUT = 0x10000000;
    static constexpr uint32_t F_COVEREXIT = 0x20000000;
    static constexpr uint32_t F_COVERTURN = 0x40000000;
    static constexpr uint32_t F_WALLSNAPCROUCH = 0x80000000;

    // ---- m_Flags2
    static constexpr uint32_t F2_COVERSTEPOUT = 0x1;
    static constexpr uint32_t F2_COVERSTEPRIGHT = 0x2;
    static constexpr uint32_t F2_CAMHEIGHTRATE = 0x4;
    static constexpr uint32_t F2_COVERSIDETURN = 0x8;
    static constexpr uint32_t F2_TAKEDOWNCHAIR = 0x10;
    static constexpr uint32_t F2_COVERSTEPCROUCH = 0x20;
    static constexpr uint32_t F2_CLIMBEXIT = 0x40;
    static constexpr uint32_t F2_CUSTOMANIMBREAK = 0x80;
    static constexpr uint32_t F2_INPUTLOCKED = 0x100;
    static constexpr uint32_t F2_SWITCHKEYHELD = 0x200;
    static constexpr uint32_t F2_CHOOSEGADGET = 0x400;
    static constexpr uint32_t F2_NEEDLEUSED = 0x800;
    static constexpr uint32_t F2_NEEDLEPENDING = 0x1000;
    static constexpr uint32_t F2_CATRANSITION_IN = 0x2000;
    static constexpr uint32_t F2_CATRANSITION_OUT = 0x4000;
    static constexpr uint32_t F2_TASKCAMERA = 0x8000;
    static constexpr uint32_t F2_CADELAYEDANIM = 0x10000;
    static constexpr uint32_t F2_SNIPERMODE = 0x20000;
    static constexpr uint32_t F2_SCOPEVIEW = 0x40000;
    static constexpr uint32_t F2_RESTORING = 0x80000;
    static constexpr uint32_t F2_CHANGINGCLOTHES = 0x100000;
    static constexpr uint32_t F2_OBJECTIVESKEYHELD = 0x200000;
    static constexpr uint32_t F2_TAKEDOWNNOTIFY = 0x400000;

    // ---- messages
    static constexpr uint32_t MSG_LOCKPICK_ENDED = 0xFF000005u;

    // ---- numbers shared by several operations
    static constexpr float kInstinctFull = 10000.0f;
    static constexpr float kInstinctDrainTime = 30.0f;   // seconds a full reserve lasts
    static constexpr float kInstinctRefillTime = 600.0f; // seconds an empty reserve needs
    static constexpr float kDefaultPitch = 0.14835298f;  // 8.5 degrees
    static constexpr float kDefaultFov = 0.7853982f;     // 45 degrees
    static constexpr float kRoomFov = 0.87266463f;       // 50 degrees
    static constexpr float kFallDelay = 0.02f;
    static constexpr float kRimLightPower = 0.17f;
    static constexpr float kRimLightBlockFight = 0.0375f;
    static constexpr int32_t NUM_LOCOMOTION_ANIMS = 43;
    static constexpr int32_t MAX_ACTIONS = 8;
    static constexpr int32_t MAX_WEAPON_ANIMS = 2;
    static constexpr int32_t MAX_SCRIPT_CAMERA_KEYS = 8;
    static constexpr int32_t NUM_COVER_PATH = 21;
    static constexpr int32_t NUM_GADGET_SLOTS = 9;
    static constexpr uint8_t QUICKSELECT_NONE = 255;

    // One key of the climb position blend: end and start position, start and end yaw, and the
    // progress rate (1 / the key's duration).
    struct ClimbKey
    {
        Vector3 End{0.0f, 0.0f, 0.0f};
        Vector3 Start{0.0f, 0.0f, 0.0f};
        float StartYaw = 0.0f;
        float EndYaw = 0.0f;
        float Rate = 0.0f;
    };
    // The climb position blend: the current key's progress (0..1), up to three keys, the key
    // count, the current key and, for a takedown that moves the victim along, the victim's key.
    struct ClimbBlend
    {
        static constexpr int32_t kMaxKeys = 3;
        float Progress = 0.0f;
        ClimbKey Keys[kMaxKeys];
        int32_t NumKeys = 0;
        int32_t CurrentKey = 0;
        ClimbKey Victim;
    };
    // The script camera: its own room for the keys.
    struct ScriptCamera
    {
        ActionCameraKey* Keys = nullptr;
        int32_t NumKeys = 0;
        ActionCameraKey Storage[MAX_SCRIPT_CAMERA_KEYS];
    };
    // A gathered use action.
    enum UseActionKind : uint16_t
    {
        ACTION_NONE = 0,
        ACTION_OPENDOOR = 1,
        ACTION_CLOSEDOOR = 2,
        ACTION_LOCKPICK = 3,
        ACTION_LOOKDOOR = 4,
        ACTION_CARRYBODY = 5,
        ACTION_TAKECLOTHES = 6,
        ACTION_HIDEBODY = 7,
        ACTION_TAKEDOWN = 8,
        ACTION_WALLSNAP = 9,
        ACTION_ATTRACT = 10,
        ACTION_WEARFORM = 11,
        ACTION_PICKUP = 12,
        ACTION_GEOMHELPER = 13,
        ACTION_PLAYERACTION = 14,
    };
    struct UseAction
    {
        void* Target = nullptr; // an entity, a helper, or a level action's identifier
        uint16_t Kind = ACTION_NONE;
        uint16_t Priority = 0;
        int32_t Value = 0;
    };
    // A punch of the fist fight.
    struct PunchInfo
    {
        const char* AnimName;
        int32_t AnimationId;
        float ChainTime;
        float HitTime;
        float LungeFrames;
        float LungeDistance;
        float StrikeAngle;
        const char* BoneName;
        int32_t BoneIndex;
        const char* SoundName;
        int32_t SoundId;
    };

    ActorControl();
    ~ActorControl() override;
    ActorControl(const ActorControl&) = delete;
    ActorControl& operator=(const ActorControl&) = delete;

    // ---- object and camera operations
    bool SaveState(ISave* save) override;
    bool LoadState(ILoad* load) override;
    void RestorePointers() override;
    // Attaches the control again to its current character.
    void Initialize() override;
    void ProcessInput(InputServer* input, float dt) override;
    // The third-person camera's placement.
    void Update(float dt) override;
    // The pivot of the last camera placement.
    const Vector3* GetListenerPosition() const override { return &m_CameraTarget; }
    bool IsListenerAtCamera() const override { return false; }
    uint32_t GetClassId() const override { return kCameraIdControl; }

    // ---- the character's listener
    void OnActorEvent(uint32_t message, BaseActor* actor, uintptr_t param) override
    {
        OnMessage(message, actor, param);
    }
    BaseActor* GetControlActor() override;
    int32_t GetAnimationTaskState() override;
    bool StopAnimationTask(bool smooth) override;
    bool IsBoxing() override { return MoveCommand(m_CurrentMoveCommand) == MOVE_BOXING; }
    // Events of the controlled character and configuration changes; the object parameter is
    // pointer-wide (0x3001 carries a pointer to the fall height).
    void OnMessage(uint32_t code, BaseActor* actor, uintptr_t object);

    // ---- lifecycle and frame
    // Joins the level: records it and its settings, creates or shares the input control.
    void Initialize(Level* level) override;
    // Registers for key changes and routes the shared input control to this control, or undoes it.
    void ActivateInput(bool on) override;
    bool IsInputEnabled() const { return m_InputActive; }
    void UpdateControl(float dt) override;
    // The landing after a fall of the height: its animation's speed (0.8 to 1 over 12 units)
    // and the share of it that waits before a new move may cut it (0.2 and up to 1 at 32 more).
    static float LandingSpeed(float drop);
    static float LandingWait(float drop);
    BaseCombatActor* GetActor() const override { return m_ControlActor; }
    Level* GetLevel() const { return m_Level; }

    // ---- attaching, resetting and locking
    void SetControlActor(BaseActor* actor) override;
    void AttachActor();
    bool ResetControl();
    bool ReleaseControl();
    void RestoreControlState(bool keepFlags) override;
    void LockPlayer(bool lock) override;
    void ResetTransientState();
    void ResetControlState();
    void StartLookThroughDoor(BaseDoor* door);
    void PlayTaskIdle();

    // ---- input, bindings and dispatch
    void InitInputControl();
    void RefreshBindings();
    // The shared input control's callback: a press goes to the dispatcher, a release to the
    // release handler.
    static void OnInputControl(InputControl* control, _INPUTCONTROL* binding, void* user);
    void DispatchAction(int32_t code);
    void ReleaseAction(int32_t code);
    void ReadKeyboardMouse(InputServer* input, float dt, bool zoomed);
    void ReadGamePad(InputXPad* pad, float dt, bool zoomed);
    void FireWeapon();
    void Vibrate(float left, float right, float duration) override;
    void ScrollQuickSelect(InputServer* input, float dt);
    void ClearActions();
    void PerformAction(const UseAction& action);
    bool IsStrongUseHeld() const;
    static int32_t PickWeightedEntry(const float* weights, int32_t count);

    // ---- locomotion
    void SwitchMoveCommand();
    void CancelSpecialMove();
    int32_t GetLocomotionAnim(int32_t index);
    void FaceMoveDirection(float dt);

    // ---- camera helpers
    void SetPivotOffset(const Vector3* offset);
    void TurnCameraToActor(const BaseActor* actor, float dt);
    void SetCameraYaw(float yaw);

    // ---- fist fights
    bool FindMeleeTarget(bool strike);
    void Punch();
    void UpdateBoxing(float dt);
    void EndBoxing();

    // ---- ladders, ledges and climbing
    void UpdateLadder(float dt);
    void UpdateHang(float dt);
    bool UseGeomHelperClimb(GeomHelper* helper);
    void FinishPositionBlend();
    // The top exit of a ladder (false when refused), the end of an ordinary climb.
    bool ClimbOutAtLadderTop();
    void FinishClimbOver();
    // Once a frame: while a climb carries the character, the world's movement step leaves his
    // body where the climb puts it; the body moves by itself again once the climb is over.
    void HoldBodyWhileClimbing();

    // ---- action and script cameras
    void StartActionCamera(const ActionCameraAnim* anim, float duration, uint32_t startKey);
    void UpdateActionCamera(float dt);
    void CreateScriptCamera(int32_t numKeys) override;
    void SetScriptCameraKey(int32_t index, const ActionCameraKey& key);
    void SetScriptCameraKey(int32_t index, float time, float pitch, float yaw, float distance,
                            bool blend) override;
    void StartScriptCamera(float duration);

    // ---- instinct, whistle and sniper
    void SetInstinctMode(bool on) override;
    void ToggleInstinctMode();
    // Sets the instinct reserve to fraction x 10000.
    void SetInstinctEnergy(float fraction) override;
    void Whistle();
    void SetSniperBreath(bool on);
    void UpdateSniperSway(float dt);

    // ---- state queries and AI commands
    bool CanLeaveCamera() const override;
    bool CanSwitchPlayer() const;
    bool AllowsSaving() const;
    bool CanPerformAction(uint32_t kind, const BaseTrigger* trigger) const override;
    bool IsTakedownLocked() const;
    void SetAICommand(uint32_t command, BaseActor* actor);

    // ---- weapons
    void ReloadCurrentWeapon();
    bool SelectWeaponSlot(int32_t slot) override;
    void SelectItemWeapon(BaseItem* item);
    bool HolsterWeapon();
    void SetSniperMode(bool on);
    void SetCrouch(bool crouch) override;
    void SetWeaponAnim(int32_t index, const WeaponAnimDesc* anim);
    void UpdateWeaponAnims(float dt);

    // ---- placement, cover and spatial tests
    bool LeaveCover(bool animate);
    bool SetCover(WallSnapHelper* helper, bool animate) override;
    void StepOutOfCover();
    void ReturnToCover();
    void MoveInCover(float dt);
    // ---- cover in full: side 0 chooses, 1 left, 2 right; crouch, when given, replaces the
    // helper's own choice; the move mask comes back as 1 (stop), 8 or 16
    bool SetCover(WallSnapHelper* helper, bool walkOut, const Vector3* offset, int32_t side, const uint8_t* crouch);
    bool ExitCover(bool walkOut, int32_t side);
    void MoveInCover(float dt, uint32_t& moveMask);
    // Back into the helper after a step out; false without a helper or away from it.
    bool StepBackIntoCover();
    void FinishCoverExit();
    // The next helper beside the current one, or (without one) the helper ahead of the character.
    WallSnapHelper* FindWallSnapHelper(WallSnapHelper* current);
    bool CanStandUp() const;
    bool IsPathClearTo(const Vector3& point) const;
    bool OrientPlayer(const Vector3& position, float yaw, bool blend);

    // ---- aiming
    // The direction the character aims from the camera at `from`: the view, or towards the
    // aim-assist target with its vertical part smoothed over the frame time (m_AimBlendY).
    Vector3 AimDirection(const Vector3& from, float dt);
    // The look pitch of an aim direction: its angle below the horizon, not above 45 degrees up.
    static float LookPitch(const Vector3& direction);
    BaseActor* FindAutoTarget();
    void TraceAimTarget();
    bool ThrowKnifeAtTarget();

    // ---- the hands: weapon lists, placement and spatial tests, aiming and gadgets in full
    void SetWeaponAnim(int32_t index, const WeaponAnimDesc* anim, float weight);
    void StartActorWeaponAnim(ObjectClass* object, float start, float end, float speed) override;
    // The HUD's weapon list: -256 every weapon, 1 the pistols, 2 the knives; how many it shows.
    int32_t ShowWeaponChoice(int32_t kind);
    BaseCombatWeapon* FindNextWeapon(BaseCombatWeapon* weapon) const;
    // 0 taken or nothing to do, 1 the weapon does not fit, else what the slot change said.
    int32_t TakeHudWeapon(int32_t slot);
    bool ReloadFromReserve();
    // 2 behind the plane (normal, offset), 1 in front, 0 on it.
    static int32_t ClassifyPoint(const Vector3& normal, float offset, const Vector3& point);
    bool OrientPlayer(ObjectClass* object, const Vector3& point, bool turnCamera, bool atOnce) override;
    // The same at the point given in the axes of a placement (a world object's world matrix).
    bool OrientPlayer(const Matrix4& m, const Vector3& point, bool turnCamera, bool atOnce) override;
    bool OrientPlayerPos(const Vector3& position, const Vector3& direction, bool turnCamera,
                         bool atOnce) override;
    void PlaceCameraFacing(const Vector3& point, const Vector3& facing);
    void TurnToSnapObject(float dt);
    bool IsPathClearTo(const BaseActor* actor);
    bool CanSeeHead(const BaseActor* actor, const Vector3& offset) const;
    bool IsWeaponBlocked();
    bool CanTakeItem(BaseItem* item) const;
    void FindAutoTarget(float dt, bool* inView);
    BaseActor* TraceAimTarget(Vector3* point, bool skipDown, float range);
    void TurnCameraToActor(float& yaw, float dt, const BaseActor* actor);
    bool ThrowKnifeAtTarget(BaseItem* item);
    void RefreshGadgets(int32_t gadgetIndex, bool show) override;
    void SelectGadgetByPad();
    bool DropGadgetItem(BaseItem* item);
    bool PickupItems(BaseItem* const* objects, int32_t count);
    int32_t m_PathTestsLeft = 4; // the way tests left in this action scan

    // ---- takedowns
    int32_t CheckTakedown(BaseActor* victim) const;
    bool StartTakedown(BaseActor* victim, int32_t code);
    void FinishTakedown(bool placeFromAnim);
    void StartBlockFight();
    void UpdateBlockFight(float dt);
    bool UseMeleeWeapon();

    // ---- takedowns, fist fights, action cameras and queries: the full forms
    int32_t CheckTakedown(BaseActor* victim, BaseCombatWeapon* weapon, bool boxing) const;
    bool StartTakedown(BaseActor* victim, int32_t code, bool attractNear);
    void WinBlockFight();
    void LoseBlockFight();
    void FinishTakedownBlend();
    void StartActionCamera(const ActionCameraAnim* anim, float duration, bool hold);
    void StartScriptCamera(float duration, bool hold) override;
    bool IsTakedownWeaponSlot(int32_t slot) const;
    // Sends 'POPA' when the pushed command's actor is no longer the one the AI controller attends.
    void RestorePushedAICommand() override;
    // The move controller's flags of ordinary walking (0x200 set, 0x10000 clear), and the held
    // weapon's node shown or hidden.
    void RestoreMoveControllerFlags();
    void ShowHeldWeapon(bool show);
    // The boxing opponent (FindMeleeTarget's answer), null when none.
    BaseActor* SearchMeleeTarget(bool strike);

    // ---- use actions, custom animations, lock picking and gadgets
    void UpdateUseActions(float dt);
    // The scan itself, on the world's trace service and the character's node matrix.
    void UpdateUseActions(ITraceCollision* trace, const Matrix4& worldMatrix);
    // Performs an entry: list 0 the main action (index ignored), 1 the pickup list, 2 the use list.
    void PerformAction(int32_t list, int32_t index);
    // With a door: starts picking its lock (non-zero when it started, -1 without its animation).
    // Without one: finishes picking finishedDoor with the mini-game's result (non-zero: opened).
    int8_t StartLockPick(BaseDoor* door, int32_t result, BaseDoor* finishedDoor);
    bool CanAttractActor(BaseActor* actor) const;
    void PlaceAtBodyHide(BaseBodyHide* hide);
    bool HasEquipment(uint32_t id) const;
    bool StartCustomAnim(const char* name, int32_t scriptId, bool loop, bool breakable, float blend);
    bool ExecuteTask(const char* name, const Vector3* position, const Vector3* direction,
                     int32_t scriptId) override;
    // The full forms: the custom animation with whether items are put away first, whether a
    // running task is kept and whether the last frame is held; the task with or without its
    // transition in.
    bool StartCustomAnim(const char* name, int32_t scriptId, bool putAwayItems, bool breakable, bool keepTask,
                         bool hold, float blend) override;
    bool ExecuteTask(const char* name, const Vector3* position, const Vector3* direction, bool useTransition,
                     int32_t scriptId) override;
    void StopCustomAnim(bool atOnce) override;
    void FinishAnimationTask(bool notify);
    bool AttractActor(BaseActor* actor, bool aiCommand);
    bool StartLockPick(BaseDoor* door);
    void UpdateGadgets(bool keepSelection);
    void SelectGadget(int32_t index);
    bool UseDecoy();
    bool DropGadgetItem();
    bool PickupItems(BaseItem* item);

    // ---- the level's older operations on its player controls
    bool IsInterruptible() const override { return CanLeaveCamera(); }
    bool GiveUpActions() override { return ReleaseControl(); }
    void StopActions() override { ResetControl(); }
    bool CanSave() const override { return AllowsSaving(); }
    bool IsInBlockFight() const override
    {
        return (m_Flags & F_TAKEDOWNACTION) != 0 && m_TakedownBlock != nullptr;
    }

    // ================================================================================== state

    // ---- core
    Level* m_Level = nullptr;
    BaseCombatActor* m_ControlActor = nullptr;
    Config* m_Config = nullptr;
    InputControl* m_InputControl = nullptr;
    float m_MoveAngle = 0.0f;
    float m_CameraYaw = 0.0f;
    float m_CameraPitch = kDefaultPitch;
    uint32_t m_LastActorMove = MOVE_IDLE;
    float m_LookYawDelta = 0.0f;
    float m_LookPitchDelta = 0.0f;
    float m_IdleTime = 0.0f;
    bool m_FireRequest = false;
    bool m_QuickSelect = false;
    uint8_t m_QuickSelectGroup = QUICKSELECT_NONE;
    float m_QuickSelectRepeat = 0.0f;
    int32_t m_PendingStandType = -1;
    bool m_StartRightFoot = false;
    bool m_OnStairs = false;
    float m_StairSlope = 0.0f;
    Vector3 m_LastPosition{0.0f, 0.0f, 0.0f};
    uint32_t m_Flags2 = 0;
    uint32_t m_Flags = 0;
    float m_AimZoom = 0.0f;
    float m_StanceChangeTime = 0.0f;
    float m_LeanAngle = 0.0f;
    BaseActor* m_RaiseTarget = nullptr;
    BaseItem* m_ActiveRaiseItem = nullptr;
    uint32_t m_NextMoveCommand = MOVE_NONE;
    uint32_t m_CurrentMoveCommand = MOVE_NONE;
    float m_StopWaitTime = 0.0f;
    float m_FallDelay = 0.0f;
    float m_FallTopHeight = 0.0f;
    float m_FireRunDelay = 0.0f;
    float m_FireRetryDelay = -1.0f;
    int32_t m_PendingWeaponSlot = -1;
    float m_InstinctEnergy = kInstinctFull;
    float m_CameraHeight = 19.0f;
    float m_CameraTargetHeight = 19.0f;
    float m_CameraFov = kDefaultFov;
    uint32_t m_SniperBreathSound = VESK_INVALID;
    ClimbBlend m_ClimbBlend;
    bool m_InputActive = false;

    // ---- player controls
    float m_UseKeyTime = 0.0f;  // the use key's tap-or-hold timer (0.17 s)
    float m_PickKeyTime = 0.0f; // the pickup key's tap-or-hold timer
    bool m_UseKeyStarted = false;
    bool m_PickKeyStarted = false;
    int32_t m_MainActionKey = 0; // the main action's signature when its key went down; 0 none, -1 no action
    float m_LowerWeaponCooldown = 0.0f;
    bool m_FireLatch = false;
    bool m_QuickItemFlags = false;

    // ---- camera
    float m_CameraLift = 11.5f;
    float m_AnimationTaskCameraHeight = 11.5f;
    float m_WeaponViewBlend = 0.0f;
    float m_CoverViewBlend = 0.0f;
    float m_CoverWeaponSide = 0.0f;
    float m_CoverStepSign = 0.0f;
    float m_ZoomDistanceScale = 1.0f;
    float m_IntroBlend = 0.0f;
    float m_PivotBoneBlend = 0.0f;
    Vector3 m_PivotBoneOffset{0.0f, 0.0f, 0.0f};
    float m_Recoil = 0.0f;
    float m_SwayPhase = 0.0f;
    float m_SwayAmount = 0.0f;
    float m_SwayRoll = 0.0f;
    bool m_SwayPositive = false; // set while the sine of the sway phase is positive
    Vector3 m_CameraTarget{0.0f, 0.0f, 0.0f};
    BaseActor* m_CrosshairActor = nullptr;
    float m_CrosshairScanDelay = 0.0f;
    float m_AimBlendY = 0.0f;
    float m_WeaponHoldCheckTime = 0.0f;
    float m_HoldChangeDelay = 0.0f;
    float m_KnifeTargetCheckTime = 0.0f;
    float m_PitchReturnTime = 0.0f;
    float m_PitchReturnStart = kDefaultPitch;
    float m_YawReturnTime = 0.0f;
    float m_YawReturnStart = 0.0f;
    float m_CameraHeightRate = 0.0f;

    // ---- fist fights
    uint8_t m_BoxingCurrentPunch = 0;
    BaseActor* m_BoxingActor = nullptr;
    BaseCombatWeapon* m_BoxingWeapon = nullptr;
    float m_BoxingTime = 0.0f;
    bool m_BoxingHitDone = false;

    // ---- locomotion
    uint16_t m_LocomotionAnims[NUM_LOCOMOTION_ANIMS];
    const void* m_LocomotionAnimator = nullptr; // the animator the cached ids belong to
    int32_t m_TurnKind = 0;
    float m_TurnStartDelay = 0.0f;
    float m_TurnProgress = 0.0f;
    float m_TurnAngle = 0.0f;
    float m_TurnRemain = 0.0f;
    float m_TurnMoveAngle = 0.0f;
    float m_TurnCameraYaw = 0.0f;
    float m_TurnEndDelay = 0.0f;
    int32_t m_TurnAnim = -1;
    float m_TurnRate = 1.0f;
    float m_TurnRephaseDelay = 0.0f;
    float m_TurnRephaseFrame = 0.0f;
    float m_LastRunEndTime = 0.0f;
    float m_RunReverseTime = 0.0f;
    float m_WalkStartDelay = 0.0f;
    float m_StopDelay = 0.0f;
    float m_RunOffTime = 0.0f;
    float m_InPlaceTurn = 0.0f; // the accumulated turn in place
    float m_CameraDip = 0.0f;
    float m_CameraDipBlend = 0.0f;
    float m_CameraDipWeight = 0.7f;
    float m_CameraDipRate = 0.25f;

    // ---- ladders and ledges
    uint16_t m_ClimbKind = 0; // 0 over an obstacle, 1 ladder, 2 ledge, 3 takedown alignment, 4 cover exit
    uint16_t m_ClimbModeMove = MOVE_IDLE;
    GeomHelper* m_ClimbObject = nullptr;
    GeomHelper* m_LastClimbObject = nullptr;
    bool m_ClimbHoldsBody = false; // the climb took the body out of the movement step
    float m_LadderSlideLeft = 0.0f;
    float m_LadderLoopFrame = 0.0f;
    float m_LadderPauseTime = 0.0f;
    float m_LadderSettleTime = 0.0f;
    float m_HangLeftDelay = 0.0f;
    float m_HangRightDelay = 0.0f;
    float m_HangStepTime = 0.0f;
    float m_HangIdleDelay = 0.0f;
    float m_HangUpDelay = 0.0f;
    float m_ClimbRate = 0.0f;
    int32_t m_ClimbCancelAnim = -1;
    float m_ClimbCameraTime = 0.0f;
    uint8_t m_ClimbDropNoise = 0;
    Vector3 m_ClimbPosition{0.0f, 0.0f, 0.0f};  // where a climb was remembered for a restore
    Vector3 m_AttachPosition{0.0f, 0.0f, 0.0f}; // the resting position recorded on attaching

    // ---- action and script cameras
    const ActionCameraAnim* m_ActionCameraAnim = nullptr;
    float m_ActionCameraTime = 0.0f;
    float m_ActionCameraDuration = 1.0f;
    int32_t m_ActionCameraKey = 0;
    float m_ActionCameraSavedYaw = 0.0f;
    float m_ActionCameraSavedPitch = 0.0f;
    float m_ActionCameraYaw = 0.0f;
    float m_ActionCameraDistance = -1.0f;
    uint32_t m_ActionCameraStartKey = 0;
    ScriptCamera m_ScriptCamera;
    ActionCameraAnim m_ScriptCameraAnim;

    // ---- instinct, whistle and sniper
    int32_t m_InstinctSound = -1;
    int32_t m_WhistleSound = -1;

    // ---- AI commands
    uint32_t m_CommandAI = 0;
    BaseActor* m_CommandAIActor = nullptr;
    BaseActor* m_CommandAIPushed = nullptr;

    // ---- weapon animations
    const WeaponAnimDesc* m_WeaponAnim[MAX_WEAPON_ANIMS] = {};
    float m_WeaponAnimTime[MAX_WEAPON_ANIMS] = {};
    float m_WeaponAnimWeight[MAX_WEAPON_ANIMS] = {};
    bool m_WeaponAnimLooping[MAX_WEAPON_ANIMS] = {};
    float m_WeaponAnimFade = 0.0f; // also the needle delay of a needle takedown
    float m_WeaponAnimFadeTime = 0.0f;
    ObjectClass* m_WeaponAnimObject = nullptr;

    // ---- placement and cover
    Vector3 m_LastAimPoint{0.0f, 0.0f, 0.0f};
    Vector3 m_PivotOffset{0.0f, 0.0f, 0.0f};
    WallSnapHelper* m_SnapObject = nullptr;
    Vector3 m_CoverDir{0.0f, 0.0f, 0.0f};
    Vector3 m_CoverStepOffset{0.0f, 0.0f, 0.0f};
    uint8_t m_CoverWasCrouched = 0;
    float m_ExitTurn = 0.0f;
    int32_t m_CoverPath[NUM_COVER_PATH];

    // ---- weapons and stance
    bool m_CrouchToggled = false;
    bool m_LeftCoverForAction = false;
    float m_WeaponRaiseTime = 0.0f;
    BaseItem* m_CurrentItem = nullptr;
    BaseItem* m_ChooseGadget = nullptr;
    BaseItem* m_ControlDecoy = nullptr;
    BaseItem* m_ThrowKnife = nullptr;

    // ---- aiming
    BaseActor* m_AutoTarget = nullptr;
    Vector3 m_AutoTargetPoint{0.0f, 0.0f, 0.0f};

    // ---- takedowns
    BaseCombatActor* m_TakedownActor = nullptr;
    TakedownAnim* m_TakedownAnimPtr = nullptr;
    TakedownInfo* m_TakedownBlock = nullptr;
    float m_TakedownTime = 0.0f;
    // The block fight's balance; the same saved value serves as the attraction's time and as the
    // task idle's timer, each kept in its own field here.
    float m_BlockFightBalance = 0.0f;
    float m_AttractTime = 0.0f;
    float m_TaskIdleTime = 0.0f;
    int32_t m_BlockFightSound = -1;
    Vector3 m_TakedownOffset{0.0f, 0.0f, 0.0f};
    Vector3 m_TakedownVictimStart{0.0f, 0.0f, 0.0f}; // also the start of a "NoBlend" animation task
    Vector3 m_TakedownPlayerStart{0.0f, 0.0f, 0.0f};
    BaseCombatWeapon* m_TakedownWeapon = nullptr;
    uint8_t m_TakedownHealth = 0;
    int32_t m_SavedDofType = -1;
    float m_SavedDofValues[4] = {};
    BaseActor* m_TakedownCandidate = nullptr;
    int32_t m_TakedownCandidateType = -1;

    // ---- use actions
    float m_ActionsTimer = 0.0f;
    int32_t m_NumLastTimeUseActions = 0;
    int32_t m_NumLastTimePickupActions = 0;
    int32_t m_LastTimeUseActionsId = -1;
    int32_t m_LastTimePickupActionsId = -1;
    int32_t m_LastTimeActorActionId = 0;

    // ---- custom animations and tasks
    int32_t m_CustomAnimScriptId = -1;
    const AnimationTask* m_AnimationTask = nullptr;
    int32_t m_AnimationTaskScriptId = -1;
    float m_AnimationTaskTime = 0.0f;
    BaseActor* m_AttractActor = nullptr;
    int32_t m_Reserved = 0; // kept in saves only

    // ---- the frame's own
    float m_LandingSpeed = 0.0f;   // the playing speed the last landing asked for (0 without its animation)
    float m_LastFallHeight = 0.0f; // the fall height the character reported when it landed

    // ---- class-wide state
    static InputControl* s_InputCtrl;
    static int32_t s_InputCtrlShares;
    static int32_t s_RimLightParam;
    static float s_LastStanceToggle;
    static PunchInfo s_PunchInfo[3];
    static int32_t s_PlayerBoxIdleAnimId;
    static int32_t s_BoxToStandAnimId;
    static int32_t s_NumPunches;
    static float s_LastPunchTime;
    static uint16_t s_TakedownRandomButton;
    static uint8_t s_BlockFightMisses;
    static float s_BlockFightLastPress;
    static uint8_t s_BlocksInRow;
    static uint8_t s_NoBlocksInRow;
    static float s_AutoTargetScreenX;
    static float s_AutoTargetScreenY;
    static float s_LastWhistleTime;
    static double s_LastDecoySwitch;
    // The published action lists (only the controlled player's control publishes).
    static UseAction m_LastTimeUseActions[MAX_ACTIONS];
    static UseAction m_LastTimePickupActions[MAX_ACTIONS];
    static UseAction m_LastTimeActorAction;
    static const char* s_UseActionLabels[MAX_ACTIONS];
    static const char* s_PickupActionLabels[MAX_ACTIONS];
    static const char* s_ActorActionLabel;
    static BaseItem* m_PickupFilter[MAX_ACTIONS][MAX_ACTIONS];
    // The weapon-key hold state: the pending slot (-1 none, 1 pistol, 2 knife, -256 the weapon
    // key) and its hold time; the player-switch hold time; the pad's latches.
    static int32_t s_WeaponKeySlot;
    static float s_WeaponKeyTime;
    static float s_SwitchKeyTime;
    // The level time at which the player-switch panel last closed.
    static float s_SwitchPanelClosedTime;
    static uint32_t s_PadDirectionBits;
    static float s_PadDirectionDelay;
    static float s_PadReloadTime;
    static float s_PadDropTime;
    static float s_PadRunDelay;
    static float s_PadLookTime[2];
    static bool s_PadAimLatch;

private:
    // Receives the settings' key changes ('CFGK') for the control.
    class ConfigListener : public IMessageListener
    {
    public:
        void OnMessage(uint32_t message, void* sender, uint32_t value) override;
        ActorControl* m_Owner = nullptr;
    };
    ConfigListener m_ConfigListener;

    void UpdateFalling(float dt);
    void UpdateClimbBlend(float dt);
    void UpdateTakedownTiming(float dt);
    void UpdateAnimationTask(float dt);
    void UpdateIdle(float dt);
    void LookUpRimLight();
    void LimitFieldOfView();
    bool IsActiveCamera() const;
};

} // namespace Vesk::kavrel
