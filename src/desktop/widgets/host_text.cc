/*
 * Provides a word-wrapped plain-text label with heading and live variants, plus a fixed array of
 * label slots reused across renders. HostText reports every text change to accessibility as a name
 * change and, when live, also as an Alert. HostTextSlots is driven as begin_render(), use() for
 * each slot shown, then end_render(): use() creates or updates the slot's text, and end_render()
 * deletes every text not used since begin_render().
 */
#include "desktop/widgets/host_text.h"

#include <QAccessible>

#include "base/fatal.h"
#include "desktop/style/font.h"
#include "desktop/widgets/accessibility.h"

namespace tovanel::desktop {

HostText::HostText(std::string_view text, std::string identity, Heading heading, Live live,
                   QWidget* parent)
    : QLabel(parent), text_(text), heading_(heading), live_(live), identity_(std::move(identity)) {
  install_accessibility_factory();
  setObjectName(QString::fromStdString(identity_.key()));
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setTextInteractionFlags(Qt::NoTextInteraction);
  // Headings use a 15 pt font and other texts 13 pt; the text cannot be selected.
  setFont(ui_font(heading == Heading::On ? 15 : 13, 0));
  setText(QString::fromStdString(text_));
}

void HostText::set_text(std::string_view text) {
  // Equal text returns before any accessibility event, so an unchanged render announces nothing.
  if (text == text_) return;
  text_ = text;
  setText(QString::fromStdString(text_));
  QAccessibleEvent changed(this, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&changed);
  if (live_ == Live::On) {
    // Qt has no live-region attribute; a live text announces its new content
    // as an alert of its own node.
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    ++announcements_;
  }
}

void HostText::set_color(std::optional<QColor> color) {
  QPalette p = palette();
  // With no colour, WindowText goes back to the default palette's colour.
  p.setColor(QPalette::WindowText, color.value_or(QPalette().color(QPalette::WindowText)));
  setPalette(p);
}

std::unique_ptr<HostText> error_banner(std::string_view text, std::string identifier,
                                       QWidget* parent) {
  auto banner =
      std::make_unique<HostText>(text, std::move(identifier), Heading::Off, Live::On, parent);
  banner->set_color(QColor::fromRgba(kErrorTextColor));
  return banner;
}

HostTextSlots::~HostTextSlots() {
  // A QPointer whose text was deleted elsewhere gives null, and deleting null does nothing.
  for (QPointer<HostText>& text : texts_) delete text.data();
}

void HostTextSlots::begin_render() {
  used_.fill(false);
}

HostText& HostTextSlots::use(std::size_t slot, std::string_view text) {
  if (slot >= kSlots) base::fatal("host text slot out of range");
  used_[slot] = true;
  QPointer<HostText>& entry = texts_[slot];
  if (entry.isNull()) {
    // Texts are created without a parent. Heading and live state come from the slot index and are
    // fixed for the text's lifetime.
    entry =
        new HostText(text, "host-text:" + std::to_string(slot), heading_of(slot), live_of(slot));
  } else {
    entry->set_text(text);
  }
  return *entry;
}

void HostTextSlots::end_render() {
  for (std::size_t slot = 0; slot < kSlots; ++slot) {
    if (used_[slot]) continue;
    // Unused texts are deleted and their slot reset, so a later use() creates a fresh one.
    delete texts_[slot].data();
    texts_[slot] = nullptr;
  }
}

HostText* HostTextSlots::get(std::size_t slot) const noexcept {
  // Returns null for an index out of range or an empty slot.
  return slot < kSlots ? texts_[slot].data() : nullptr;
}

}  // namespace tovanel::desktop
