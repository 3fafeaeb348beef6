/*
 * Pure decisions over a field's revision counters: flush_step picks what a field does before a
 * click, and settle computes the acknowledged revision an answer leaves.
 */
#include "desktop/widget_logic/field_sync.h"

#include <algorithm>

namespace tovanel::desktop {

FlushStep FieldSync::flush_step(FieldState state, const FieldRevisions& field) noexcept {
  // Order matters: an inactive field is skipped even while composing.
  if (state == FieldState::Inactive) return FlushStep::Skip;
  if (field.composing) return FlushStep::DropClick;
  return field.revision == field.sent ? FlushStep::UpToDate : FlushStep::Send;
}

FieldSync::Settled FieldSync::settle(std::optional<std::uint64_t> answered,
                                     const FieldRevisions& field) noexcept {
  // Example with revision 7, acknowledged 3: no revision keeps 3 (Reset); 9 gives 7 (Applied); 5
  // gives 5 and 2 keeps 3 (Supersedes).
  if (!answered) return Settled{Settlement::Reset, field.acknowledged};
  if (*answered >= field.revision) return Settled{Settlement::Applied, field.revision};
  return Settled{Settlement::Supersedes, std::max(field.acknowledged, *answered)};
}

}  // namespace tovanel::desktop
