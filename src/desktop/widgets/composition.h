#pragma once

#include <concepts>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QMargins>
#include <QPointer>
#include <QWidget>

namespace tovanel::desktop {

// One node of a layout description: a column or row of children, a widget,
// a stretch or a fixed space.
struct LayoutNode {
  enum class Kind : std::uint8_t { Column, Row, Widget, Stretch, Spacing };

  Kind kind = Kind::Column;
  std::vector<LayoutNode> children;
  QWidget* widget = nullptr;
  int spacing = 0;  // between children, or the size of a Spacing node
  int stretch = 0;  // of a Widget or Stretch node within its parent
  QMargins padding;
  Qt::Alignment alignment;

  [[nodiscard]] static LayoutNode column(std::vector<LayoutNode> children, int spacing = 8,
                                         QMargins padding = {});
  [[nodiscard]] static LayoutNode row(std::vector<LayoutNode> children, int spacing = 8,
                                      QMargins padding = {});
  [[nodiscard]] static LayoutNode item(QWidget* widget, int stretch = 0, Qt::Alignment alignment = {});
  [[nodiscard]] static LayoutNode fill(int stretch = 1);
  [[nodiscard]] static LayoutNode space(int size);
};

// Renders a view whose layout is described anew at every render while the
// widgets in it live on. Each render calls begin(), asks for its widgets by
// identifier with keep() (the first request creates the widget, later ones
// return the same object, so focus, selection, undo history and
// accessibility identity survive), and ends with finish() and the layout
// description. finish() replaces the host's layout, hides kept widgets the
// description leaves out, and destroys widgets that were not kept in this
// render.
//
// The composition owns its widgets; they are children of the host. Keep the
// composition inside the host (a member of it) or destroy it first.
class Composition {
 public:
  explicit Composition(QWidget* host) : host_(host) {}
  ~Composition();
  Composition(const Composition&) = delete;
  Composition& operator=(const Composition&) = delete;

  void begin();

  // The widget kept under `id`, created with `make` (returning
  // std::unique_ptr<W>) when there is none or the one there is not a W.
  template <std::derived_from<QWidget> W, class Make>
  W& keep(const std::string& id, Make&& make) {
    used_.insert(id);
    QPointer<QWidget>& slot = widgets_[id];
    if (W* existing = qobject_cast<W*>(slot.data())) return *existing;
    delete slot.data();
    std::unique_ptr<W> created = std::forward<Make>(make)();
    W& widget = *created;
    widget.setParent(host_);
    slot = created.release();
    return widget;
  }

  [[nodiscard]] QWidget* find(const std::string& id) const;
  void finish(const LayoutNode& root);
  [[nodiscard]] std::size_t size() const noexcept { return widgets_.size(); }
  // The widgets the last finish() placed, in the order of its description
  // (depth first: top to bottom in a column, left to right in a row), which
  // is the order a person reads them in. Placed widgets need not be kept
  // by the composition.
  [[nodiscard]] const std::vector<QWidget*>& placed() const noexcept { return placed_; }

 private:
  QWidget* host_;
  std::vector<QWidget*> placed_;
  std::unordered_map<std::string, QPointer<QWidget>> widgets_;
  std::unordered_set<std::string> used_;
};

// Makes Tab move through `order` from first to last (Shift+Tab back): each
// widget follows the one before it in its window's focus chain. Widgets that
// take no keyboard focus (disabled controls, texts) may be listed; Tab skips
// them while they take none. All must share one window.
void chain_focus(const std::vector<QWidget*>& order);

}  // namespace tovanel::desktop
