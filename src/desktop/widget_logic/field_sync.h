// The rules that keep an app's text fields and the app's idea of their
// values in step, without any window: which texts go out before a click,
// how an answer to a field's input is settled, and when the app's value may
// replace what the user sees.
#pragma once

#include <cstdint>
#include <optional>

namespace tovanel::desktop {

// What a field's editor knows about its text revisions.
struct FieldRevisions {
  // The editor's current text revision.
  std::uint64_t revision = 0;
  // The revision last taken for sending.
  std::uint64_t sent = 0;
  // The newest revision the app has answered.
  std::uint64_t acknowledged = 0;
  // An input-method composition is in progress.
  bool composing = false;
};

// Whether a field takes part in the flush before a click.
enum class FieldState : std::uint8_t {
  // Enabled in the current view and in the editor, with a change callback.
  Live,
  // Disabled in the view or the editor, or without a change callback.
  Inactive,
};

// What the flush before a click does with one field.
enum class FlushStep : std::uint8_t {
  // The field does not take part.
  Skip,
  // The app already has the current text.
  UpToDate,
  // The current text must be sent first; a refusal drops the click.
  Send,
  // A composition is in progress: the click is dropped.
  DropClick,
};

// How an answer to input was settled for the field it was aimed at.
enum class Settlement : std::uint8_t {
  // The input carried no text revision of a field of this window.
  Reset,
  // The answer is older than the field's text: the user's later edits
  // supersede it and stay.
  Supersedes,
  // The answer covers the field's current text.
  Applied,
};

class FieldSync {
 public:
  [[nodiscard]] static FlushStep flush_step(FieldState state, const FieldRevisions& field) noexcept;

  struct Settled {
    Settlement settlement = Settlement::Reset;
    // The field's acknowledged revision after the answer.
    std::uint64_t acknowledged = 0;
    friend bool operator==(const Settled&, const Settled&) = default;
  };
  // Settles an answer that carried `answered` (none: no revision) for
  // `field`. The acknowledged revision never moves back, nor past the
  // field's current revision.
  [[nodiscard]] static Settled settle(std::optional<std::uint64_t> answered,
                                      const FieldRevisions& field) noexcept;

  // Whether the app's value may replace the field's text: every revision is
  // answered and no composition is in progress.
  [[nodiscard]] static bool accepts_value(const FieldRevisions& field) noexcept {
    return field.acknowledged == field.revision && !field.composing;
  }
};

}  // namespace tovanel::desktop
