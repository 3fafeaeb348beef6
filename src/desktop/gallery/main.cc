// tovanel-gallery: one window with every control style and state and a set
// of text editors, for looking at the UI as a whole.
//
//   tovanel-gallery                      opens the window
//   tovanel-gallery --screenshot <dir>   writes one PNG per focus state into
//                                        <dir>, then exits: gallery.png (a
//                                        button has focus), gallery-pressed-
//                                        button.png, gallery-pressed-
//                                        checkbox.png, gallery-editor-focus.png
//
// Pressing a control gives it focus, so each pressed state is a picture of
// its own.
#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollArea>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "desktop/style/assets.h"
#include "desktop/widgets/composition.h"
#include "desktop/widgets/controls.h"
#include "desktop/widgets/host_text.h"
#include "desktop/widgets/text_editor/text_editor.h"
#include "desktop/widgets/ui_setup.h"

namespace {

using tovanel::desktop::ClickModifier;
using tovanel::desktop::Composition;
using tovanel::desktop::Control;
using tovanel::desktop::ControlSpec;
using tovanel::desktop::HostText;
using tovanel::desktop::LayoutNode;
using tovanel::desktop::TextEditor;
using tovanel::runtime::ButtonStyle;
using tovanel::runtime::CheckState;

// Longer than the 360-pixel editors are wide, so the field must scroll to keep the caret in view.
constexpr const char* kLongText =
    "A long line that does not fit: the field scrolls so that the caret stays in view, "
    "and the beginning of the text slides out on the left as you type further.";

// Builds every section in `render` through one Composition and exposes the controls that `main`
// drives, which are set during that render.
class Gallery : public QWidget {
 public:
  Gallery() {
    setWindowTitle(QStringLiteral("Tovanel gallery"));
    render();
  }

  // Set by the render in the constructor; `main` dereferences them without a null check.
  Control* focus_button = nullptr;
  Control* pressed_button = nullptr;
  Control* pressed_checkbox = nullptr;
  TextEditor* selection_editor = nullptr;

 private:
  // `keep` creates the control only the first time `id` is seen, and `next_id_` advances only
  // then. `set` re-applies `spec` on every render, so a reused control shows the current spec.
  // Activations are ignored.
  Control& control(const std::string& id, ControlSpec spec) {
    Control& c = composition_.keep<Control>(id, [&] {
      return std::make_unique<Control>(
          next_id_++, spec, [](std::uint32_t) {}, "gallery:" + id);
    });
    c.set(spec);
    return c;
  }

  // As with controls, the text is created once per `id`, and `set_text` refreshes its content on
  // each render.
  HostText& text(const std::string& id, const std::string& content,
                 tovanel::desktop::Heading heading) {
    HostText& t = composition_.keep<HostText>(id, [&] {
      return std::make_unique<HostText>(content, "gallery:" + id, heading,
                                        tovanel::desktop::Live::Off);
    });
    t.set_text(content);
    return t;
  }

  // The initial text is used only on creation; the placeholder and the fixed width are applied on
  // every render.
  TextEditor& editor(const std::string& id, const std::string& initial,
                     const std::string& placeholder) {
    TextEditor& e = composition_.keep<TextEditor>(
        id, [&] { return std::make_unique<TextEditor>(initial, "gallery:" + id); });
    e.set_placeholder(placeholder);
    e.setFixedWidth(360);
    return e;
  }

  void render() {
    composition_.begin();
    std::vector<LayoutNode> sections;

    sections.push_back(LayoutNode::item(&text("title", "Controls", tovanel::desktop::Heading::On)));
    struct Style {
      ButtonStyle style;
      const char* name;
      const char* id;
    };
    static constexpr Style kStyles[] = {{ButtonStyle::standard, "Default", "button-0"},
                                        {ButtonStyle::primary, "Primary", "button-1"},
                                        {ButtonStyle::destructive, "Destructive", "button-2"}};
    // Three styles times four states make 12 buttons with ids such as "button-1-Focused". Only
    // "Disabled" changes the spec; the "Focused" and "Pressed" buttons are plain and get their
    // state from `main`.
    for (const Style& style : kStyles) {
      std::vector<LayoutNode> row;
      for (const char* state : {"Enabled", "Disabled", "Focused", "Pressed"}) {
        const ControlSpec spec = ControlSpec::button(std::string(style.name) + " " + state,
                                                     style.style, std::string(state) == "Disabled");
        Control& c = control(std::string(style.id) + "-" + state, spec);
        if (style.style == ButtonStyle::primary && std::string(state) == "Focused")
          focus_button = &c;
        if (style.style == ButtonStyle::standard && std::string(state) == "Pressed")
          pressed_button = &c;
        row.push_back(LayoutNode::item(&c));
      }
      row.push_back(LayoutNode::fill());
      sections.push_back(LayoutNode::row(std::move(row)));
    }

    std::vector<LayoutNode> boxes;
    struct Box {
      const char* id;
      const char* label;
      CheckState state;
      bool disabled;
    };
    // "check-pressed" starts off and shows its pressed look only while `main` holds a press on it.
    // "check-empty" covers a box with no label.
    static constexpr Box kBoxes[] = {
        {"check-off", "Off", CheckState::off, false},
        {"check-on", "On", CheckState::on, false},
        {"check-mixed", "Mixed", CheckState::mixed, false},
        {"check-on-disabled", "On, disabled", CheckState::on, true},
        {"check-pressed", "Pressed (preview)", CheckState::off, false},
        {"check-empty", "", CheckState::off, false},
    };
    for (const Box& b : kBoxes) {
      Control& c = control(b.id, ControlSpec::checkbox(b.label, b.state, b.disabled));
      if (std::string(b.id) == "check-pressed") pressed_checkbox = &c;
      boxes.push_back(LayoutNode::item(&c));
    }
    boxes.push_back(LayoutNode::fill());
    sections.push_back(LayoutNode::row(std::move(boxes), 16));

    std::vector<LayoutNode> rows;
    // Three list rows: a selected row with a rounded icon, an unselected row with a square icon,
    // and an unselected row without an icon. Both icon rows share the one image from `icon()`.
    Control& with_icon = control("row-icon", ControlSpec::button("Shared notes"));
    with_icon.set_row_selection(tovanel::desktop::RowSelection::Selected);
    with_icon.set_app_icon(icon(), tovanel::desktop::IconShape::Rounded);
    Control& plain = control("row-plain", ControlSpec::button("Team board"));
    plain.set_row_selection(tovanel::desktop::RowSelection::Unselected);
    plain.set_app_icon(icon(), tovanel::desktop::IconShape::Square);
    Control& no_icon = control("row-none", ControlSpec::button("Fetching app"));
    no_icon.set_row_selection(tovanel::desktop::RowSelection::Unselected);
    for (Control* r : {&with_icon, &plain, &no_icon}) {
      r->setFixedWidth(220);
      rows.push_back(LayoutNode::item(r));
    }
    rows.push_back(LayoutNode::fill());
    sections.push_back(LayoutNode::row(std::move(rows)));

    sections.push_back(
        LayoutNode::item(&text("heading", "Host texts", tovanel::desktop::Heading::On)));
    sections.push_back(
        LayoutNode::item(&text("static", "Static host text: what the shell says about a session.",
                               tovanel::desktop::Heading::Off)));
    // The banner's text is fixed when it is first created and is not refreshed on later renders.
    HostText& banner = composition_.keep<HostText>("error", [] {
      return tovanel::desktop::error_banner("The service stopped. Your draft is retained.",
                                            "gallery:error");
    });
    sections.push_back(LayoutNode::item(&banner));

    sections.push_back(
        LayoutNode::item(&text("editors", "Text editors", tovanel::desktop::Heading::On)));
    TextEditor& empty = editor("editor-empty", "", "Display name");
    TextEditor& selected = editor("editor-selection", "Select part of this text", "");
    selection_editor = &selected;
    TextEditor& long_text = editor("editor-long", kLongText, "");
    TextEditor& composing = editor("editor-composition", "Typing ", "");
    std::vector<LayoutNode> editors;
    for (TextEditor* e : {&empty, &selected, &long_text, &composing})
      editors.push_back(LayoutNode::item(e));
    sections.push_back(LayoutNode::column(std::move(editors), 10));
    sections.push_back(LayoutNode::fill());

    composition_.finish(LayoutNode::column(std::move(sections), 12, QMargins(20, 20, 20, 20)));

    // The first render only sets the selection, moves the carets and adds the composition, so
    // later renders leave the editors' state alone. Selection 7 to 11 in "Select part of this
    // text" covers "part", because "Select " is 7 characters. Moving to the end scrolls the long
    // text's start out of view. "kana" is marked text after "Typing ".
    if (!prepared_) {
      prepared_ = true;
      selected.accessibility_set_selection(7, 11);
      long_text.run(tovanel::desktop::EditorCommand::MoveDocumentEnd);
      composing.run(tovanel::desktop::EditorCommand::MoveDocumentEnd);
      composing.replace_and_mark_text_in_range(std::nullopt, "kana", std::nullopt);
    }
  }

  // The icon is loaded once and then shared. If the asset is missing or does not decode as PNG, an
  // empty image is cached and not retried.
  std::shared_ptr<const QImage> icon() {
    if (!icon_) {
      const auto bytes = tovanel::desktop::Assets::load("volume");
      QImage image;
      if (bytes)
        image.loadFromData(reinterpret_cast<const uchar*>(bytes->data()),
                           static_cast<int>(bytes->size()), "PNG");
      icon_ = std::make_shared<const QImage>(std::move(image));
    }
    return icon_;
  }

  Composition composition_{this};
  std::uint32_t next_id_ = 1;
  std::shared_ptr<const QImage> icon_;
  bool prepared_ = false;
};

// Five passes over pending events let showing, layout, focus and painting take effect before a
// grab.
void settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Renders the window into an image file. The path goes to stdout on success; on failure an error
// goes to stderr and the result is false.
bool save(QWidget& window, const QDir& dir, const char* name) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  if (!window.grab().save(path, "PNG")) {
    std::fprintf(stderr, "tovanel-gallery: cannot write %s\n", path.toLocal8Bit().constData());
    return false;
  }
  std::printf("%s\n", path.toLocal8Bit().constData());
  return true;
}

// Sends a synthetic left-button event to the widget's centre. A press reports the left button as
// held; a release reports no buttons held, as a real release does.
void send_button(QWidget& widget, QEvent::Type type) {
  const QPointF at(widget.width() / 2.0, widget.height() / 2.0);
  QMouseEvent event(type, at, widget.mapToGlobal(at), Qt::LeftButton,
                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&widget, &event);
}

void press(QWidget& widget) {
  send_button(widget, QEvent::MouseButtonPress);
}
void release(QWidget& widget) {
  send_button(widget, QEvent::MouseButtonRelease);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  tovanel::desktop::prepare_ui(app);
  QString screenshot_dir;
  const QStringList args = QApplication::arguments();
  // Any argument other than "--screenshot" followed by a value is a usage error with exit code 2.
  // A repeated "--screenshot" keeps the last directory.
  for (qsizetype i = 1; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--screenshot") && i + 1 < args.size()) {
      screenshot_dir = args[++i];
    } else {
      std::fprintf(stderr, "usage: tovanel-gallery [--screenshot <dir>]\n");
      return 2;
    }
  }

  Gallery gallery;
  gallery.resize(980, 640);
  gallery.show();
  gallery.activateWindow();
  settle();
  // The primary "Focused" button takes focus after the window is shown and settled; the first
  // screenshot shows it.
  gallery.focus_button->setFocus(Qt::TabFocusReason);
  settle();
  if (screenshot_dir.isEmpty()) return QApplication::exec();

  const QDir dir(screenshot_dir);
  if (!QDir().mkpath(dir.absolutePath())) {
    std::fprintf(stderr, "tovanel-gallery: cannot create %s\n",
                 dir.absolutePath().toLocal8Bit().constData());
    return 1;
  }
  // Every screenshot is attempted even after one fails, because `save` runs before `&& ok`. Any
  // failure gives exit code 1.
  bool ok = save(gallery, dir, "gallery.png");
  // Each press is held only while its picture is taken and released before the next one, so only
  // one control looks pressed per picture. The press also moves focus away from the focused
  // button.
  press(*gallery.pressed_button);
  settle();
  ok = save(gallery, dir, "gallery-pressed-button.png") && ok;
  release(*gallery.pressed_button);
  press(*gallery.pressed_checkbox);
  settle();
  ok = save(gallery, dir, "gallery-pressed-checkbox.png") && ok;
  release(*gallery.pressed_checkbox);
  gallery.selection_editor->setFocus(Qt::TabFocusReason);
  settle();
  // The selection is applied again after the editor takes focus, so the picture shows "part"
  // selected in the focused editor.
  gallery.selection_editor->accessibility_set_selection(7, 11);
  settle();
  ok = save(gallery, dir, "gallery-editor-focus.png") && ok;
  return ok ? 0 : 1;
}
