/*
 * Linear lookups over a RecoveryPanel's element list. Each finder walks `elements` in order with
 * std::get_if and returns a pointer to the first alternative that matches, or null when none does.
 * The two collectors copy line texts, button labels and button identifiers in panel order. The
 * pointers point into `elements`, so they stay valid only while the panel is neither changed nor
 * destroyed.
 */
#include "desktop/shell/recovery_panel.h"

#include <utility>

namespace tovanel::desktop {

const PanelLine* RecoveryPanel::line(PanelText block) const {
  for (const PanelElement& element : elements) {
    if (const auto* l = std::get_if<PanelLine>(&element); l != nullptr && l->block == block) {
      return l;
    }
  }
  return nullptr;
}

const HostButton* RecoveryPanel::button(std::string_view id) const {
  for (const PanelElement& element : elements) {
    if (const auto* b = std::get_if<PanelButton>(&element); b != nullptr && b->button.id == id) {
      return &b->button;
    }
  }
  return nullptr;
}

const PanelEditor* RecoveryPanel::editor(FormField field) const {
  for (const PanelElement& element : elements) {
    if (const auto* e = std::get_if<PanelEditor>(&element); e != nullptr && e->field == field) {
      return e;
    }
  }
  return nullptr;
}

// The first secret is returned, since a secret carries no key that could tell several apart.
const PanelSecret* RecoveryPanel::secret() const {
  for (const PanelElement& element : elements) {
    if (const auto* s = std::get_if<PanelSecret>(&element)) return s;
  }
  return nullptr;
}

// Lines and buttons are interleaved in element order; editors and secrets add nothing.
std::vector<std::string> RecoveryPanel::texts() const {
  std::vector<std::string> out;
  for (const PanelElement& element : elements) {
    if (const auto* l = std::get_if<PanelLine>(&element)) out.push_back(l->text);
    if (const auto* b = std::get_if<PanelButton>(&element)) out.push_back(b->button.label);
  }
  return out;
}

std::vector<std::string> RecoveryPanel::button_ids() const {
  std::vector<std::string> out;
  for (const PanelElement& element : elements) {
    if (const auto* b = std::get_if<PanelButton>(&element)) out.push_back(b->button.id);
  }
  return out;
}

}  // namespace tovanel::desktop
