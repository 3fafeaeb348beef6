#include "desktop/widgets/composition.h"

#include <QBoxLayout>

namespace tovanel::desktop {
namespace {

// The widgets placed so far: a set to place each once, and their order.
struct Placed {
  std::unordered_set<QWidget*> set;
  std::vector<QWidget*>& order;
};

void add(QBoxLayout& layout, const LayoutNode& node, Placed& placed);

std::unique_ptr<QBoxLayout> build(const LayoutNode& node, Placed& placed) {
  auto layout = std::make_unique<QBoxLayout>(node.kind == LayoutNode::Kind::Row
                                                 ? QBoxLayout::LeftToRight
                                                 : QBoxLayout::TopToBottom);
  layout->setSpacing(node.spacing);
  layout->setContentsMargins(node.padding);
  for (const LayoutNode& child : node.children) add(*layout, child, placed);
  return layout;
}

void add(QBoxLayout& layout, const LayoutNode& node, Placed& placed) {
  switch (node.kind) {
    case LayoutNode::Kind::Column:
    case LayoutNode::Kind::Row:
      layout.addLayout(build(node, placed).release(), node.stretch);
      return;
    case LayoutNode::Kind::Widget:
      if (node.widget == nullptr || !placed.set.insert(node.widget).second) return;
      placed.order.push_back(node.widget);
      layout.addWidget(node.widget, node.stretch, node.alignment);
      return;
    case LayoutNode::Kind::Stretch:
      layout.addStretch(node.stretch);
      return;
    case LayoutNode::Kind::Spacing:
      layout.addSpacing(node.spacing);
      return;
  }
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

Composition::~Composition() {
  for (auto& [id, widget] : widgets_) delete widget.data();
}

void Composition::begin() { used_.clear(); }

QWidget* Composition::find(const std::string& id) const {
  const auto it = widgets_.find(id);
  return it == widgets_.end() ? nullptr : it->second.data();
}

void Composition::finish(const LayoutNode& root) {
  for (auto it = widgets_.begin(); it != widgets_.end();) {
    if (used_.contains(it->first) && !it->second.isNull()) {
      ++it;
      continue;
    }
    delete it->second.data();
    it = widgets_.erase(it);
  }
  // A layout must go before its replacement can be set; deleting it leaves
  // the widgets alone.
  delete host_->layout();
  placed_.clear();
  Placed placed{{}, placed_};
  std::unique_ptr<QBoxLayout> layout;
  if (root.kind == LayoutNode::Kind::Column || root.kind == LayoutNode::Kind::Row) {
    layout = build(root, placed);
  } else {
    layout = std::make_unique<QBoxLayout>(QBoxLayout::TopToBottom);
    layout->setContentsMargins(0, 0, 0, 0);
    add(*layout, root, placed);
  }
  host_->setLayout(layout.release());
  // Lay the new layout out now, with the sizes this render set: left to a
  // later turn of the loop, a size set since could go unnoticed.
  host_->layout()->invalidate();
  host_->layout()->activate();
  for (auto& [id, widget] : widgets_) {
    const bool shown = placed.set.contains(widget.data());
    if (widget->isHidden() == !shown) continue;
    widget->setVisible(shown);
  }
}

void chain_focus(const std::vector<QWidget*>& order) {
  for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

}  // namespace tovanel::desktop
