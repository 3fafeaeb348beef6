#include "desktop/widgets/composition.h"

#include <QBoxLayout>
#include <algorithm>

namespace tovanel::desktop {
namespace {

bool is_container(LayoutNode::Kind kind) {
  return kind == LayoutNode::Kind::Column || kind == LayoutNode::Kind::Row;
}

QBoxLayout::Direction direction_of(LayoutNode::Kind kind) {
  return kind == LayoutNode::Kind::Row ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
}

}  // namespace

// One item of the host's layout as the last finish() placed it.
struct Composition::Slot {
  LayoutNode::Kind kind = LayoutNode::Kind::Column;
  // Widget slots: the widget. It turns null when the widget is deleted, and
  // its layout item goes with it (the layout hears of the removed child).
  QPointer<QWidget> widget;
  // Column and Row slots: their layout, owned by the layout that holds it
  // (the outermost one by the host).
  QBoxLayout* layout = nullptr;
  int spacing = 0;
  int stretch = 0;
  QMargins padding;
  Qt::Alignment alignment;
  // Held by pointer, so that a slot stays put while runs before it are
  // removed or inserted.
  std::vector<std::unique_ptr<Slot>> children;
};

// A run of new items for one container. Runs are inserted once every
// removal is done: a widget that moved elsewhere is then in no layout, so
// placing it takes nothing out from under another container's indices.
struct Composition::Insertion {
  Slot* container = nullptr;
  int index = 0;
  std::vector<const LayoutNode*> nodes;
};

// What finish() leaves out of a description: widget nodes without a
// widget, and later places of a widget that is placed already.
struct Composition::Description {
  std::unordered_set<const LayoutNode*> skipped;

  [[nodiscard]] bool counts(const LayoutNode& node) const {
    if (node.kind != LayoutNode::Kind::Widget) return true;
    return node.widget != nullptr && (skipped.empty() || !skipped.contains(&node));
  }

  [[nodiscard]] std::vector<const LayoutNode*> children(const LayoutNode& node) const {
    std::vector<const LayoutNode*> out;
    out.reserve(node.children.size());
    for (const LayoutNode& child : node.children)
      if (counts(child)) out.push_back(&child);
    return out;
  }
};

namespace {

// The first widget a container places, which identifies it from one render
// to the next: a row stays the same row while it starts with the same
// widget, wherever it moved.
const QWidget* first_widget(const LayoutNode& node, const auto& description) {
  if (node.kind == LayoutNode::Kind::Widget)
    return description.counts(node) ? node.widget : nullptr;
  for (const LayoutNode& child : node.children) {
    if (const QWidget* found = first_widget(child, description)) return found;
  }
  return nullptr;
}

template <class Slot>
const QWidget* first_widget(const Slot& slot) {
  if (slot.kind == LayoutNode::Kind::Widget) return slot.widget.data();
  for (const auto& child : slot.children) {
    if (const QWidget* found = first_widget(*child)) return found;
  }
  return nullptr;
}

// Whether `slot` can stay in place for `node`, patched if need be.
template <class Slot>
bool matches(const Slot& slot, const LayoutNode& node, const auto& description) {
  if (slot.kind != node.kind) return false;
  switch (node.kind) {
    case LayoutNode::Kind::Widget:
      return slot.widget.data() == node.widget;
    case LayoutNode::Kind::Stretch:
      return slot.stretch == node.stretch;
    case LayoutNode::Kind::Spacing:
      return slot.spacing == node.spacing;
    case LayoutNode::Kind::Column:
    case LayoutNode::Kind::Row:
      return first_widget(slot) == first_widget(node, description);
  }
  return false;
}

// Whether the layout item is the one `slot` stands for.
template <class Slot>
bool holds(QLayoutItem& item, const Slot& slot) {
  switch (slot.kind) {
    case LayoutNode::Kind::Widget:
      return item.widget() != nullptr && item.widget() == slot.widget.data();
    case LayoutNode::Kind::Stretch:
    case LayoutNode::Kind::Spacing:
      return item.spacerItem() != nullptr;
    case LayoutNode::Kind::Column:
    case LayoutNode::Kind::Row:
      return item.layout() == slot.layout;
  }
  return false;
}

template <class Slot>
std::uint64_t count_items(const Slot& slot) {
  std::uint64_t count = 0;
  for (const auto& child : slot.children) count += 1 + count_items(*child);
  return count;
}

}  // namespace

LayoutNode LayoutNode::column(std::vector<LayoutNode> children, int spacing, QMargins padding) {
  LayoutNode node;
  node.kind = Kind::Column;
  node.children = std::move(children);
  node.spacing = spacing;
  node.padding = padding;
  return node;
}

LayoutNode LayoutNode::row(std::vector<LayoutNode> children, int spacing, QMargins padding) {
  LayoutNode node = column(std::move(children), spacing, padding);
  node.kind = Kind::Row;
  return node;
}

LayoutNode LayoutNode::item(QWidget* widget, int stretch, Qt::Alignment alignment) {
  LayoutNode node;
  node.kind = Kind::Widget;
  node.widget = widget;
  node.stretch = stretch;
  node.alignment = alignment;
  return node;
}

LayoutNode LayoutNode::fill(int stretch) {
  LayoutNode node;
  node.kind = Kind::Stretch;
  node.stretch = stretch;
  return node;
}

LayoutNode LayoutNode::space(int size) {
  LayoutNode node;
  node.kind = Kind::Spacing;
  node.spacing = size;
  return node;
}

Composition::Composition(QWidget* host) : host_(host) {}

Composition::~Composition() {
  for (auto& [id, widget] : widgets_) delete widget.data();
}

void Composition::begin() {
  used_.clear();
}

QWidget* Composition::find(const std::string& id) const {
  const auto it = widgets_.find(id);
  return it == widgets_.end() ? nullptr : it->second.data();
}

void Composition::finish(const LayoutNode& root, FocusChain chain) {
  for (auto it = widgets_.begin(); it != widgets_.end();) {
    if (used_.contains(it->first) && !it->second.isNull()) {
      ++it;
      continue;
    }
    delete it->second.data();
    it = widgets_.erase(it);
  }

  // The outermost item is always a column or row.
  LayoutNode wrapper;
  const LayoutNode* top = &root;
  if (!is_container(root.kind)) {
    wrapper = LayoutNode::column({root}, 0);
    top = &wrapper;
  }

  // The widgets placed, in reading order; a widget is placed once, where it
  // first appears.
  Description description;
  std::vector<QWidget*> placed;
  std::unordered_set<QWidget*> shown;
  const auto collect = [&](const auto& self, const LayoutNode& node) -> void {
    if (node.kind == LayoutNode::Kind::Widget) {
      if (node.widget == nullptr) return;
      if (shown.insert(node.widget).second) {
        placed.push_back(node.widget);
      } else {
        description.skipped.insert(&node);
      }
      return;
    }
    for (const LayoutNode& child : node.children) self(self, child);
  };
  collect(collect, *top);

  const bool patched = [&] {
    if (root_ == nullptr || root_->kind != top->kind || host_->layout() != root_->layout)
      return false;
    prune(*root_);
    std::vector<Insertion> insertions;
    if (!patch(*root_, *top, description, insertions)) return false;
    for (const Insertion& run : insertions) {
      for (std::size_t i = 0; i < run.nodes.size(); ++i)
        insert(*run.container, run.index + static_cast<int>(i), *run.nodes[i], description);
    }
    return true;
  }();
  if (!patched) rebuild(*top, description);

  // Visibility before the layout pass: hidden widgets take no room.
  for (auto& [id, widget] : widgets_) {
    const bool placed_now = shown.contains(widget.data());
    if (widget->isHidden() == !placed_now) continue;
    widget->setVisible(placed_now);
  }

  // A new widget joins the focus chain at its end, even where it takes the
  // place of a deleted widget whose address it reuses.
  const bool moved = created_ || placed != placed_;
  created_ = false;
  placed_ = std::move(placed);
  if (moved && chain == FocusChain::ReadingOrder) chain_focus(placed_);

  // Lay out now, with the sizes this render set: left to a later turn of
  // the loop, a size set since could go unnoticed. Nothing happens when no
  // item changed place or size.
  host_->layout()->activate();
}

void Composition::prune(Slot& container) {
  // A widget deleted or given to another parent has left the layout.
  items_removed_ += std::erase_if(container.children, [this](const std::unique_ptr<Slot>& child) {
    return child->kind == LayoutNode::Kind::Widget &&
           (child->widget.isNull() || child->widget->parentWidget() != host_);
  });
  for (const auto& child : container.children)
    if (is_container(child->kind)) prune(*child);
}

void Composition::rebuild(const LayoutNode& top, const Description& description) {
  if (root_ != nullptr) items_removed_ += 1 + count_items(*root_);
  root_.reset();
  // A layout must go before its replacement can be set; deleting it leaves
  // the widgets alone.
  delete host_->layout();
  root_ = build(top, description);
  host_->setLayout(root_->layout);
}

bool Composition::patch(Slot& slot, const LayoutNode& node, const Description& description,
                        std::vector<Insertion>& insertions) {
  if (slot.spacing != node.spacing) {
    slot.spacing = node.spacing;
    slot.layout->setSpacing(node.spacing);
  }
  if (slot.padding != node.padding) {
    slot.padding = node.padding;
    slot.layout->setContentsMargins(node.padding);
  }
  // Items kept in place, found from both ends; what lies between is
  // replaced.
  const auto patch_item = [&](std::size_t index, const LayoutNode& now) {
    Slot& item = *slot.children[index];
    const int at = static_cast<int>(index);
    QLayoutItem* held = slot.layout->itemAt(at);
    if (held == nullptr || !holds(*held, item)) return false;
    if (item.kind == LayoutNode::Kind::Widget || is_container(item.kind)) {
      if (item.stretch != now.stretch) {
        item.stretch = now.stretch;
        slot.layout->setStretch(at, now.stretch);
      }
    }
    if (item.kind == LayoutNode::Kind::Widget && item.alignment != now.alignment) {
      item.alignment = now.alignment;
      slot.layout->setAlignment(item.widget.data(), now.alignment);
    }
    return !is_container(item.kind) || patch(item, now, description, insertions);
  };
  const std::vector<const LayoutNode*> now = description.children(node);
  std::vector<std::unique_ptr<Slot>>& before = slot.children;
  const std::size_t common = std::min(before.size(), now.size());
  std::size_t head = 0;
  while (head < common && matches(*before[head], *now[head], description)) {
    if (!patch_item(head, *now[head])) return false;
    ++head;
  }
  std::size_t tail = 0;
  while (head + tail < common &&
         matches(*before[before.size() - 1 - tail], *now[now.size() - 1 - tail], description)) {
    if (!patch_item(before.size() - 1 - tail, *now[now.size() - 1 - tail])) return false;
    ++tail;
  }
  const std::size_t end = before.size() - tail;
  for (std::size_t i = head; i < end; ++i) {
    QLayoutItem* taken = slot.layout->takeAt(static_cast<int>(head));
    const bool held = taken != nullptr && holds(*taken, *before[i]);
    // A taken nested layout goes with its items; widgets stay.
    delete taken;
    if (!held) return false;
    items_removed_ += 1 + count_items(*before[i]);
  }
  before.erase(before.begin() + static_cast<std::ptrdiff_t>(head),
               before.begin() + static_cast<std::ptrdiff_t>(end));
  if (head + tail < now.size()) {
    insertions.push_back(
        {&slot, static_cast<int>(head),
         std::vector<const LayoutNode*>(now.begin() + static_cast<std::ptrdiff_t>(head),
                                        now.end() - static_cast<std::ptrdiff_t>(tail))});
  }
  return true;
}

std::unique_ptr<Composition::Slot> Composition::build(const LayoutNode& node,
                                                      const Description& description) {
  auto slot = std::make_unique<Slot>();
  slot->kind = node.kind;
  slot->widget = node.widget;
  slot->spacing = node.spacing;
  slot->stretch = node.stretch;
  slot->padding = node.padding;
  slot->alignment = node.alignment;
  if (is_container(node.kind)) {
    slot->layout = new QBoxLayout(direction_of(node.kind));
    slot->layout->setSpacing(node.spacing);
    slot->layout->setContentsMargins(node.padding);
    int index = 0;
    for (const LayoutNode& child : node.children)
      if (description.counts(child)) insert(*slot, index++, child, description);
  }
  return slot;
}

void Composition::insert(Slot& container, int index, const LayoutNode& node,
                         const Description& description) {
  std::unique_ptr<Slot> slot = build(node, description);
  switch (node.kind) {
    case LayoutNode::Kind::Column:
    case LayoutNode::Kind::Row:
      container.layout->insertLayout(index, slot->layout, node.stretch);
      break;
    case LayoutNode::Kind::Widget:
      container.layout->insertWidget(index, node.widget, node.stretch, node.alignment);
      break;
    case LayoutNode::Kind::Stretch:
      container.layout->insertStretch(index, node.stretch);
      break;
    case LayoutNode::Kind::Spacing:
      container.layout->insertSpacing(index, node.spacing);
      break;
  }
  container.children.insert(container.children.begin() + index, std::move(slot));
  ++items_created_;
}

void chain_focus(const std::vector<QWidget*>& order) {
  // setTabOrder leaves a widget that takes no focus where it is. Such
  // widgets are chained too, lent a focus policy meanwhile, so that a
  // control enabled later already has its place.
  std::vector<QWidget*> lent;
  for (QWidget* widget : order) {
    if (widget->focusPolicy() != Qt::NoFocus) continue;
    widget->setFocusPolicy(Qt::TabFocus);
    lent.push_back(widget);
  }
  for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
  for (QWidget* widget : lent) widget->setFocusPolicy(Qt::NoFocus);
}

}  // namespace tovanel::desktop
