// The player's controls: the keyboard-and-mouse and game-pad readers that handle what depends on
// how long or how far a control is held (moving, looking, running, tap-or-hold keys, the
// trigger), the callback of the shared input control, the action dispatcher and release
// handler, and firing the weapon in the hands.
#include "Client/player/ActorControl.h"
#include "Client/player/ActorControlHands.h"
#include "Client/player/ActorControlUseActions.h"

#include "Client/player/ActorControlMotion.h"
#include "Client/player/ActorControlSteps.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/objects/BulletTypes.h"
#include "Client/app/CameraObject.h"
#include "Client/app/GameConfig.h"
#include "Client/app/GeomHelper.h"
#include "Client/app/GameHud.h"
#include "Client/app/Level.h"
#include "Core/Log.h"
#include "Input/InputControl.h"
#include "Input/InputServer.h"
#include "Input/InputXPad.h"

#include <algorithm>
#include <cmath>

namespace Vesk::kavrel
{

using namespace motion;

namespace
{

// Null counts as no firearm, so callers can pass the weapon in the hands without testing it first.
bool IsFirearmWeapon(const BaseCombatWeapon* weapon) { return weapon != nullptr && weapon->IsFirearm(); }

// The weapon's hold position when geometry in front blocks it.
constexpr uint8_t kHoldClose = 1;

bool HasScope(const BaseCombatWeapon* weapon)
{
    // The template's scope id is 0xFFFFFFFF when the weapon has no scope. A weapon without a
    // template also counts as having none.
    return weapon != nullptr && weapon->GetWeaponTemplate() != nullptr &&
           weapon->GetWeaponTemplate()->m_SniperScoopId != 0xFFFFFFFFu;
}

bool IsAttractor(BaseItem* item)
{
    // The cast to a weapon is valid only after the super class test, so the order of these
    // conditions matters.
    return item != nullptr && item->GetClassID().SuperClassID() == BASEWEAPON_SUPER_CLASSID &&
           static_cast<BaseCombatWeapon*>(item)->GetWeaponClassID() == BaseCombatWeaponTemplate::CLASS_ATTRACTOR;
}

bool Held(const InputServer* input, uint16_t code)
{
    // A missing input server or a code past the end of the status buffer reads as a key that is
    // up, so the readers can pass configured key codes without a range check.
    return input != nullptr && code < INPUT_NUM_KEY_CODES && input->m_arStatusBuffer[code] != 0;
}

// The weapon slot that belongs to a slot key. The result is -1 for every other code, INPUT_WEAPON
// included, and DispatchAction relies on that to tell slot keys from the rest.
int32_t SlotOfCode(int32_t code)
{
    switch (code)
    {
    case ActorControl::INPUT_PISTOL:
        return WEAPON_SLOT_PISTOL;
    case ActorControl::INPUT_SHOULDERWEAPON:
        return WEAPON_SLOT_SHOULDER;
    case ActorControl::INPUT_KNIFE:
        return WEAPON_SLOT_KNIFE;
    case ActorControl::INPUT_CHLOROFORM:
        return WEAPON_SLOT_CHLOROFORM;
    case ActorControl::INPUT_FIBERWIRE:
        return WEAPON_SLOT_FIBERWIRE;
    default:
        return -1;
    }
}

// The player's actions in the tap-or-hold rule of the use and pickup keys.
struct HoldKey
{
    float& Time;
    bool& Started;
};

} // namespace

// The entry point for bound keys: user is the ActorControl the binding was made for. A press goes
// on to DispatchAction and a release to ReleaseAction, after the tests below have dropped what the
// current state does not allow. Keys whose effect depends on how long they are held are also
// followed frame by frame in ReadKeyboardMouse.
void ActorControl::OnInputControl(InputControl* control, _INPUTCONTROL* binding, void* user)
{
    (void)control;
    auto* self = static_cast<ActorControl*>(user);
    if (self == nullptr || binding == nullptr || self->m_Level == nullptr)
        return;
    // Releases are dropped here as well as presses. A key let go while a HUD screen is open
    // therefore never reaches ReleaseAction by this way, and ReadKeyboardMouse has to clear
    // F2_SWITCHKEYHELD itself when it closes the player-switch panel.
    if (self->m_ControlActor == nullptr || self->m_Level->GetActiveCamera() != self ||
        (self->m_Flags & F_TAKEDOWNACTION) != 0 || ControlHud().Screen() != HudScreen::Idle)
        return;
    const int32_t code = binding->command;
    const bool pressed = binding->state != 0;
    const uint32_t command = MoveCommand(self->m_CurrentMoveCommand);
    if (command == MOVE_CUSTOMANIM || (self->m_Flags & F_CAMPITCHBLEND) != 0)
    {
        // With a task or an attractor behind the custom animation, and no camera pitch blend,
        // presses are passed on whole because DispatchAction does its own sorting for this state.
        // Of the releases, just the listed codes go through.
        const bool task = self->m_AttractActor != nullptr || self->m_AnimationTask != nullptr;
        if (task && (self->m_Flags & F_CAMPITCHBLEND) == 0)
        {
            if (pressed)
                self->DispatchAction(code);
            else if (code == INPUT_SWITCHPLAYER || code == INPUT_ATTRACTOR || code == INPUT_TASKS ||
                     (code == INPUT_WEAPON && self->m_AnimationTask != nullptr))
                self->ReleaseAction(code);
            return;
        }
        // Reached during a pitch blend, or in a custom animation with neither task nor attractor.
        // Secondary can then break off the animation if F2_CUSTOMANIMBREAK permits it, and every
        // other key is swallowed.
        if (pressed && code == INPUT_SECONDARY && (self->m_Flags2 & F2_CUSTOMANIMBREAK) != 0)
            self->FinishAnimationTask(true);
        return;
    }
    if (pressed)
    {
        // An open list or a blocking level holds back new presses, but a release still gets
        // through below, so that something begun before the block can end.
        if (!self->m_QuickSelect && !self->m_Level->BlocksPlayerActions())
            self->DispatchAction(code);
    }
    else
        self->ReleaseAction(code);
}

// Performs the press of an action. Besides the callback, the list keys, the game-pad reader and
// FireWeapon call it directly, so it repeats the checks of actor and code instead of relying on
// OnInputControl. The same code can mean different things with a pad and with a keyboard.
void ActorControl::DispatchAction(int32_t code)
{
    BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr || actor->HasFlag(BaseActor::F_DISABLED) || code < 1 || code >= INPUT_NUM_CODES)
        return;
    if (MoveCommand(m_CurrentMoveCommand) == MOVE_CUSTOMANIM)
    {
        if (m_AttractActor == nullptr && m_AnimationTask == nullptr)
            return;
        // These actions leave the custom animation running and go straight on to the switch below.
        // Whatever is not listed has to deal with the animation first.
        const bool passes = code == INPUT_SWITCHPLAYER || code == INPUT_INSTINCT || code == INPUT_FIRE ||
                            code == INPUT_TASKS || (code == INPUT_WEAPON && m_AnimationTask != nullptr);
        if (!passes)
        {
            // With an attractor alone the animation is finished and the action carries on. With a
            // task it depends on the key: nothing happens while the task is already in its way
            // out, a slot key and secondary finish it, whistling leaves it alone, and other keys
            // stop it.
            if (m_AnimationTask == nullptr)
                FinishAnimationTask(true);
            else if ((m_Flags2 & F2_CATRANSITION_OUT) != 0)
                return;
            else if (const int32_t slot = SlotOfCode(code); slot >= 0)
            {
                // A slot key whose slot is empty stops the task and does nothing more. With a
                // weapon in the slot the task is finished and the key then acts as usual:
                // INPUT_KNIFE with a filled knife slot goes on to start its hold timer in the
                // switch.
                if (actor->m_WeaponSlots[slot] == nullptr)
                {
                    StopAnimationTask(true);
                    return;
                }
                FinishAnimationTask(true);
            }
            else if (code == INPUT_SECONDARY)
                FinishAnimationTask(true);
            else if (code != INPUT_WHISTLE)
            {
                StopAnimationTask(true);
                // The command is read again because StopAnimationTask can leave the custom
                // animation in place. The action is then dropped rather than performed on top of
                // it.
                if (MoveCommand(m_CurrentMoveCommand) == MOVE_CUSTOMANIM)
                    return;
            }
        }
    }
    const bool pad = GetPlayerPad() != nullptr;
    BaseCombatWeapon* weapon = actor->m_CurrentWeapon;
    switch (code)
    {
    case INPUT_CROUCH:
        if (actor->m_PickupBody != nullptr)
            return;
        // In cover this key never reaches the scope, shoulder or stance handling below, even when
        // the cover's kind makes it do nothing.
        if ((m_Flags & F_WALLSNAP) != 0)
        {
            // Cover crouch: low cover stays crouched.
            if (m_SnapObject != nullptr && m_SnapObject->m_Record.kind != 5)
            {
                m_Flags ^= F_WALLSNAPCROUCH;
                actor->SetWallSnap(actor->IsSnapedToWall() | ((m_Flags & F_WALLSNAPCROUCH) != 0 ? 4 : 0), true, 0);
            }
            return;
        }
        if (IsFirearmWeapon(weapon) && pad)
        {
            // On the pad the crouch button serves the firearm in the hands: a scoped one toggles
            // its scope, another changes shoulder. The stance changes on the pad only without a
            // firearm.
            if (HasScope(weapon))
            {
                SetSniperMode((m_Flags2 & F2_SNIPERMODE) == 0);
                return;
            }
            const bool right = (m_Flags2 & F2_COVERSTEPRIGHT) == 0;
            // The side flag follows the actor's answer. If he refuses the change it stays as it
            // was, so flag and raised weapon keep agreeing, and the next press asks for the same
            // side again.
            if (actor->SetRaiseRight(right, true))
                m_Flags2 = right ? (m_Flags2 | F2_COVERSTEPRIGHT) : (m_Flags2 & ~F2_COVERSTEPRIGHT);
            return;
        }
        m_LeftCoverForAction = actor->m_StandType == STAND_STAND;
        // On the keyboard a weapon in the hands is put away instead, and it takes another press
        // with empty hands to change the stance.
        if (pad || weapon == nullptr)
            SetCrouch(actor->m_StandType == STAND_STAND);
        else
            HolsterWeapon();
        return;
    case INPUT_WEAPON:
        if (pad)
        {
            // On the pad this one action both draws and puts away. The weapon is remembered in
            // m_ActiveRaiseItem before it is holstered, so that the next press finds it and draws
            // it again.
            if (weapon != nullptr)
            {
                m_ActiveRaiseItem = weapon;
                HolsterWeapon();
                return;
            }
            if (m_ActiveRaiseItem == nullptr)
            {
                auto* selected = static_cast<BaseItem*>(
                    const_cast<void*>(ControlHud().GetGadgetSlot(ControlHud().GetSelectedGadgetSlot())));
                // The HUD slot hands out a bare pointer, so the item is taken only if this actor
                // still owns it. If that yields nothing, UpdateGadgets gets a chance to supply an
                // item before the final test.
                if (selected != nullptr && selected->GetActorOwner() == actor)
                    m_ActiveRaiseItem = selected;
            }
            if (m_ActiveRaiseItem == nullptr)
                UpdateGadgets(true);
            if (m_ActiveRaiseItem != nullptr)
                SelectItemWeapon(m_ActiveRaiseItem);
            return;
        }
        // The keyboard press only starts the hold timer. A value of -1 means no weapon key is
        // down, and -256 stands for the general weapon key, which has no slot of its own.
        // ReadKeyboardMouse opens the choice after 0.4 s, and ReleaseAction handles the key being
        // let go.
        s_WeaponKeySlot = -256;
        s_WeaponKeyTime = 0.0f;
        return;
    case INPUT_PISTOL:
    case INPUT_KNIFE:
        // Pistol and knife share the hold timer of the weapon key, but record their slot, so that
        // the choice opened by holding is asked for that slot.
        s_WeaponKeySlot = code == INPUT_PISTOL ? WEAPON_SLOT_PISTOL : WEAPON_SLOT_KNIFE;
        s_WeaponKeyTime = 0.0f;
        return;
    case INPUT_SHOULDERWEAPON:
    case INPUT_CHLOROFORM:
    case INPUT_FIBERWIRE:
    {
        // These slots have no hold function, so they act on the press: the key draws the slot's
        // weapon, or puts it away when it is already in the hands.
        const int32_t slot = SlotOfCode(code);
        if (actor->GetCurrentWeaponSlot() != slot)
            SelectWeaponSlot(slot);
        else
            HolsterWeapon();
        return;
    }
    case INPUT_FIRE:
        if (actor->m_PickupBody != nullptr)
        {
            // A carried body is first offered to HideBodyFromList, and it is dropped on the spot
            // only when that returns false.
            if (!HideBodyFromList(*this))
                actor->DropBody(false);
            return;
        }
        if (weapon != nullptr)
        {
            // A knife is thrown at once when there is a target and it can be thrown. Otherwise
            // only the request is raised here; FireWeapon does the work and decides whether the
            // request is used up or kept waiting.
            if (weapon->GetWeaponClassID() == BaseCombatWeaponTemplate::CLASS_KNIFE && m_AutoTarget != nullptr &&
                weapon->CanThrow())
                ThrowKnifeAtTarget(weapon);
            else
                m_FireRequest = true;
            return;
        }
        // This branch returns for a weapon item of another class too, so a click with such an item
        // in the hands neither selects a slot nor throws a punch.
        if (m_CurrentItem != nullptr && m_CurrentItem == m_ActiveRaiseItem &&
            m_CurrentItem->GetClassID().SuperClassID() == BASEWEAPON_SUPER_CLASSID)
        {
            if (static_cast<BaseCombatWeapon*>(m_CurrentItem)->GetWeaponClassID() ==
                BaseCombatWeaponTemplate::CLASS_ATTRACTOR)
            {
                m_ControlDecoy = nullptr;
                UseDecoy();
            }
            return;
        }
        if (actor->m_PickupItem != nullptr &&
            actor->m_PickupItem->GetClassID().SuperClassID() == BASEWEAPON_SUPER_CLASSID && !pad)
        {
            SelectWeaponSlot(WEAPON_SLOT_PICKUP);
            return;
        }
        // Punching needs empty hands: a weapon, a held item or a body has been ruled out before
        // this point.
        if (m_CurrentItem == nullptr)
            Punch();
        return;
    case INPUT_SECONDARY:
        if (actor->m_PickupBody != nullptr)
        {
            actor->DropBody(true);
            return;
        }
        // On the keyboard secondary is the aim key, and aiming from cover means stepping out of
        // it. The pad does this with its left trigger in ReadGamePad, hence the test for no pad.
        if ((m_Flags & F_WALLSNAP) != 0 && IsFirearmWeapon(weapon) && !pad)
        {
            StepOutOfCover();
            return;
        }
        if (weapon == nullptr && m_CurrentItem == nullptr)
            Punch();
        return;
    case INPUT_RELOAD:
    {
        const uint32_t command = MoveCommand(m_CurrentMoveCommand);
        // A reload cannot start without a weapon, nor while climbing, falling or boxing.
        // FireWeapon also comes here with an empty clip, so these tests hold for automatic reloads
        // too.
        if (weapon == nullptr || command == MOVE_CLIMB || command == MOVE_FALLING || command == MOVE_BOXING)
            return;
        // Stepped out of cover and looking at the wall: back into cover, and the reload follows
        // the character's running animation.
        if ((m_Flags2 & F2_COVERSTEPOUT) != 0 && m_SnapObject != nullptr &&
            Vector3(std::sin(m_CameraYaw), 0.0f, std::cos(m_CameraYaw)).Dot(m_SnapObject->m_Normal) >= 0.2f &&
            StepBackIntoCover() && (m_Flags & F_WALLSNAP) != 0)
        {
            actor->PushDeferredAction(ActorCode('S', 'N', 'P', 'R'));
            return;
        }
        ReloadCurrentWeapon();
        return;
    }
    case INPUT_USELIST:
    case INPUT_PICKUPLIST:
        // With no pickup on offer the same key puts down what he carries. The remembered item is
        // forgotten only after a successful drop, since otherwise the weapon button would try to
        // raise something he no longer has.
        if (code == INPUT_PICKUPLIST && m_NumLastTimePickupActions == 0)
        {
            if (actor->m_PickupBody != nullptr)
                actor->DropBody(false);
            else if (pad && actor->m_PickupItem != nullptr && actor->m_PickupItem != actor->m_CurrentWeapon &&
                     actor->DropPickupItemAnimated(nullptr, false, true))
                m_ActiveRaiseItem = nullptr;
            return;
        }
        // Group 1 is the pickup list and group 2 the use list. ReleaseAction and both readers use
        // the same numbers to find the button that keeps the list open.
        OpenUseActionList(*this, code == INPUT_PICKUPLIST ? 1 : 2);
        return;
    case INPUT_INSTINCT:
        if (m_Config != nullptr && m_Config->m_KeysConfig.Spy == DIK_TAB && g_sgInputServer != nullptr &&
            (Held(g_sgInputServer, DIK_LMENU) || Held(g_sgInputServer, DIK_RMENU)))
            return; // Alt-Tab is the desktop's
        // Switching off is always possible, but switching on needs more than 2 percent of the full
        // energy. With a full value of 100, for example, 2.0 would be refused and 2.1 accepted.
        if ((m_Flags & F_SPYINSTINCT) != 0)
            SetInstinctMode(false);
        else if (m_InstinctEnergy / kInstinctFull > 0.02f)
            SetInstinctMode(true);
        return;
    case INPUT_COVER:
        if (IsFirearmWeapon(weapon))
        {
            // With a firearm in the hands the key leaves cover or changes shoulder, but never
            // enters cover. Entering is left to the branch further down for a player without one.
            if ((m_Flags & F_WALLSNAP) != 0)
                SetCover(nullptr, false);
            else
            {
                const bool right = (m_Flags2 & F2_COVERSTEPRIGHT) == 0;
                if (actor->SetRaiseRight(right, true))
                    m_Flags2 = right ? (m_Flags2 | F2_COVERSTEPRIGHT) : (m_Flags2 & ~F2_COVERSTEPRIGHT);
            }
            return;
        }
        if ((m_Flags & F_WALLSNAP) != 0)
            SetCover(nullptr, true);
        else if (WallSnapHelper* helper = FindWallSnapHelper(nullptr))
        {
            // Both latches are set on entry so that a trigger already pulled does not count.
            // ReadGamePad clears each one after its trigger is let go, and only then does a pull
            // step out of cover or fire.
            SetCover(helper, false);
            s_PadAimLatch = true;
            m_FireLatch = true;
        }
        return;
    case INPUT_DROP:
        // One press drops one thing, in this order: the body, the picked-up item, then the weapon
        // if it allows it.
        if (actor->m_PickupBody != nullptr)
        {
            actor->DropBody(false);
            return;
        }
        if (actor->m_PickupItem != nullptr)
        {
            if (actor->DropPickupItemAnimated(nullptr, false, true))
                m_ActiveRaiseItem = nullptr;
            return;
        }
        if (weapon != nullptr && weapon->CanDrop())
            DropGadgetItem(weapon);
        return;
    case INPUT_WHISTLE:
        Whistle();
        return;
    case INPUT_ATTRACTOR:
        UseDecoy();
        return;
    case INPUT_SWITCHPLAYER:
        // The press only marks the key as held: its hold opens the panel, its release switches.
        m_Flags2 |= F2_SWITCHKEYHELD;
        s_SwitchKeyTime = 0.0f;
        return;
    case INPUT_TASKS:
        // The tracked objective's card: each press steps to the next open objective.
        ControlHud().SelectNextTaskMarker();
        return;
    default:
        return;
    }
}

// Performs the release of an action, which for the weapon and player-switch keys is where a tap
// takes effect. Only a missing actor stops it. A disabled actor does not, so a held trigger or an
// open list can still be ended in that state.
void ActorControl::ReleaseAction(int32_t code)
{
    BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr)
        return;
    const bool pad = GetPlayerPad() != nullptr;
    switch (code)
    {
    case INPUT_WEAPON:
        if (pad)
            return;
    {
        // Stops the hold timer in ReadKeyboardMouse; without this the weapon choice would open 0.4
        // s after the press even for a short tap.
        s_WeaponKeySlot = -1;
        bool taken = false;
        if (ControlHud().IsWeaponChoiceShown())
        {
            // The selection is read before the choice closes. An empty selection ends the action,
            // while a chosen item sets taken, which keeps the weapon now in the hands from being
            // holstered below in place of the change.
            auto* item = static_cast<BaseItem*>(const_cast<void*>(ControlHud().GetWeaponChoiceSelected()));
            ControlHud().CloseWeaponChoice();
            if (item == nullptr)
                return;
            taken = true;
            if (IsAttractor(item))
            {
                UseDecoy();
                return;
            }
            m_ActiveRaiseItem = item;
        }
        // A plain tap with a weapon in the hands puts it away and remembers it, so the following
        // tap draws it again. A change of weapon still pending is handled the same way.
        if ((actor->m_CurrentWeapon != nullptr && !taken) || m_PendingWeaponSlot >= 0)
        {
            m_ActiveRaiseItem = actor->m_CurrentWeapon;
            HolsterWeapon();
            return;
        }
        if (m_ActiveRaiseItem == nullptr)
            UpdateGadgets(true);
        if (m_ActiveRaiseItem == nullptr)
            return;
        // An attractor is not drawn like a weapon: the decoy action is used for it, here as well
        // as for one picked from the choice.
        if (IsAttractor(m_ActiveRaiseItem))
        {
            UseDecoy();
            return;
        }
        if (m_AnimationTask != nullptr)
            FinishAnimationTask(true);
        SelectItemWeapon(m_ActiveRaiseItem);
        return;
    }
    case INPUT_PISTOL:
    case INPUT_KNIFE:
    {
        const int32_t slot = code == INPUT_PISTOL ? WEAPON_SLOT_PISTOL : WEAPON_SLOT_KNIFE;
        s_WeaponKeySlot = -1;
        // A choice opened by holding the key is applied to its slot.
        const bool choice = ControlHud().IsWeaponChoiceShown();
        // The slot's weapon is noted before TakeHudWeapon can replace it. Comparing the pointers
        // afterwards shows whether the choice changed anything, since the slot number alone stays
        // the same when one pistol replaces another.
        BaseCombatWeapon* before = actor->m_WeaponSlots[slot];
        if (choice)
            TakeHudWeapon(slot);
        const bool changed = actor->m_WeaponSlots[slot] != before;
        // Draws the slot's weapon if the hands are empty, hold another slot, or the slot has just
        // received a different weapon. If that slot is already pending, a repeated tap does not
        // ask for it a second time.
        if (actor->m_CurrentWeapon == nullptr || actor->GetCurrentWeaponSlot() != slot || changed)
        {
            if (m_PendingWeaponSlot != slot)
                SelectWeaponSlot(slot);
            return;
        }
        // The choice was closed on the weapon already in the hands, which counts as putting it
        // away.
        if (choice)
        {
            HolsterWeapon();
            return;
        }
        // The next weapon of the same class goes into the slot and is drawn once this one is down.
        BaseCombatWeapon* current = actor->m_CurrentWeapon;
        BaseCombatWeapon* next = FindNextWeapon(current);
        // When there is no other weapon of the class, the search returns the same one, or the slot
        // refuses it, the key simply holsters. With two pistols, a tap holding the first puts the
        // second in the slot, and m_PendingWeaponSlot has it drawn later.
        if (next != nullptr && next != current && actor->SetWeaponSlot(slot, next))
        {
            HolsterWeapon();
            m_PendingWeaponSlot = slot;
        }
        else
            HolsterWeapon();
        return;
    }
    case INPUT_FIRE:
        // Clearing the request matters as much as letting go of the trigger: FireWeapon keeps a
        // request it could not serve, and the shot could otherwise come after the button is up.
        m_FireRequest = false;
        actor->ReleaseTrigger();
        return;
    case INPUT_SWITCHPLAYER:
    {
        // The flag is read before it is cleared. It is already gone when the hold opened the
        // panel, so letting go of the key after choosing there does not also switch to the next
        // player.
        const bool held = (m_Flags2 & F2_SWITCHKEYHELD) != 0;
        m_Flags2 &= ~F2_SWITCHKEYHELD;
        s_SwitchKeyTime = 0.0f;
        if (!held || pad || m_Level == nullptr)
            return;
        // A release right after the panel closed is the panel's own key.
        const float sinceClosed = m_Level->m_Time - s_SwitchPanelClosedTime;
        // If the panel closed at 12.0, a release at 12.2 is ignored and one at 12.4 switches. A
        // negative difference, with the level's clock behind the stored time, does not block the
        // switch.
        if (sinceClosed >= 0.0f && sinceClosed <= 0.3f)
            return;
        const int32_t next = m_Level->GetNextPlayableActorId();
        if (next != -1)
            m_Level->SetControlledPlayer(uint32_t(next));
        return;
    }
    case 11:
        SetControlRunning(*this, !actor->HasFlag(BaseActor::F_RUN));
        return;
    case INPUT_USELIST:
    case INPUT_PICKUPLIST:
        CloseUseActionList(*this, code == INPUT_PICKUPLIST ? 1 : 2);
        return;
    case INPUT_TASKS:
        // Letting go of the objective's card: it stays a little longer, then fades.
        ControlHud().SetTaskMarkerForced(false);
        return;
    default:
        return;
    }
}

namespace
{

constexpr int32_t kObjectivesTab = 0;
constexpr int32_t kMapTab = 1;

// The map and objectives keys act on their release: the open map closes when it shows the key's
// tab and switches to it otherwise; a closed map opens on it.
void MapScreenKey(bool held, uint32_t& flags, uint32_t heldBit, int32_t tab)
{
    // The bit remembers the press between frames, so a key held for many frames acts once, in the
    // first frame it is found up. If the map shows the objectives tab, one press of the map key
    // moves to tab 1 and a second closes the screen.
    if (held)
    {
        flags |= heldBit;
        return;
    }
    if ((flags & heldBit) == 0)
        return;
    flags &= ~heldBit;
    if (ControlHud().Screen() != HudScreen::Map)
        ControlHud().ShowMapScreen(true, tab);
    else if (ControlHud().GetMapTab() == tab)
        ControlHud().ShowMapScreen(false, tab);
    else
        ControlHud().SelectMapTab(tab);
}

// A list key's tap or hold: down starts the 0.17 s timer; when it runs out while held the list
// opens for choosing; a release before that opens the list and performs its current entry.
void UpdateListKey(ActorControl& c, bool held, int32_t code, float& time, bool& started, float dt)
{
    if (held)
    {
        // The first frame only sets the timer. At 0.05 s a frame it then runs 0.12, 0.07, 0.02,
        // -0.03, so the list opens in the fifth frame. A key still held would start the timer
        // again, but both readers return before this call while m_QuickSelect is set.
        if (!started && time <= 0.0f)
        {
            started = true;
            time = 0.17f;
        }
        else if (started)
        {
            time -= dt;
            if (time <= 0.0f)
            {
                started = false;
                c.DispatchAction(code);
            }
        }
        return;
    }
    // A tap sends press and release in the same frame. After a hold has opened the list, started
    // is already false, so nothing is sent twice from here.
    if (started && time > 0.0f)
    {
        c.DispatchAction(code);
        c.ReleaseAction(code);
    }
    started = false;
    time = 0.0f;
}

} // namespace

// The steps run from the most general to the most specific, and a step that claims the input
// returns, so that one key does not act in two places: the weapon choice, HUD screens and an open
// list come before the actions and the move keys.
void ActorControl::ReadKeyboardMouse(InputServer* input, float dt, bool zoomed)
{
    BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr || input == nullptr || m_Config == nullptr)
        return;
    if ((m_Flags & F_TAKEDOWNACTION) != 0 && m_TakedownBlock != nullptr)
        return; // the block fight reads its own keys
    if ((m_Flags2 & F2_INPUTLOCKED) != 0)
        return;
    const Config::KeysConfig& keys = m_Config->m_KeysConfig;
    SetControlRunning(*this, Held(input, keys.Run));
    // Text capture blocks the map keys and everything from the main action on. Looking, an open
    // list and the hold timers carry on.
    const bool captured = input->m_bTextCapture != 0;
    const bool disabled = actor->HasFlag(BaseActor::F_DISABLED);

    // The map and objectives keys; while the weapon choice is open its selection follows the
    // frame's last key or the wheel, and nothing else is read.
    if (!captured && (MoveCommand(m_CurrentMoveCommand) != MOVE_CUSTOMANIM || m_AnimationTask != nullptr ||
                      ControlHud().Screen() == HudScreen::Map))
    {
        // During a custom animation without a task these keys are read only while the map is open,
        // so that it can still be closed.
        MapScreenKey(Held(input, keys.Map), m_Flags, F_MAPKEYHELD, kMapTab);
        MapScreenKey(Held(input, keys.Objectives), m_Flags2, F2_OBJECTIVESKEYHELD, kObjectivesTab);
        if (ControlHud().IsWeaponChoiceShown())
        {
            // Only the last key of the frame counts, and 0 means there was none. A key outranks
            // the wheel: Right pressed in the same frame as a wheel turn up still steps forward.
            const uint16_t last = input->m_nNumKeys > 0 ? input->GetKey(input->m_nNumKeys - 1) : 0;
            const bool back = last != 0 && (last == DIK_LEFT || last == keys.MoveLeft);
            const bool next = last != 0 && (last == DIK_RIGHT || last == keys.MoveRight);
            if (back || (!next && input->m_MouseWheel > 0))
                ControlHud().WeaponChoiceStep(false);
            else if (next || input->m_MouseWheel < 0)
                ControlHud().WeaponChoiceStep(true);
            return;
        }
    }

    // A HUD screen holds the input; the player-switch panel closes when its key is let go.
    if (ControlHud().Screen() != HudScreen::Idle)
    {
        // The screen swallows the bound key's release, so letting go is detected here from the
        // key's state. The stored time lets ReleaseAction ignore a release that arrives just after
        // the panel has closed.
        if (ControlHud().Screen() == HudScreen::PlayerSelect && !Held(input, keys.Player))
        {
            ControlHud().ShowPlayerSelect(false, nullptr);
            s_SwitchPanelClosedTime = m_Level != nullptr ? m_Level->m_Time : 0.0f;
            m_Flags2 &= ~F2_SWITCHKEYHELD;
        }
        return;
    }

    // Looking.
    if (!disabled)
    {
        // The scope's view is ten times finer to aim.
        const float s = m_Config->m_MouseSensitivity * (ControlHud().GetScopeState() != 0 ? 0.1f : 1.0f);
        // At a sensitivity of 1, a move of 50 gives 50 / 500 = 0.1, or 0.01 in the scope. Without
        // movement the delta is left as it is rather than set to zero.
        if (input->m_MouseX != 0.0f)
            m_LookYawDelta = input->m_MouseX / 500.0f * s;
        if (input->m_MouseY != 0.0f)
            m_LookPitchDelta = input->m_MouseY / 500.0f * s * (m_Config->m_InvertMouse != 0 ? -1.0f : 1.0f);
    }
    if (m_QuickSelect)
    {
        // The open list belongs to the key of its group. That key's state is polled here, and
        // letting it go closes the list through ReleaseAction.
        const bool stillHeld = m_QuickSelectGroup == 1 ? Held(input, keys.PickUp) : Held(input, keys.Use);
        if (!stillHeld)
            ReleaseAction(m_QuickSelectGroup == 1 ? INPUT_PICKUPLIST : INPUT_USELIST);
        return;
    }
    // The player-switch key held for 0.4 s opens the player-switch panel.
    if ((m_Flags2 & F2_SWITCHKEYHELD) != 0 && CanSwitchPlayer())
    {
        // The timer counts only while switching is possible. If the panel does not open, the key
        // stays marked as held: another 0.4 s brings another try, and a release still switches
        // players.
        s_SwitchKeyTime += dt;
        if (s_SwitchKeyTime > 0.4f)
        {
            s_SwitchKeyTime = 0.0f;
            if (ControlHud().ShowPlayerSelect(true, this))
            {
                m_Flags2 &= ~F2_SWITCHKEYHELD;
                return;
            }
        }
    }
    if (s_WeaponKeySlot != -1)
    {
        // The choice opens once per hold, because the slot goes back to -1 right after.
        // ReleaseAction then finds the choice open and applies it.
        s_WeaponKeyTime += dt;
        if (s_WeaponKeyTime > 0.4f)
        {
            ShowWeaponChoice(s_WeaponKeySlot);
            s_WeaponKeySlot = -1;
        }
    }
    if (captured || disabled)
        return;

    // The main action's key.
    UpdateMainActionKey(*this, Held(input, keys.Action));

    // The use and pickup keys: a tap performs at once, a hold opens the list.
    UpdateListKey(*this, Held(input, keys.Use), INPUT_USELIST, m_UseKeyTime, m_UseKeyStarted, dt);
    UpdateListKey(*this, Held(input, keys.PickUp), INPUT_PICKUPLIST, m_PickKeyTime, m_PickKeyStarted, dt);

    // The move keys.
    const bool forward = Held(input, keys.MoveForward), back = Held(input, keys.MoveBackward);
    const bool left = Held(input, keys.MoveLeft), right = Held(input, keys.MoveRight);
    const uint32_t mask = KeyboardMoveMask(forward, back, left, right);
    // Normally the new angle is worked out from the previous one and the keys. When zoomed the
    // angle is zero, and the direction lies in the mask alone.
    if (!zoomed)
        m_MoveAngle = KeyboardMoveAngle(m_MoveAngle, forward, back, left, right);
    else
        m_MoveAngle = 0.0f;
    uint32_t moveMask = mask;
    // In cover, aiming with a firearm takes precedence over moving along the wall. After a step
    // out, letting go of the aim key while no shot is requested or running leads back into cover.
    // If that fails, the flag is cleared so that it is not tried again in every frame.
    if ((m_Flags & F_WALLSNAP) != 0)
    {
        if (Held(input, keys.SecondFire) && IsFirearmWeapon(actor->m_CurrentWeapon))
            StepOutOfCover();
        else if (moveMask != 0)
            MoveInCover(dt, moveMask);
    }
    else if (zoomed && (m_Flags2 & F2_COVERSTEPOUT) != 0 && !m_FireRequest && !Held(input, keys.SecondFire) &&
             !actor->m_FirePrimary && !StepBackIntoCover())
        m_Flags2 &= ~F2_COVERSTEPOUT;
    // With no move key down the next command is left untouched, not overwritten with an idle one.
    if (moveMask != 0 && moveMask != MOVE_IDLE)
        m_NextMoveCommand = WalkCommand(moveMask);

    // The wheel switches a scope on and off, or puts a raised firearm over the other shoulder.
    const int32_t wheel = input->m_MouseWheel;
    // Both uses of the wheel need a firearm that is raised and a player out of cover. The scope is
    // tested first, so a scoped weapon does not change shoulder this way.
    if (wheel != 0 && IsFirearmWeapon(actor->m_CurrentWeapon) && actor->m_WeaponReady &&
        (m_Flags & F_WALLSNAP) == 0 && HasScope(actor->m_CurrentWeapon))
        SetSniperMode(wheel > 0);
    else if (wheel != 0 && IsFirearmWeapon(actor->m_CurrentWeapon) && actor->m_WeaponReady &&
             (m_Flags & F_WALLSNAP) == 0)
    {
        const bool toRight = wheel < 0;
        if (actor->SetRaiseRight(toRight, true))
            m_Flags2 = toRight ? (m_Flags2 | F2_COVERSTEPRIGHT) : (m_Flags2 & ~F2_COVERSTEPRIGHT);
    }
}

// Reads the polled state of the pad. Several buttons act when they are let go, because holding
// them means something else, such as X for reloading. The triggers and the left stick are read
// last, after HUD screens and an open list have had the chance to take the input.
void ActorControl::ReadGamePad(InputXPad* pad, float dt, bool zoomed)
{
    BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr || pad == nullptr || (m_Flags2 & F2_INPUTLOCKED) != 0)
        return;
    const input::XINPUT_GAMEPAD& g = pad->m_State.Gamepad;
    const bool disabled = actor->HasFlag(BaseActor::F_DISABLED);
    const bool running = actor->HasFlag(BaseActor::F_RUN) && !actor->HasFlag(BaseActor::F_NORUN);

    // Looking with the right stick: held at full tilt the turn speeds up, except in the scope,
    // whose view turns at a fifth of the speed; aiming at a knife target it does not speed up.
    if (!disabled && ControlHud().Screen() == HudScreen::Idle)
    {
        const bool scope = ControlHud().GetScopeState() != 0;
        const float s = scope ? 0.2f : 1.0f;
        float h = StickLook(g.sThumbRX);
        float l = 1.0f;
        if (h * h > 0.99f && !scope)
        {
            // The time runs from 0 to 1, in one second or two when zoomed. Halfway, the factor is
            // 1 + 3 * 0.5 = 2.5 standing still, 1 + 2 * 0.25 = 1.5 walking and 1.75 running. At
            // the end it is 4, 3 and 4, and zooming halves it.
            s_PadLookTime[0] = std::min(1.0f, s_PadLookTime[0] + (zoomed ? 0.5f : 1.0f) * dt);
            const float t = s_PadLookTime[0];
            const float w = running ? 2.0f : 1.0f;
            l = actor->m_NextMove == MOVE_IDLE ? 1.0f + 3.0f * t : 1.0f + (w + 1.0f) * t * t;
            if (zoomed)
                l *= 0.5f;
            if (zoomed && m_AutoTarget != nullptr)
            {
                s_PadLookTime[0] = 0.0f;
                l = 1.0f;
            }
        }
        else
        {
            // Full tilt in the scope turns at the plain rate, not the quartered one of a small tilt.
            s_PadLookTime[0] = 0.0f;
            if (zoomed && !(h * h > 0.99f))
                h *= 0.25f;
        }
        // The stick gives a rate, so it is multiplied by the frame time, unlike the mouse, whose
        // movement is already an amount for the frame.
        m_LookYawDelta = h * s * l * dt;
        // Negated as a 32-bit value, because the stick's lowest reading of -32768 has no positive
        // counterpart in 16 bits.
        float v = StickLook(-int32_t(g.sThumbRY));
        float lp = 1.5f;
        if (v * v > 0.99f && !scope)
        {
            s_PadLookTime[1] = std::min(1.0f, s_PadLookTime[1] + dt);
            // Looking up and down starts at 1.5 and rises with the square of the time: 2.0 after
            // half a second and 3.5 after a full one, halved when zoomed.
            lp = 1.5f + 2.0f * s_PadLookTime[1] * s_PadLookTime[1];
            if (zoomed)
                lp *= 0.5f;
        }
        else
        {
            s_PadLookTime[1] = 0.0f;
            if (zoomed && !(v * v > 0.99f))
                v *= 0.25f;
        }
        m_LookPitchDelta = v * s * lp * dt;
    }

    // A HUD screen holds the pad: Back closes the map, and letting go of the right shoulder
    // closes the player-switch panel.
    const uint16_t released = pad->m_Released;
    if (ControlHud().Screen() != HudScreen::Idle)
    {
        // The return at the end of this block matters: without it the same release of Back would
        // reach the button handling below and open the map again.
        if (ControlHud().Screen() == HudScreen::Map && (released & InputXPad::BUTTON_BACK) != 0)
            ControlHud().ShowMapScreen(false, kMapTab);
        else if (ControlHud().Screen() == HudScreen::PlayerSelect &&
                 (released & InputXPad::BUTTON_RIGHT_SHOULDER) != 0)
        {
            ControlHud().ShowPlayerSelect(false, nullptr);
            s_SwitchPanelClosedTime = m_Level != nullptr ? m_Level->m_Time : 0.0f;
        }
        return;
    }

    // An open list waits for its button's release.
    if (m_QuickSelect)
    {
        const uint16_t button = m_QuickSelectGroup == 1 ? InputXPad::BUTTON_B : InputXPad::BUTTON_Y;
        if ((g.wButtons & button) == 0)
            CloseUseActionList(*this, m_QuickSelectGroup);
        return;
    }
    // The main action (A) and the use (Y) and pick (B) buttons.
    if (MoveCommand(m_CurrentMoveCommand) != MOVE_CUSTOMANIM || m_AttractActor != nullptr ||
        m_AnimationTask != nullptr)
    {
        UpdateMainActionKey(*this, (g.wButtons & InputXPad::BUTTON_A) != 0);
        UpdateListKey(*this, (g.wButtons & InputXPad::BUTTON_Y) != 0, INPUT_USELIST, m_UseKeyTime, m_UseKeyStarted,
                      dt);
        UpdateListKey(*this, (g.wButtons & InputXPad::BUTTON_B) != 0, INPUT_PICKUPLIST, m_PickKeyTime,
                      m_PickKeyStarted, dt);
    }
    // Buttons released this poll (Back opens the map on its map tab).
    if ((released & InputXPad::BUTTON_RIGHT_SHOULDER) != 0)
        DispatchAction(INPUT_INSTINCT);
    if ((released & InputXPad::BUTTON_BACK) != 0)
        ControlHud().ShowMapScreen(true, kMapTab);
    if ((released & InputXPad::BUTTON_LEFT_THUMB) != 0)
        DispatchAction(INPUT_CROUCH);
    if ((released & InputXPad::BUTTON_RIGHT_THUMB) != 0)
        DispatchAction(INPUT_WHISTLE);
    if ((released & InputXPad::BUTTON_LEFT_SHOULDER) != 0)
    {
        // Only the release is seen here, so press and release are sent together: the card moves on
        // to the next objective and may fade straight away.
        DispatchAction(INPUT_TASKS);
        ReleaseAction(INPUT_TASKS);
    }
    if ((released & InputXPad::BUTTON_X) != 0)
    {
        if ((m_Flags & F_PADRELOADLATCH) != 0)
            m_Flags &= ~F_PADRELOADLATCH; // the hold was a reload, not a secondary action
        else
            DispatchAction(INPUT_SECONDARY);
    }

    // With something in the hands: holding X reloads, the right trigger fires.
    m_LowerWeaponCooldown -= dt;
    const bool inHands = actor->m_CurrentWeapon != nullptr || m_CurrentItem != nullptr;
    if (inHands && MoveCommand(m_CurrentMoveCommand) != MOVE_BOXING)
    {
        BaseCombatWeapon* weapon = actor->m_CurrentWeapon;
        if ((g.wButtons & InputXPad::BUTTON_X) != 0)
        {
            s_PadReloadTime += dt;
            if (s_PadReloadTime > 0.2f && (m_Flags & F_PADRELOADLATCH) == 0 && weapon != nullptr &&
                weapon->GetWeaponTemplate() != nullptr && weapon->GetWeaponTemplate()->m_CanReload)
            {
                // The latch is set even when the clip is already full and no reload starts. The
                // player held X for a reload, so letting it go must not trigger the secondary
                // action.
                if (weapon->GetCount() < weapon->GetWeaponTemplate()->m_ClipSize)
                    DispatchAction(INPUT_RELOAD);
                m_Flags |= F_PADRELOADLATCH;
            }
        }
        else
            s_PadReloadTime = 0.0f;
        // One pull sends one INPUT_FIRE, since the latch holds until the trigger drops to 240 or
        // less. With nothing in the hands, or while boxing, it has to fall below 32 before the
        // latch clears.
        if (g.bRightTrigger >= 241)
        {
            if (!m_FireLatch)
            {
                DispatchAction(INPUT_FIRE);
                m_FireLatch = true;
            }
        }
        else if (m_FireLatch)
        {
            // The same two steps as the release of INPUT_FIRE in ReleaseAction.
            m_FireRequest = false;
            actor->ReleaseTrigger();
            m_FireLatch = false;
        }
    }
    else if (g.bRightTrigger < 32)
        m_FireLatch = false;
    // The left trigger in and out of cover: aiming steps out, letting go steps back in.
    BaseCombatWeapon* inHand = actor->m_CurrentWeapon;
    BaseCombatWeapon* remembered = AsWeapon(m_ActiveRaiseItem);
    if ((m_Flags & F_WALLSNAP) != 0)
    {
        if (IsFirearmWeapon(inHand) || IsFirearmWeapon(remembered))
        {
            // Past half travel the trigger counts as aiming. The latch set on entering cover makes
            // the player let go once first, and a raise still pending holds the step back.
            if (g.bLeftTrigger <= 128)
                s_PadAimLatch = false;
            else if (inHand != nullptr && (actor->m_CombatFlags & COMBAT_RAISE_PENDING) == 0 &&
                     !s_PadAimLatch)
                StepOutOfCover();
            // With empty hands in cover, either trigger draws the remembered item, provided it was
            // not already held on the way in.
            if (inHand == nullptr && m_ActiveRaiseItem != nullptr &&
                ((g.bLeftTrigger > 128 && !s_PadAimLatch) || (g.bRightTrigger > 128 && !m_FireLatch)))
                DispatchAction(INPUT_WEAPON);
        }
    }
    else if (g.bLeftTrigger <= 128)
    {
        // Out of cover the left trigger holds the weapon up: letting go lowers it (after a step
        // back into cover, when the player had stepped out of one).
        s_PadAimLatch = false;
        bool lower = true;
        if ((m_Flags2 & F2_COVERSTEPOUT) != 0)
        {
            // A requested shot keeps the weapon up and leaves the flag set, so the return to cover
            // is tried again in a later poll. A failed step back clears the flag, and the weapon
            // is lowered in this same poll.
            if (m_FireRequest || StepBackIntoCover())
                lower = false;
            else
                m_Flags2 &= ~F2_COVERSTEPOUT;
        }
        if (lower)
        {
            m_CurrentItem = nullptr;
            // INPUT_WEAPON works as a toggle on the pad, so it is sent here only with a weapon in
            // the hands. The 0.2 s wait is shared with raising and keeps a quick change of the
            // trigger from flipping it back and forth.
            if (inHand != nullptr && (m_Flags & F_TAKEDOWNACTION) == 0 && m_LowerWeaponCooldown < 0.0f)
            {
                DispatchAction(INPUT_WEAPON);
                m_LowerWeaponCooldown = 0.2f;
            }
        }
    }
    else if (inHand == nullptr && m_CurrentItem == nullptr && !s_PadAimLatch && m_LowerWeaponCooldown < 0.0f)
    {
        // Aiming raises the remembered item; a trigger pulled with it fires only once let go.
        if (g.bRightTrigger > 128)
            m_FireLatch = true;
        DispatchAction(INPUT_WEAPON);
        m_LowerWeaponCooldown = 0.2f;
    }

    // Moving with the left stick.
    if (disabled)
        return;
    const int32_t sector = StickSector(g.sThumbLX, g.sThumbLY);
    // A negative sector means the stick gives no direction. Running ends along with the movement,
    // and the delay starts from zero next time.
    if (sector < 0)
    {
        if (s_PadRunDelay > 0.0f || running)
            SetControlRunning(*this, false);
        s_PadRunDelay = 0.0f;
        return;
    }
    if ((g.wButtons & InputXPad::BUTTON_A) != 0)
    {
        // A is the main action's button too, so running waits until the press is clearly a hold, a
        // little longer when use actions are on offer. At 0.05 s a frame without such actions, the
        // fourth frame reaches 0.20 and starts the run.
        s_PadRunDelay += dt;
        const float wait = m_NumLastTimeUseActions > 0 ? 0.2f : 0.17f;
        if (s_PadRunDelay > wait)
            SetControlRunning(*this, true);
    }
    else
    {
        s_PadRunDelay = 0.0f;
        SetControlRunning(*this, false);
    }
    const float angle = StickAngle(g.sThumbLX, g.sThumbLY);
    uint32_t mask = kMoveForward;
    // Zoomed, or climbing with kind 1, the direction is one of the stick's sectors and the angle
    // is zero. Otherwise he walks forward along the angle.
    if (zoomed || (MoveCommand(m_CurrentMoveCommand) == MOVE_CLIMB && m_ClimbKind == 1))
    {
        m_MoveAngle = 0.0f;
        mask = StickSectorMask(sector);
    }
    else
    {
        float a = m_MoveAngle, b = angle;
        NormalizeYawPair(a, b);
        const float diff = std::fabs(b - a);
        // Small corrections glide and large ones snap. The step grows with the difference: 15
        // degrees gives (15 / 15 + 1) * dt = 2 * dt, while from 25 degrees on the stick's angle is
        // taken over at once.
        if (diff < 25.0f * kRadians)
            m_MoveAngle = WrapAngle(MoveTowards(a, b, (diff / (15.0f * kRadians) + 1.0f) * dt));
        else
            m_MoveAngle = WrapAngle(angle);
    }
    m_NextMoveCommand = WalkCommand(mask);
}

// Tries to carry out a fire request. Clearing m_FireRequest on a return ends the request, and
// returning without clearing it leaves the shot waiting for a later call. That difference decides
// the behaviour of each early exit below.
void ActorControl::FireWeapon()
{
    BaseCombatActor* actor = m_ControlActor;
    if (actor == nullptr)
        return;
    const uint32_t command = MoveCommand(m_CurrentMoveCommand);
    // The request survives climbing, falling and boxing, so a shot asked for meanwhile is still
    // pending afterwards.
    if (command == MOVE_CLIMB || command == MOVE_FALLING || command == MOVE_BOXING)
        return;
    BaseCombatWeapon* weapon = actor->m_CurrentWeapon;
    if (weapon == nullptr || (m_Flags & F_TAKEDOWNACTION) != 0)
    {
        m_FireRequest = false;
        return;
    }
    actor->StopIdle();
    if (!weapon->IsFirearm())
    {
        // One request gives one melee action, so the request is cleared before the weapon is used.
        m_FireRequest = false;
        UseMeleeWeapon();
        return;
    }
    if ((m_Flags & F_WALLSNAP) != 0)
    {
        // An empty magazine is reloaded where he stands.
        if (weapon->GetCount() <= 0)
        {
            m_FireRequest = false;
            DispatchAction(INPUT_RELOAD);
            return;
        }
        // In cover a gun fires only aimed: stepped out first; the request waits meanwhile.
        const InputXPad* pad = GetPlayerPad();
        // On the pad the right trigger past half travel counts as aiming here, on the keyboard the
        // held secondary key. The step out also waits until no animation event is running. The
        // shot itself comes from a later call, once he is out of cover.
        const bool aiming = pad != nullptr ? pad->m_State.Gamepad.bRightTrigger > 128
                                           : (m_Config != nullptr && g_sgInputServer != nullptr &&
                                              Held(g_sgInputServer, m_Config->m_KeysConfig.SecondFire));
        if (aiming && actor->GetAnimContext().GetNumRunningEvents() == 0)
            StepOutOfCover();
        return;
    }
    // The shot waits while the weapon is drawn in close to the body (something blocks it in
    // front), while it settles into a new hold, or while the trigger is still held.
    if (actor->m_WeaponPosition == kHoldClose || m_HoldChangeDelay > 0.0f || actor->m_FirePrimary)
        return;
    // A lowered weapon is made ready first. If that succeeds the shot is tried in this same call,
    // otherwise the request stays.
    if (!actor->m_WeaponReady && !actor->SetWeaponReady(true))
        return;
    // Set before the attempt, so the delay begins even when no shot comes out.
    m_FireRunDelay = 2.0f;
    if (actor->TryFireWeapon() != 0)
    {
        m_FireRequest = false;
        const BaseCombatWeaponTemplate* t = weapon->GetWeaponTemplate();
        // The player's shots go to the log, with what is left in the clip.
        if (m_Level != nullptr && m_Level->GetPlayer() == actor)
            LogPrintf("Player: the %s fires, %d rounds in the clip", t != nullptr ? t->GetName() : "weapon",
                      weapon->GetCount());
        if (t != nullptr && t->m_BulletType != nullptr && t->m_BulletType->m_Kind == 3 && actor->IsEventRunning())
            actor->PushDeferredAction(MakeFourCC('D', 'A', 'R', 'T'));
        return;
    }
    // No shot was fired. An empty clip turns the request into a reload, while with rounds left the
    // request stands and the next call tries again.
    if (weapon->GetCount() <= 0)
    {
        m_FireRequest = false;
        DispatchAction(INPUT_RELOAD);
    }
}

// Moves the selection in the open list: -1 goes up, 1 goes down, and 0 is passed on when nothing
// was pressed. A connected pad takes precedence, and the keyboard and mouse are then not read
// here.
void ActorControl::ScrollQuickSelect(InputServer* input, float dt)
{
    if (!m_QuickSelect)
        return;
    InputXPad* pad = GetPlayerPad();
    int32_t step = 0;
    if (pad != nullptr)
    {
        // The pad is read once its repeat time has run out, in a frame of its own.
        if (m_QuickSelectRepeat >= 0.0f)
        {
            m_QuickSelectRepeat -= dt;
            return;
        }
        const input::XINPUT_GAMEPAD& g = pad->m_State.Gamepad;
        if ((g.wButtons & InputXPad::DPAD_UP) != 0)
            step = -1;
        else if ((g.wButtons & InputXPad::DPAD_DOWN) != 0)
            step = 1;
        // The stick is read after the directional pad and wins if both are used. It must be pushed
        // to about three quarters of its range of 32767.
        if (g.sThumbLY > 25000)
            step = -1;
        else if (g.sThumbLY < -25000)
            step = 1;
        // The wait starts after every reading, even one that found nothing pressed.
        m_QuickSelectRepeat = 0.09f;
    }
    else if (input != nullptr)
    {
        if (input->m_MouseWheel > 0)
            step = -1;
        else if (input->m_MouseWheel < 0)
            step = 1;
        if (input->m_nNumKeys > 0 && m_Config != nullptr)
        {
            // The frame's last key overrides the wheel if it is an up or down key; another key
            // leaves the wheel's step in place.
            const uint16_t key = input->GetKey(input->m_nNumKeys - 1);
            if (key == DIK_UP || key == m_Config->m_KeysConfig.MoveForward)
                step = -1;
            else if (key == DIK_DOWN || key == m_Config->m_KeysConfig.MoveBackward)
                step = 1;
        }
    }
    StepUseActionList(*this, step);
}

} // namespace Vesk::kavrel
