#pragma once

#include <QMargins>
#include <QPointer>
#include <QWidget>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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
  [[nodiscard]] static LayoutNode item(QWidget* widget, int stretch = 0,
                                       Qt::Alignment alignment = {});
  [[nodiscard]] static LayoutNode fill(int stretch = 1);
  [[nodiscard]] static LayoutNode space(int size);
};

// Whether finish() also puts the widgets it places into the window's focus
// chain in their reading order.
enum class FocusChain : std::uint8_t {
  // The window's focus chain is left to the owner.
  Untouched,
  // Tab follows the order of the layout description, also after widgets
  // were inserted, removed or moved (new widgets otherwise join the chain
  // at its end, in the order they were created).
  ReadingOrder,
};

// Renders a view whose layout is described anew at every render while the
// widgets in it live on. Each render calls begin(), asks for its widgets by
// identifier with keep() (the first request creates the widget, later ones
// return the same object, so focus, selection, undo history and
// accessibility identity survive), and ends with finish() and the layout
// description. finish() destroys widgets that were not kept in this render,
// brings the host's layout up to date with the description and hides kept
// widgets the description leaves out.
//
// The host's layout is kept between renders and patched, not rebuilt: where
// the description places the same widgets as before nothing is touched, and
// an inserted, removed or replaced run of items rebuilds only that run. So a
// render that changes no widget's place lays nothing out again; a widget
// whose size changed asks for a layout pass itself (updateGeometry). The
// layout is laid out before finish() returns.
//
// The composition owns its widgets; they are children of the host. Keep the
// composition inside the host (a member of it) or destroy it first. The
// host's layout belongs to the composition: nothing else may add to it.
class Composition {
 public:
  explicit Composition(QWidget* host);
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
    created_ = true;
    return widget;
  }

  [[nodiscard]] QWidget* find(const std::string& id) const;
  void finish(const LayoutNode& root, FocusChain chain = FocusChain::Untouched);
  [[nodiscard]] std::size_t size() const noexcept { return widgets_.size(); }
  // The widgets the last finish() placed, in the order of its description
  // (depth first: top to bottom in a column, left to right in a row), which
  // is the order a person reads them in. Placed widgets need not be kept
  // by the composition.
  [[nodiscard]] const std::vector<QWidget*>& placed() const noexcept { return placed_; }
  // How many layout items (widgets, nested layouts, stretches and spaces)
  // finish() has created and removed since the composition was made: lets
  // tests and benchmarks see that a render rebuilt only what changed.
  [[nodiscard]] std::uint64_t items_created() const noexcept { return items_created_; }
  [[nodiscard]] std::uint64_t items_removed() const noexcept { return items_removed_; }

 private:
  struct Slot;
  struct Insertion;
  struct Description;

  void rebuild(const LayoutNode& top, const Description& description);
  [[nodiscard]] bool patch(Slot& slot, const LayoutNode& node, const Description& description,
                           std::vector<Insertion>& insertions);
  void insert(Slot& container, int index, const LayoutNode& node, const Description& description);
  std::unique_ptr<Slot> build(const LayoutNode& node, const Description& description);
  void prune(Slot& container);

  QWidget* host_;
  std::vector<QWidget*> placed_;
  std::unordered_map<std::string, QPointer<QWidget>> widgets_;
  std::unordered_set<std::string> used_;
  // The layout as last placed, mirroring the host's layout item for item.
  std::unique_ptr<Slot> root_;
  // A widget was created since the last finish().
  bool created_ = false;
  std::uint64_t items_created_ = 0;
  std::uint64_t items_removed_ = 0;
};

// Makes Tab move through `order` from first to last (Shift+Tab back): each
// widget follows the one before it in its window's focus chain. Widgets that
// take no keyboard focus (disabled controls, texts) may be listed; Tab skips
// them while they take none. All must share one window.
void chain_focus(const std::vector<QWidget*>& order);

}  // namespace tovanel::desktop
