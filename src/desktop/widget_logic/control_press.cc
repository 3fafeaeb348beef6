/*
 * Keeps a push control's press state in three fields (pointer pressed, pointer inside, the key
 * that went down) and turns each input event into Ignored, Changed or Click. Pointer and key
 * presses are tracked apart, so each makes its own click, while clear() drops both at once. Every
 * handler but clear() returns Ignored and changes nothing while the control is disabled.
 */
#include "desktop/widget_logic/control_press.h"

namespace tovanel::desktop {
namespace {

// Only Space and Enter can press a control; Escape and any other key map to None.
PressKey press_key(ControlKey key) {
  switch (key) {
    case ControlKey::Space:
      return PressKey::Space;
    case ControlKey::Enter:
      return PressKey::Enter;
    default:
      return PressKey::None;
  }
}

}  // namespace

PressOutcome ControlPress::pointer_down(Enablement enablement) {
  if (enablement == Enablement::Disabled) return PressOutcome::Ignored;
  pointer_pressed_ = true;
  pointer_inside_ = true;
  return PressOutcome::Changed;
}

// Hover is recorded even without a press, but only a pressed pointer crossing the edge reports
// Changed, because only then does pressed() change.
PressOutcome ControlPress::pointer_moved(bool inside, Enablement enablement) {
  if (enablement == Enablement::Disabled || inside == pointer_inside_) return PressOutcome::Ignored;
  pointer_inside_ = inside;
  return pointer_pressed_ ? PressOutcome::Changed : PressOutcome::Ignored;
}

// A click needs the pointer pressed, released inside and the control focused. Pressing, dragging
// out and releasing outside gives Changed; a release with no press gives Ignored.
PressOutcome ControlPress::pointer_up(bool inside, Focus focus, Enablement enablement) {
  if (enablement == Enablement::Disabled) return PressOutcome::Ignored;
  const bool was_pressed = pointer_pressed_;
  pointer_pressed_ = false;
  pointer_inside_ = inside;
  if (was_pressed && inside && focus == Focus::Focused) return PressOutcome::Click;
  return was_pressed ? PressOutcome::Changed : PressOutcome::Ignored;
}

PressOutcome ControlPress::key_down(ControlKey key, Modifiers modifiers, Repeat repeat,
                                    Enablement enablement) {
  if (enablement == Enablement::Disabled) return PressOutcome::Ignored;
  // Escape cancels any press in progress, pointer or key.
  if (key == ControlKey::Escape) return clear();
  const PressKey pressed = press_key(key);
  // Auto-repeats and modified keys are ignored, so holding Space records the key once.
  if (pressed == PressKey::None || modifiers != Modifiers::None || repeat != Repeat::First)
    return PressOutcome::Ignored;
  key_ = pressed;
  return PressOutcome::Changed;
}

// Any key release clears the recorded key; only the same Space or Enter released without modifiers
// clicks. Example: Space down then Enter up gives Changed, not Click.
PressOutcome ControlPress::key_up(ControlKey key, Modifiers modifiers, Enablement enablement) {
  if (enablement == Enablement::Disabled) return PressOutcome::Ignored;
  const PressKey recorded = key_;
  key_ = PressKey::None;
  const PressKey released = press_key(key);
  if (released != PressKey::None && modifiers == Modifiers::None && released == recorded)
    return PressOutcome::Click;
  return recorded != PressKey::None ? PressOutcome::Changed : PressOutcome::Ignored;
}

PressOutcome ControlPress::clear() {
  // Returns Ignored when nothing was set, so callers redraw only on a real change.
  if (!pointer_pressed_ && !pointer_inside_ && key_ == PressKey::None) return PressOutcome::Ignored;
  pointer_pressed_ = false;
  pointer_inside_ = false;
  key_ = PressKey::None;
  return PressOutcome::Changed;
}

}  // namespace tovanel::desktop
