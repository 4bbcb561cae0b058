// The level map: what the map screen and the compass of the HUD show of the running level, read
// from the level's "map.veskvs". Place name, date and mission name; one vector map per floor with
// its zoom limits and jump zones (ground rectangles leading to another floor); map marks (icons and
// inscriptions at world positions, possibly linked to a mission task or a character); sense marks;
// the mission task descriptions; the waypoint the player or a script places; and the map's own
// top-down orthographic camera. The level makes the map while it loads and owns it; what the
// player and the scripts change is kept in the saved game's "MAPP" chunk.
//
// The map-screen operations at the end are the map's side of the HUD's full-screen map: screen
// points to the ground, the jump zone under the cursor, pad and mouse input turned into changes of
// the view, and the marks, waypoint and characters drawn over the floor.
#pragma once

#include <cstdint>

#include "Client/app/LevelVectorMap.h"
#include "Core/Array.h"
#include "Core/BufString.h"
#include "Core/RefClass.h"
#include "Math/Vector3.h"
#include "Math/Vector4.h"
#include "Visibility/Camera.h"

namespace Vesk
{
class ISave;
class ILoad;
class VScriptBlock;
namespace ui
{
class Sprite;
class Server;
} // namespace ui
} // namespace Vesk

namespace Vesk::kavrel
{

class Level;
class BaseActor;

class LevelMap : public RefClass
{
public:
    static constexpr uint32_t kStateVersion = 0x4D415031u; // "MAP1"
    static constexpr int32_t kInscriptionsSize = 128;
    static constexpr float kDefaultCloseViewSize = 50.0f;
    static constexpr int32_t kMaxShapes = 384;
    static constexpr int32_t kMaxThinShapes = 128;

    struct Floor
    {
        struct JumpZone
        {
            float x1 = 0.0f, z1 = 0.0f, x2 = 0.0f, z2 = 0.0f;
            int32_t target = 0;
        };
        LevelVectorMap VectorMap;
        int32_t NumJumpZones = 0;
        int32_t FirstJumpZone = 0;
        BufString<32, 0> Desc;
        float CloseViewSize = kDefaultCloseViewSize;
        float DefaultZoom = 1.0f;
        float MinZoom = 1.0f;
        int32_t RealFloor = 0;
        // MinZoom times twice the larger half extent of the vector map's box.
        float GetFullViewSize() const;
    };

    struct Mark
    {
        enum : uint32_t
        {
            FLAG_ENABLED = 0x1,
            FLAG_LINK_TASK = 0x2,
            FLAG_RIGHT_ALIGN = 0x4,
            FLAG_WEAPON = 0x8,
            FLAG_LINK_ACTOR = 0x10,
            FLAG_COMPASS = 0x20,
            FLAG_CHANGED = 0x10000,
        };
        static constexpr intptr_t kNotLookedUp = -1;
        static constexpr intptr_t kNotFound = -2;
        uint32_t Id = 0;
        Vector3 Position{0.0f, 0.0f, 0.0f};
        uint32_t Flags = FLAG_ENABLED;
        uint32_t Floors = 0xFFFFFFFFu;
        uint32_t PlayerMask = 0;
        int32_t CompassFloor = -1;
        float Phase = 0.0f;
        const char* Inscription = nullptr;
        // The linked character: kNotLookedUp, kNotFound, or the character's address.
        intptr_t LinkedObject = kNotLookedUp;
    };

    struct SenseMark
    {
        uint32_t Id = 0;
        uint32_t Flags = Mark::FLAG_ENABLED;
        Vector3 Position{0.0f, 0.0f, 0.0f};
        Vector3 HalfSize{1.5f, 1.0f, 1.5f};
        float Size = 0.8f;
        float ViewDistSq = 22500.0f;
        uint32_t Floors = 0xFFFFFFFFu;
        uint32_t PlayerMask = 0;
        BufString<32, 0> Text;
    };

    struct Task
    {
        uint32_t Id = 0;
        BufString<32, 0> ShortDesc;
        BufString<32, 0> LongDesc;
        ui::Sprite* Photo = nullptr; // owned
    };

    // The first game pad's state as the map screen reads it.
    struct PadState
    {
        enum : uint16_t
        {
            BUTTON_UP = 0x0001,
            BUTTON_DOWN = 0x0002,
        };
        uint16_t released = 0; // buttons released this frame
        uint8_t leftTrigger = 0;
        uint8_t rightTrigger = 0;
        int16_t leftX = 0;
        int16_t leftY = 0;
        int16_t rightY = 0;
    };
    // The mouse and keyboard as the map screen reads them for one frame.
    struct MouseState
    {
        int32_t x = 0, y = 0;
        bool left = false, right = false, middle = false; // held
        int32_t wheel = 0;                                // steps: positive turned away from the user
        uint16_t lastKey = 0;                             // the last key pressed this frame, 0 for none
        uint16_t actionKey = 0;                           // the action key of the game settings
    };
    // The sprites DrawMarks draws with, in order.
    enum MarkSprite : int32_t
    {
        SPRITE_ARROW = 0,
        SPRITE_BODY = 1,
        SPRITE_MARK = 2,
        SPRITE_WAYPOINT = 3,
        SPRITE_WAYPOINT_HIGHER = 4,
        SPRITE_WAYPOINT_LOWER = 5,
        SPRITE_WEAPON = 6,
        NUM_MARK_SPRITES = 7,
    };

    explicit LevelMap(Level* level);
    ~LevelMap() override;
    LevelMap(const LevelMap&) = delete;
    LevelMap& operator=(const LevelMap&) = delete;

    // Fills the map from the file (only once); false when the file cannot be read.
    bool Load(const char* path);
    // The same from a loaded tree (tests and fuzzing).
    bool Load(const VScriptBlock* root);
    Floor& GetFloor(int32_t i);
    const Floor& GetFloor(int32_t i) const;
    int32_t GetNumFloors() const { return m_NumFloors; }
    Mark* FindMark(uint32_t id);
    SenseMark* FindSenseMark(uint32_t id);
    Task* FindTask(uint32_t id);
    // Sets or clears a mark's or sense mark's enabled bit as a script does (marked changed);
    // false when there is none of that identifier.
    bool EnableMark(uint32_t id, bool on);
    bool EnableSenseMark(uint32_t id, bool on);
    // The waypoint: floor -1 removes it; a floor outside the map is refused (false).
    bool SetTarget(const Vector3& position, int32_t floor);
    void UpdateLinkedMark(int32_t index);
    bool NeedsSave() const;
    void SaveState(ISave* save) const;
    bool LoadState(ILoad* load);
    // The number on a task's icon: 1 plus the open mission tasks before it.
    static int32_t GetMissionTaskNumber(const Level* level, int32_t taskIndex);

    // ---- map screen operations ----
    bool ScreenToWorld(int32_t x, int32_t y, Camera& camera, const float rect[4], Vector3& out) const;
    int32_t GetJumpZoneAt(const Matrix4& viewProj, const float rect[4], float x, float y,
                          int32_t floor) const;
    int32_t HandlePad(const PadState& pad, float dt, float& viewSize, Vector3& viewCentre, int32_t floor,
                      bool reset, float screenWidth, float screenHeight);
    int32_t HandleMouse(const MouseState& mouse, const float rect[4], float dt, float& viewSize,
                        Vector3& viewCentre, int32_t floor, bool reset, float iconWidth, float iconHeight,
                        bool& dragging, bool& click);
    // A world point on the screen through the view-projection matrix.
    static void ProjectToScreen(const Matrix4& viewProj, const float rect[4], const Vector3& p, float& x,
                                float& y);
    // Whether the map screen asked to close (Escape in HandleMouse); cleared when read.
    bool TakeCloseRequest();
    // The view size that shows the whole floor (its full view size); 0 for a floor outside the
    // map (reported).
    float GetFloorViewSize(int32_t floor) const;
    // Refreshes a mark that follows a character (position, floor, floor bit); an index outside
    // the marks is reported and skipped.
    void UpdateMark(int32_t index);
    // The floor's vector geometry into the view rectangle; nothing for a floor outside the map.
    void DrawFloor(ui::Server* ui, Camera& camera, const Matrix4& shaderMatrix, int32_t floor, const float rect[4],
                   const Box3& visible, float alpha);
    // The marks, the waypoint and the characters of the floor over it, with the HUD's seven
    // sprites (MarkSprite order); c scales icons and texts vertically. The index of the mark
    // under the cursor (cursor x below 0: none), or -1.
    int32_t DrawMarks(int32_t alpha, const ui::Sprite* const* sprites, float dt, int32_t floor, const Matrix4& viewProj,
                      const float rect[4], float c, float viewSize, float cursorX, float cursorY);
    // How DrawMarks shows a character of the floor shown: not at all, as an arrow, as a body, or
    // as the icon of the open body-hiding task (bodyTask: that task's index, -1 when there is none).
    // An arrow turns by the heading of the AI body that steers the character, or by its node's
    // for the players' characters and those no AI body steers.
    struct CharacterIcon
    {
        enum Kind : int32_t
        {
            NONE,
            ARROW,
            BODY,
            TASK_BODY,
        };
        int32_t kind = NONE;
        uint32_t colour = 0; // ARGB
        float factor = 0.6f;
        float heading = 0.0f; // the arrow's turn, radians
    };
    // Characters whose clothes carry this nation (the upper half of the actor type) show in the
    // players' colour.
    static constexpr uint32_t kPartnerNation = 6;
    CharacterIcon GetCharacterIcon(const BaseActor& actor, int32_t floor, int32_t alpha,
                                   int32_t bodyTask) const;

    // ---- members, in declaration order ----
    Floor* m_Floors = nullptr;
    int32_t m_NumFloors = 0;
    BufString<32, 0> m_PlaceName;
    BufString<32, 0> m_PlaceDate;
    BufString<32, 0> m_MissionName;
    Level* m_Level = nullptr;
    Camera m_Camera;
    Mark* m_Marks = nullptr;
    int32_t m_NumMarks = 0;
    SenseMark* m_SenseMarks = nullptr;
    int32_t m_NumSenseMarks = 0;
    char m_Inscriptions[kInscriptionsSize] = {};
    int32_t m_InscriptionsUsed = 0;
    Vector3 m_TargetPos{0.0f, 0.0f, 0.0f};
    int32_t m_TargetFloor = -1;
    Task* m_Tasks = nullptr;
    int32_t m_NumTasks = 0;
    Array<Floor::JumpZone> m_JumpZones{32};

private:
    void ReadFloors(const VScriptBlock* root);
    void ReadMarks(const VScriptBlock* root);
    void ReadSenseMarks(const VScriptBlock* root);
    void ReadTasks(const VScriptBlock* root);
    const char* CopyInscription(const char* text);
    // Runs the zoom animation one frame.
    void StepZoom(float dt, float& viewSize, Vector3& viewCentre);
    void StartZoom(float from, float to, const Vector3& centre, const Vector3* target);

    // The map screen's state between frames: the trigger latches, the drag, the buttons and the
    // zoom animation; the first frame (reset) clears it.
    bool m_CloseRequested = false;
    bool m_TriggerLatch[2] = {false, false};
    int32_t m_AnchorX = 0, m_AnchorY = 0, m_PrevX = 0, m_PrevY = 0;
    bool m_PressArmed = false, m_Dragging = false, m_RightArmed = false, m_MiddleHeld = false;
    bool m_PrevLeft = false, m_PrevRight = false;
    int32_t m_ShownFloor = -1;
    bool m_Zooming = false, m_ZoomMovesCentre = false;
    float m_WaypointPhase = 0.0f, m_BodyPhase = 0.0f;
    float m_ZoomProgress = 0.0f, m_ZoomFrom = 0.0f, m_ZoomTo = 0.0f;
    Vector3 m_ZoomCentreFrom{0.0f, 0.0f, 0.0f};
    Vector3 m_ZoomCentreTo{0.0f, 0.0f, 0.0f};
};

} // namespace Vesk::kavrel
