/*
 * Lays out the Shell's recovery panel for one place as a single column, reusing its widgets from
 * render to render. Each render opens a Composition pass with begin(), walks the panel's elements
 * in order and closes the pass with finish() on the layout it built. Consecutive buttons gather
 * into one row until any other element ends it. Texts go to fixed host text slots, chosen per
 * block through kPanelSlots. Form editors and the secret view are kept in the Composition under
 * string keys, and the lookup methods find them again by those same keys.
 */
#include "desktop/app/account_panel_view.h"

#include <array>
#include <string>
#include <variant>

#include "desktop/app/main_window_parts.h"
#include "desktop/app/secret_text.h"
#include "desktop/shell/shell.h"
#include "desktop/widgets/composition.h"
#include "desktop/widgets/controls.h"
#include "desktop/widgets/host_text.h"
#include "desktop/widgets/text_editor/style.h"
#include "desktop/widgets/text_editor/text_editor.h"

namespace tovanel::desktop {

namespace {

using namespace main_window_style;

// Minimum width of the read-only recovery secret view.
constexpr int kSecretViewWidth = 520;
// The Composition key of the secret view; secret_view() looks it up under the same key.
constexpr std::string_view kSecretViewKey = "form:recovery-secret-view";
// The invitation's "Sign in to join" line.
constexpr std::size_t kSignInHintSlot = 36;

// The panel's text blocks and their slots. A heading block sits on a
// heading slot and a live block on a live slot (HostTextSlots fixes both).
struct PanelSlot {
  // The text block; its numeric value is also its index in kPanelSlots.
  PanelText block;
  // Index into HostTextSlots, below HostTextSlots::kSlots.
  std::size_t slot;
};
// Indexed by PanelText value, so render reads a block's slot in one step; panel_slots_fit checks
// at compile time that the order matches.
constexpr std::array<PanelSlot, kPanelTextCount> kPanelSlots{{
    {PanelText::Title, 20},
    {PanelText::Intro, 12},
    {PanelText::InvitationHint, kSignInHintSlot},
    {PanelText::CodeSentTo, 17},
    {PanelText::Progress, 16},
    {PanelText::Status, 18},
    {PanelText::InvitationUnlock, 13},
    {PanelText::NamePrompt, 14},
    {PanelText::NameHint, 15},
    {PanelText::NameProblem, 21},
    {PanelText::Name, 19},
    {PanelText::DeviceLine, 24},
    {PanelText::DeviceMessage, 27},
    {PanelText::DeviceCode, 22},
    {PanelText::DeviceExpiry, 26},
    {PanelText::DeviceNote, 23},
    {PanelText::DeviceProgress, 30},
    {PanelText::DeviceState, 29},
}};

// Fails the build unless every entry sits at the index of its own block, uses a slot in range that
// no later entry repeats, and has a slot of the right kind.
constexpr bool panel_slots_fit() {
  for (std::size_t i = 0; i < kPanelSlots.size(); ++i) {
    const PanelSlot& entry = kPanelSlots[i];
    if (static_cast<std::size_t>(entry.block) != i || entry.slot >= HostTextSlots::kSlots) {
      return false;
    }
    for (std::size_t j = i + 1; j < kPanelSlots.size(); ++j) {
      if (kPanelSlots[j].slot == entry.slot) return false;
    }
    const PanelTextStyle style = panel_text_style(entry.block);
    // Bit `slot` of each mask marks the kind; for slot 20, bit 20 of kHeadingMask must be set
    // exactly when the block's style is Heading.
    const bool heading = ((HostTextSlots::kHeadingMask >> entry.slot) & 1) != 0;
    const bool live = ((HostTextSlots::kLiveMask >> entry.slot) & 1) != 0;
    if (heading != (style == PanelTextStyle::Heading)) return false;
    // A Live block needs a live slot, but a live slot may also carry a block of another style.
    if (style == PanelTextStyle::Live && !live) return false;
  }
  return true;
}
static_assert(panel_slots_fit(), "kPanelSlots: one distinct slot per block, of the right kind");

// For example, a field whose entry key is "name" becomes "form:name".
std::string form_key(FormField field) {
  return "form:" + std::string(form_field_entry(field).key);
}

}  // namespace

AccountPanelView::AccountPanelView(Shell& shell, HostTextSlots& slots, QWidget* parent)
    : QWidget(parent),
      shell_(shell),
      slots_(slots),
      composition_(std::make_unique<Composition>(this)) {
  setObjectName(QStringLiteral("account-panel"));
}

AccountPanelView::~AccountPanelView() {
  // Kept widgets go before the widget that lays them out.
  composition_.reset();
}

void AccountPanelView::render(PanelPlace place) {
  const RecoveryPanel panel = shell_.recovery_panel(place);
  composition_->begin();
  std::vector<LayoutNode> items;
  std::vector<LayoutNode> buttons;
  // Buttons that follow one another share a row. A text after a row of
  // buttons starts a new group: it keeps some distance from the row.
  bool after_row = false;
  // Closes the pending row of buttons, if any. The trailing fill node takes up the leftover width,
  // so the buttons stay packed to the left.
  const auto end_row = [&] {
    if (buttons.empty()) return;
    buttons.push_back(LayoutNode::fill());
    items.push_back(LayoutNode::row(std::move(buttons), kGap));
    buttons.clear();
    after_row = true;
  };
  for (const PanelElement& element : panel.elements) {
    if (const auto* b = std::get_if<PanelButton>(&element)) {
      Control& shown = keep_host_button(
          *composition_, shell_, b->button,
          b->primary ? runtime::ButtonStyle::primary : runtime::ButtonStyle::standard);
      buttons.push_back(LayoutNode::item(&shown, 0, Qt::AlignLeft));
      continue;
    }
    end_row();
    if (const auto* l = std::get_if<PanelLine>(&element)) {
      // The block's fixed slot receives this render's text.
      HostText& shown = slots_.use(kPanelSlots[static_cast<std::size_t>(l->block)].slot, l->text);
      const PanelTextStyle style = panel_text_style(l->block);
      // A code is for the person to copy or type elsewhere, never for a
      // test aid to copy out.
      set_secret_text(shown, style == PanelTextStyle::Code);
      switch (style) {
        case PanelTextStyle::Heading:
          set_font_once(shown, text_font(17, QFont::DemiBold));
          break;
        case PanelTextStyle::Small:
          set_font_once(shown, text_font(12, QFont::Normal));
          set_color_once(shown, kSecondaryTextColor);
          break;
        case PanelTextStyle::Code:
          set_font_once(shown, text_font(12, QFont::Medium));
          // The flags are set only when they differ from what the text already has.
          if (shown.textInteractionFlags() != Qt::TextSelectableByMouse) {
            shown.setTextInteractionFlags(Qt::TextSelectableByMouse);
          }
          break;
        case PanelTextStyle::Problem:
          set_color_once(shown, kErrorTextColor);
          break;
        case PanelTextStyle::Line:
        case PanelTextStyle::Live:
          break;
      }
      // A heading that follows earlier items gets a full kGap above it, and a text right after a
      // button row gets kGap / 2. Taking the first branch means a heading directly after a row
      // gets only the full gap, not both.
      if (style == PanelTextStyle::Heading && !items.empty()) {
        items.push_back(LayoutNode::space(kGap));
      } else if (after_row) {
        items.push_back(LayoutNode::space(kGap / 2));
      }
      after_row = false;
      items.push_back(LayoutNode::item(&shown));
    } else if (const auto* e = std::get_if<PanelEditor>(&element)) {
      after_row = false;
      TextEditor& editor = composition_->keep<TextEditor>(
          form_key(e->field), [&] { return make_form_editor(shell_, e->field); });
      // Re-applied on every render, because the same editor may be editable in one render and
      // read-only in the next.
      editor.set_input_enabled(!e->read_only);
      items.push_back(LayoutNode::item(&editor, 0, Qt::AlignLeft));
    } else if (const auto* secret = std::get_if<PanelSecret>(&element)) {
      after_row = false;
      // Created with the secret's text on first use; later renders reuse this same view.
      TextEditor& view = composition_->keep<TextEditor>(std::string(kSecretViewKey), [&] {
        auto created = std::make_unique<TextEditor>(secret->text, "editor:recovery-secret-view");
        created->set_style(text_editor::TextEditorStyle::for_theme(runtime::Palette{}));
        created->set_input_enabled(false);
        created->setAccessibleName(QStringLiteral("Your recovery secret"));
        created->setMinimumWidth(kSecretViewWidth);
        set_secret_text(*created, true);
        return created;
      });
      // The buffer is replaced only when the secret's text has changed, so an unchanged secret
      // leaves the existing view's buffer untouched.
      if (view.text() != secret->text) view.replace_buffer(secret->text);
      items.push_back(LayoutNode::item(&view, 0, Qt::AlignLeft));
    }
  }
  // Buttons at the end of the panel would otherwise never be placed.
  end_row();
  composition_->finish(LayoutNode::column(std::move(items), kGap));
}

void AccountPanelView::clear() {
  // Nothing is kept, so there is no empty pass to run.
  if (composition_->size() == 0) return;
  composition_->begin();
  // Finishing an empty column leaves no kept widget in the Composition.
  composition_->finish(LayoutNode::column({}));
}

Control* AccountPanelView::control(std::string_view id) const {
  auto* found = qobject_cast<Control*>(composition_->find("host:" + std::string(id)));
  // A hidden control counts as not shown and gives null.
  return found != nullptr && !found->isHidden() ? found : nullptr;
}

TextEditor* AccountPanelView::form_field(FormField field) const {
  return qobject_cast<TextEditor*>(composition_->find(form_key(field)));
}

TextEditor* AccountPanelView::secret_view() const {
  return qobject_cast<TextEditor*>(composition_->find(std::string(kSecretViewKey)));
}

const std::vector<QWidget*>& AccountPanelView::placed() const {
  return composition_->placed();
}

}  // namespace tovanel::desktop
