#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <gtest/gtest.h>

#include "desktop/widgets/text_editor/text_editor.h"
#include "desktop/widgets/composition.h"

namespace tovanel::desktop {
namespace {

TEST(Composition, WidgetsSurviveRendersAndUnusedOnesGo) {
  QWidget host;
  Composition composition(&host);
  const auto render = [&](bool with_label) {
    composition.begin();
    TextEditor& editor = composition.keep<TextEditor>("field", [] {
      return std::make_unique<TextEditor>("draft", "test:composition:field");
    });
    std::vector<LayoutNode> items{LayoutNode::item(&editor)};
    if (with_label) {
      QLabel& label = composition.keep<QLabel>("label", [] { return std::make_unique<QLabel>("hi"); });
      items.push_back(LayoutNode::item(&label));
    }
    composition.finish(LayoutNode::column(std::move(items)));
    return &editor;
  };

  TextEditor* first = render(true);
  first->run(EditorCommand::SelectAll);
  QPointer<QWidget> label = composition.find("label");
  ASSERT_FALSE(label.isNull());
  EXPECT_EQ(label->parent(), &host);

  TextEditor* second = render(false);
  EXPECT_EQ(first, second);
  // The editor's state lives on with it.
  EXPECT_EQ(second->buffer().primary_selection().range().length(), 5u);
  EXPECT_TRUE(label.isNull());
  EXPECT_EQ(composition.size(), 1u);
  EXPECT_EQ(host.layout()->count(), 1);
}

TEST(Composition, KeptButUnplacedWidgetsAreHidden) {
  QWidget host;
  Composition composition(&host);
  composition.begin();
  QLabel& label = composition.keep<QLabel>("label", [] { return std::make_unique<QLabel>("x"); });
  composition.finish(LayoutNode::column({LayoutNode::item(&label)}));
  host.show();
  EXPECT_TRUE(label.isVisible());

  composition.begin();
  (void)composition.keep<QLabel>("label", [] { return std::make_unique<QLabel>("x"); });
  composition.finish(LayoutNode::column({}));
  EXPECT_FALSE(label.isVisible());
}

}  // namespace
}  // namespace tovanel::desktop
