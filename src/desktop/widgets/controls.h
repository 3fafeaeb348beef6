#pragma once

#include <QFont>
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/style/label_layout.h"
#include "desktop/widget_logic/control_press.h"
#include "runtime/palette.h"
#include "runtime/view_node.h"

namespace tovanel::desktop {

// What a push control is: a push button or a check box. (Session rows are
// buttons drawn as rows, see RowSelection.)
enum class PushKind : std::uint8_t { Button, Checkbox };
// Whether a control is a session row, and whether that row is selected.
enum class RowSelection : std::uint8_t { NotRow, Unselected, Selected };
// How a session row draws its app icon.
enum class IconShape : std::uint8_t { Square, Rounded };

// What an owner tells a control at every render. Button styles and check
// states are the view tree's own enums.
struct ControlSpec {
  std::string label;
  PushKind kind = PushKind::Button;
  // How a button looks; check boxes ignore it.
  runtime::ButtonStyle style = runtime::ButtonStyle::standard;
  // Whether a check box is ticked; buttons ignore it.
  runtime::CheckState check = runtime::CheckState::off;
  bool disabled = false;
  runtime::Palette palette;

  [[nodiscard]] static ControlSpec button(
      std::string label, runtime::ButtonStyle style = runtime::ButtonStyle::standard,
      bool disabled = false, runtime::Palette palette = {}) {
    return {std::move(label), PushKind::Button, style, runtime::CheckState::off, disabled, palette};
  }
  [[nodiscard]] static ControlSpec checkbox(std::string label, runtime::CheckState check,
                                            bool disabled = false, runtime::Palette palette = {}) {
    return {std::move(label), PushKind::Checkbox, runtime::ButtonStyle::standard, check, disabled,
            palette};
  }

  friend bool operator==(const ControlSpec&, const ControlSpec&) = default;
};

// Called with the control's id when the control is clicked.
using ClickHandler = std::function<void(std::uint32_t id)>;

// Sizes and fonts shared by painting and layout.
inline constexpr int kButtonHeight = 32;
inline constexpr int kCheckboxHeight = 24;
inline constexpr int kRowHeight = 36;
inline constexpr int kCheckboxExtraWidth = 32;
inline constexpr qreal kCornerRadius = 4;
inline constexpr qreal kDisabledFilledOpacity = 0.6;
inline constexpr int kRowIconSize = 24;

// The one push control of the program: a push button in three styles, a
// check box in three states, or a session row with an app icon. The owner
// keeps it across renders and updates it with set(); all drawing derives
// from the ControlSpec and the press state.
//
// A push button is always at least as wide as its label needs: layouts may
// widen it but never squeeze it below its size hint. Check boxes and rows may
// shrink, clipping their label.
//
// The label is shaped once per text and font: the size hint measures the
// shaped text and painting draws it, until the label, kind or row state
// changes. Rounded shapes are composited from ShapeCache.
class Control : public QWidget {
  Q_OBJECT

 public:
  // `identity` is the control's accessibility identity text; it keeps one
  // number for the life of the application.
  Control(std::uint32_t id, ControlSpec spec, ClickHandler on_click, const std::string& identity,
          QWidget* parent = nullptr);

  // Stores a new ControlSpec; nothing happens when it equals the current
  // one. Becoming disabled clears the press state and leaves the focus chain.
  void set(const ControlSpec& spec);
  // Stores the row's icon; nothing happens for the same image and shape.
  void set_app_icon(std::shared_ptr<const QImage> icon, IconShape shape);
  void set_row_selection(RowSelection selection);
  void set_click_handler(ClickHandler on_click) { on_click_ = std::move(on_click); }

  [[nodiscard]] std::uint32_t id() const noexcept { return id_; }
  [[nodiscard]] const ControlSpec& spec() const noexcept { return spec_; }
  [[nodiscard]] const ControlPress& press() const noexcept { return press_; }
  [[nodiscard]] RowSelection row_selection() const noexcept { return row_; }
  [[nodiscard]] std::uint32_t accessibility_id() const noexcept { return accessibility_id_; }
  // How many times the control asked to be repainted: lets owners and tests
  // see that an unchanged render costs nothing.
  [[nodiscard]] std::uint64_t repaint_requests() const noexcept { return repaint_requests_; }
  [[nodiscard]] bool is_disabled() const noexcept { return spec_.disabled; }

  // Runs the click handler when the control is enabled (also the
  // accessibility press action).
  void activate();

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

  // The label fonts (copies of one font each; controls keep their own).
  [[nodiscard]] static QFont button_font();
  [[nodiscard]] static QFont checkbox_font();
  // A check box's intrinsic width: the widest line of its label as drawn,
  // rounded up, plus 32 px.
  [[nodiscard]] static int checkbox_width(const QString& label);
  // The labels shaped (measured or drawn) since the control was made; lets
  // tests see that measuring and painting share one shaping.
  [[nodiscard]] std::uint64_t label_shapings() const noexcept { return label_layout_.shapings(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  struct Colors {
    QColor background;
    QColor label;
    qreal opacity = 1;
  };

  [[nodiscard]] Colors colors() const;
  [[nodiscard]] Enablement enablement() const noexcept {
    return spec_.disabled ? Enablement::Disabled : Enablement::Enabled;
  }
  void apply(PressOutcome outcome);
  void notify();
  void sync_enabled();
  void label_changed();
  void paint_button(QPainter& painter, const Colors& colors);
  void paint_checkbox(QPainter& painter, const Colors& colors);
  void paint_row(QPainter& painter);
  void paint_focus(QPainter& painter, const QRectF& box, qreal radius) const;
  void paint_label(QPainter& painter, const QRectF& rect);
  [[nodiscard]] LabelAlign label_align() const noexcept;
  [[nodiscard]] static int width_with_box(qreal text);
  [[nodiscard]] bool filled() const noexcept;

  std::uint32_t id_ = 0;
  ControlSpec spec_;
  QString label_;
  // The font of the label, following the kind and row state.
  QFont font_;
  mutable std::optional<QSize> size_hint_;
  // The shaped label, shared by the size hint and painting.
  mutable LabelLayout label_layout_;
  ClickHandler on_click_;
  ControlPress press_;
  RowSelection row_ = RowSelection::NotRow;
  std::shared_ptr<const QImage> icon_;
  IconShape icon_shape_ = IconShape::Square;
  bool hovered_ = false;
  std::uint32_t accessibility_id_ = 0;
  std::uint64_t repaint_requests_ = 0;
};

}  // namespace tovanel::desktop
