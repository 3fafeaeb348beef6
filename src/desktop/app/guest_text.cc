/*
 * Makes a word-wrapped plain-text label that reports its text and role to assistive technology and
 * avoids needless work. set changes the font, palette and text only for what differs, and
 * heightForWidth keeps the heights of the last two widths asked. An accessibility factory,
 * installed once by the first GuestText, gives each text an interface that reads its role and text
 * when asked. A text changed in place is announced through a NameChanged event.
 */
#include "desktop/app/guest_text.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include "desktop/style/font.h"

namespace tovanel::desktop {
namespace {

class GuestTextAccessible final : public QAccessibleWidget {
 public:
  explicit GuestTextAccessible(GuestText* text)
      : QAccessibleWidget(text, QAccessible::StaticText) {}

  [[nodiscard]] const GuestText& guest_text() const {
    // The factory below makes this interface only for GuestText objects, so the cast holds.
    return *static_cast<const GuestText*>(widget());
  }

  // A pooled text may turn from body into title text and back.
  [[nodiscard]] QAccessible::Role role() const override {
    return guest_text().role() == GuestTextRole::Title ? QAccessible::Heading
                                                       : QAccessible::StaticText;
  }
  [[nodiscard]] QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return QString::fromStdString(guest_text().text_utf8());
    return QAccessibleWidget::text(t);
  }
};

QAccessibleInterface* guest_text_factory(const QString& class_name, QObject* object) {
  // nullptr lets Qt fall back to its other factories and its own interfaces.
  if (object == nullptr || !object->isWidgetType()) return nullptr;
  if (class_name == QLatin1String(GuestText::staticMetaObject.className()))
    return new GuestTextAccessible(static_cast<GuestText*>(object));
  return nullptr;
}

QFont font_for(GuestTextRole role) {
  QFont font =
      ui_font(role == GuestTextRole::Title ? GuestText::kTitleSize : GuestText::kBodySize, 0);
  // Set after ui_font, so both roles draw at normal weight.
  font.setWeight(QFont::Normal);
  return font;
}

}  // namespace

GuestText::GuestText(std::string identity, QWidget* parent)
    : QLabel(parent), identity_(std::move(identity)) {
  // A function-local static runs the installation once per process, on the first construction,
  // however many texts are made.
  static const bool installed = [] {
    QAccessible::installFactory(&guest_text_factory);
    return true;
  }();
  (void)installed;
  setObjectName(QString::fromStdString(identity_.key()));
  // Plain text, so app text that looks like markup is shown as typed.
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setTextInteractionFlags(Qt::NoTextInteraction);
  setFont(font_for(role_));
}

void GuestText::set(std::string_view text, GuestTextRole role, QColor color) {
  if (text == text_ && role == role_ && color == color_) return;
  // Taken before text_ is overwritten. Only a text change clears the cached heights here; a role
  // change's new font sends FontChange, which clears them in changeEvent, and a colour change
  // keeps the size.
  const bool text_changed = text != text_;
  if (role != role_) setFont(font_for(role));
  if (color != color_) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
  }
  text_ = text;
  role_ = role;
  color_ = color;
  if (text_changed) {
    // Both entries go back to width -1, so the next heights are measured again.
    measured_ = {};
    setText(QString::fromUtf8(text_.data(), static_cast<qsizetype>(text_.size())));
    QAccessibleEvent changed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
  }
}

int GuestText::heightForWidth(int width) const {
  // Asked 300, then 200, then 300: the third call finds 300 in the second entry and swaps it to
  // the front, so two widths asked in turn never shape the text again.
  if (measured_[0].width == width) return measured_[0].height;
  if (measured_[1].width == width) {
    std::swap(measured_[0], measured_[1]);
    return measured_[0].height;
  }
  // A miss drops the older entry and moves the latest into second place.
  measured_[1] = measured_[0];
  measured_[0] = Measured{width, QLabel::heightForWidth(width)};
  return measured_[0].height;
}

void GuestText::changeEvent(QEvent* event) {
  // What the text is measured with.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) measured_ = {};
  QLabel::changeEvent(event);
}

}  // namespace tovanel::desktop
