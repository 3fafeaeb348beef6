/*
 * Builds and refreshes the management window: a sidebar, a one-pixel divider and a content area
 * whose body choose_home picks from the Shell's state. Each render() call rebuilds everything. It
 * opens a render on the text slots and the Shell and renders the sidebar, whose problem text feeds
 * the banner. It then lays out the content through content_composition_, and the example card
 * through card_composition_. The views kept outside the compositions are shown or hidden, and the
 * Tab order is recomputed. The query methods search the same compositions and views the last
 * render filled, and show_management creates or raises the one window.
 */
#include "desktop/app/main_window.h"

#include <QApplication>
#include <QBoxLayout>
#include <algorithm>
#include <array>
#include <utility>

#include "desktop/app/account_panel_view.h"
#include "desktop/app/app_accessibility.h"
#include "desktop/app/main_window_parts.h"
#include "desktop/app/sidebar.h"
#include "desktop/app/volume_access_view.h"
#include "desktop/app/window_placement.h"
#include "desktop/shell/account_form.h"
#include "desktop/shell/shell.h"
#include "desktop/shell/shell_host.h"
#include "desktop/widgets/composition.h"
#include "desktop/widgets/controls.h"
#include "desktop/widgets/log_view.h"
#include "desktop/widgets/text_editor/text_editor.h"
#include "trace/src/trace.h"

namespace tovanel::desktop {

namespace {

using namespace main_window_style;

// The content's text slots.
enum TextSlot : std::size_t {
  kStartupHeadingSlot = 0,
  kStartupLineSlot = 1,
  kInvitationLinkSlot = 2,
  kUpdateMessageSlot = 4,
  kTitleSlot = 7,
  kLaunchHeadingSlot = 31,
  kLaunchLineSlot = 32,
  kInvitationHeadingSlot = 33,
  kInvitationDetailsSlot = 34,
  kInvitationAccessSlot = 35,
  kInvitationPausedSlot = 37,
  kInvitationStateSlot = 38,
  kInvitationMessageSlot = 39,
  kWelcomeHeadingSlot = 40,
  kWelcomeLineSlot = 41,
  kExampleTitleSlot = 42,
  kExampleDescriptionSlot = 43,
};

constexpr int kContentPadding = 24;
// The key content_composition_ keeps the session-link editor under; welcome_body stores it and
// form_field looks it up with this same string.
const std::string kSessionLinkKey = "form:session-link";

constexpr std::string_view kAccessLine =
    "This invitation gives the app access to its shared root and session data. "
    "Your personal "
    "volumes stay private.";

// Shows `widget` exactly when `shown`, touching it only on a change.
void show_when(QWidget& widget, bool shown) {
  // isHidden() equals `shown` exactly when the state must flip: a hidden widget with shown true
  // gets setVisible(true), while a visible widget with shown true is left untouched.
  if (widget.isHidden() == shown) widget.setVisible(shown);
}

}  // namespace

// Every child and composition is created before the render() at the end, which dereferences
// sidebar_, both compositions and all four views.
MainWindow::MainWindow(Shell& shell, ShellHost& host, QWidget* parent)
    : QWidget(parent, Qt::Window), shell_(shell), host_(host) {
  install_app_accessibility();
  setObjectName(QStringLiteral("main-window"));
  setWindowTitle(QString::fromUtf8(kTitle.data(), static_cast<qsizetype>(kTitle.size())));
  // No delete on close: closing (the close button, Ctrl+W) only hides the
  // window, so its views and what they hold live as long as the program.
  // The root takes focus when a focused control leaves the view; Tab never
  // stops on it, since nothing shows that it has focus.
  setFocusPolicy(Qt::ClickFocus);
  // The window-text colour and the 13-point font set on the root are inherited by child widgets
  // that set none of their own.
  fill_background(*this, kContentBackground);
  QPalette colors = palette();
  colors.setColor(QPalette::WindowText, QColor::fromRgba(kTextColor));
  setPalette(colors);
  setFont(text_font(13, QFont::Normal));

  auto* root = new QHBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  sidebar_ = new Sidebar(shell_, slots_, this);
  sidebar_->set_on_join([this] {
    // The render the Shell asks for shows the field (perhaps a new one) and
    // then hands it the keyboard.
    focus_link_field_ = true;
  });
  root->addWidget(sidebar_);

  // A plain widget: a frame would be announced as a window of its own.
  auto* divider = new QWidget(this);
  divider->setFixedWidth(1);
  fill_background(*divider, kDividerColor);
  root->addWidget(divider);

  content_ = new QWidget(this);
  content_->setObjectName(QStringLiteral("main-content"));
  // Stretch factor 1: the content takes all the width the sidebar and the divider leave.
  root->addWidget(content_, 1);

  // The card gets a composition of its own because its controls are laid out inside example_card_,
  // which the content composition then places as a single item.
  content_composition_ = std::make_unique<Composition>(content_);
  example_card_ = new QWidget(content_);
  example_card_->setObjectName(QStringLiteral("example-card-shared-todo"));
  fill_background(*example_card_, kCardBackground);
  example_card_->hide();
  card_composition_ = std::make_unique<Composition>(example_card_);
  // Views built outside the compositions start hidden; render() shows the one matching the chosen
  // body through show_when.
  account_panel_ = new AccountPanelView(shell_, slots_, content_);
  account_panel_->hide();
  volume_access_ = new VolumeAccessView(shell_, slots_, content_);
  volume_access_->hide();
  log_ = new LogView(content_);
  log_->setObjectName(QStringLiteral("main-log"));
  log_->hide();

  render();
  place_window(*this, QSize(kWidth, kHeight));
}

MainWindow::~MainWindow() {
  // Kept widgets go before the hosts that lay them out.
  card_composition_.reset();
  // Both resets run in the destructor body, before the QWidget base destructor deletes content_
  // and example_card_ along with their children.
  content_composition_.reset();
}

void MainWindow::set_icons(const SessionIcons* icons) {
  sidebar_->set_icons(icons);
}

// --- Render ---------------------------------------------------------------

void MainWindow::render() {
  // The trace marks only record whether the status held a non-empty "sessions" array; a status
  // that is not an object, or has no such key, counts as empty.
  trace::Span span("ui.build_elements");
  const json::Value& status = shell_.status();
  const json::Value* sessions = status.is_object() ? status.find("sessions") : nullptr;
  if (sessions != nullptr && sessions->is_array() && !sessions->items().empty()) {
    trace::mark("ui.build_retained_sessions");
  } else {
    trace::mark("ui.build_empty_sessions");
  }
  // slots_.begin_render() pairs with the slots_.end_render() further down; the slots used in
  // between are the ones text() reports for the last render.
  ++renders_;
  slots_.begin_render();
  shell_.begin_render();

  // The sidebar renders first because the problem it returns goes to build_content for the banner.
  const std::string problem = sidebar_->render();

  // A check box of a review that is about to close goes away with it; the
  // keyboard then returns to the window rather than to nowhere.
  const QWidget* focused_before = QApplication::focusWidget();
  const bool focus_in_review =
      focused_before != nullptr && volume_access_->isAncestorOf(focused_before);
  // begin() and finish() bracket one content layout. panel_rendered_ is reset between them so that
  // account_panel() can flag that the panel was placed by this render.
  content_composition_->begin();
  panel_rendered_ = false;
  // body_ is stored before build_content runs because build_content reads it to pick the body
  // builder.
  const HomeChoice choice = choose_home(home_facts(shell_));
  body_ = choice.body;
  content_composition_->finish(build_content(choice.title, problem));
  // The views that are not the composition's own widgets are shown with
  // their body and hidden with every other; a view left out lets go of its
  // editors and controls.
  const bool card_shown = body_ == HomeBody::Welcome;
  // Example: body Running leaves card_shown false, so the card composition is emptied, the account
  // panel is cleared unless placed, the review is cleared, and the log is shown.
  if (!card_shown) {
    card_composition_->begin();
    card_composition_->finish(LayoutNode::column({}));
  }
  if (!panel_rendered_) account_panel_->clear();
  const bool review_shown = body_ == HomeBody::VolumeAccess;
  if (!review_shown) volume_access_->clear();
  show_when(*example_card_, card_shown);
  show_when(*account_panel_, panel_rendered_);
  show_when(*volume_access_, review_shown);
  show_when(*log_, body_ == HomeBody::Running);
  // The root takes focus only when focus was inside a review that this render hid.
  if (focus_in_review && !review_shown) setFocus();

  slots_.end_render();
  // Runs after end_render so the order reflects only what this render placed.
  update_focus_order();

  // The flag is cleared whether or not the field can take focus, so one join request applies to
  // one render. The field only gets focus on the welcome body and when it is visible within the
  // window.
  if (focus_link_field_) {
    focus_link_field_ = false;
    TextEditor* field = body_ == HomeBody::Welcome ? session_link_field() : nullptr;
    if (field != nullptr && field->isVisibleTo(this)) field->setFocus(Qt::OtherFocusReason);
  }

  // Focus on a control that left the view goes back to the root, so the
  // keyboard keeps working in the window.
  QWidget* focused = QApplication::focusWidget();
  // window() == this limits the check to focus inside this window; focus held in another window is
  // left alone.
  if (focused != nullptr && focused->window() == this && !focused->isVisibleTo(this)) setFocus();
}

LayoutNode MainWindow::line(std::size_t slot, std::string_view text) {
  // Reuses the HostText kept for `slot`, gives it this render's text, and wraps it as a layout
  // item.
  HostText& shown = slots_.use(slot, text);
  return LayoutNode::item(&shown);
}

// keep_host_button keeps one Control per button in the given composition; the card passes its own
// so its buttons live inside example_card_. Left alignment keeps each button at its natural width.
LayoutNode MainWindow::button(const HostButton& built, runtime::ButtonStyle style,
                              Composition* owner) {
  Control& shown =
      keep_host_button(owner != nullptr ? *owner : *content_composition_, shell_, built, style);
  return LayoutNode::item(&shown, 0, Qt::AlignLeft);
}

LayoutNode MainWindow::build_content(std::string_view title_text, std::string_view render_problem) {
  // The column holds the title, a gap, the body, a fill unless the body stretches, and the banner
  // when non-empty. Padding is 24 on the left, right and bottom and 36 on top.
  std::vector<LayoutNode> items;
  HostText& title = slots_.use(kTitleSlot, title_text);
  set_font_once(title, text_font(20, QFont::DemiBold));
  items.push_back(LayoutNode::item(&title));
  items.push_back(LayoutNode::space(kGap));
  LayoutNode body = build_body(body_);
  // A body that stretches (a log, a long list) takes the room left; the
  // others keep to the top.
  const bool body_fills = body.stretch > 0;
  items.push_back(std::move(body));
  if (!body_fills) items.push_back(LayoutNode::fill());

  // banner_text picks the text from the Shell's error, the render problem and the transfer;
  // banner_ keeps it for banner().
  banner_ = std::string(banner_text(shell_.error(), render_problem, shell_.transfer()));
  HostText& banner = content_composition_->keep<HostText>(
      "banner", [] { return error_banner("", "main-content:error"); });
  banner.set_text(banner_);
  // The banner label is created once, empty, under the key "banner", and its text is set at each
  // render. It is placed only when non-empty, so an empty banner takes no space.
  if (!banner_.empty()) items.push_back(LayoutNode::item(&banner));

  return LayoutNode::column(
      std::move(items), kGap,
      QMargins(kContentPadding, kContentPadding + 12, kContentPadding, kContentPadding));
}

LayoutNode MainWindow::build_body(HomeBody body) {
  switch (body) {
    case HomeBody::Startup:
      return startup_body();
    case HomeBody::Account:
      return account_panel(PanelPlace::Main);
    case HomeBody::VolumeAccess: {
      // The review renders itself and is placed with stretch 1, so build_content adds no trailing
      // fill and the review takes the remaining height.
      volume_access_->render();
      LayoutNode review = LayoutNode::item(volume_access_, 1);
      review.stretch = 1;
      return review;
    }
    case HomeBody::Launch:
      return launch_body();
    case HomeBody::Invitation:
      return invitation_body();
    case HomeBody::Running:
      return running_body();
    case HomeBody::Welcome:
      return welcome_body();
  }
  return LayoutNode::column({});
}

LayoutNode MainWindow::account_panel(PanelPlace place) {
  // Sets panel_rendered_ so render() keeps the panel visible; both the Account body and the
  // invitation's sign-in parts come through here.
  panel_rendered_ = true;
  account_panel_->render(place);
  return LayoutNode::item(account_panel_);
}

LayoutNode MainWindow::startup_body() {
  // The quit button appears only when start_failure() holds a value.
  const bool failed = shell_.start_failure().has_value();
  std::vector<LayoutNode> items;
  items.push_back(line(kStartupHeadingSlot, startup_heading(failed)));
  items.push_back(line(kStartupLineSlot, "Your account and sessions have not been loaded."));
  if (failed) {
    items.push_back(button(shell_.button(Command::QuitStartup)));
  }
  return LayoutNode::column(std::move(items), kGap);
}

LayoutNode MainWindow::launch_body() {
  // While a launch is pending only the two lines show. Otherwise a row holds resume and cancel,
  // plus update access when consent_build() is true, and ends in a fill that keeps the buttons to
  // the left.
  std::vector<LayoutNode> items;
  items.push_back(line(kLaunchHeadingSlot, "Opening your app"));
  items.push_back(line(kLaunchLineSlot, launch_line(shell_.launch_pending())));
  if (!shell_.launch_pending()) {
    std::vector<LayoutNode> buttons;
    if (shell_.consent_build()) {
      buttons.push_back(button(shell_.button(Command::OpeningUpdateAccess)));
    }
    buttons.push_back(button(shell_.button(Command::ResumeOpening), runtime::ButtonStyle::primary));
    buttons.push_back(button(shell_.button(Command::CancelOpening)));
    buttons.push_back(LayoutNode::fill());
    items.push_back(LayoutNode::row(std::move(buttons), kGap));
  }
  return LayoutNode::column(std::move(items), kGap);
}

LayoutNode MainWindow::invitation_body() {
  const store::InvitationPreview& preview = *shell_.preview();
  std::vector<LayoutNode> items;
  items.push_back(line(kInvitationHeadingSlot, "Join this session"));
  // The details line shows the received root name once preview.received is set, and a reading
  // message until then.
  items.push_back(line(kInvitationDetailsSlot, preview.received
                                                   ? "Shared data: " + preview.received->root_name
                                                   : std::string("Reading the session details…")));
  items.push_back(line(kInvitationAccessSlot, kAccessLine));

  // paused is true when either the Shell or the preview reports a pause. invitation_part turns
  // these four facts into one of the parts handled below.
  const InvitationFacts facts{
      .enrolled = shell_.enrolled(),
      .recovery_ready = shell_.recovery_ready(),
      .recovery_deferred = shell_.account().recovery_deferred,
      .paused = shell_.invitation_paused() || preview.paused,
  };
  switch (invitation_part(facts)) {
    case InvitationPart::SignIn:
    case InvitationPart::AccountPanel:
      // The sign-in form (with its hint) or the whole panel, in place of
      // the join controls.
      items.push_back(account_panel(PanelPlace::Invitation));
      break;
    case InvitationPart::Paused:
      items.push_back(
          line(kInvitationPausedSlot, "Invitation paused. Resume whenever you’re ready."));
      items.push_back(button(shell_.button(Command::ResumePreview), runtime::ButtonStyle::primary));
      break;
    case InvitationPart::State: {
      const auto kind = shell_.invitation_kind();
      // invitation_line gives the text and two flags. retry adds the optional message and a retry
      // button, and joinable adds the personal-volume and join buttons; in this part the pause
      // button is always added.
      const InvitationLine state = invitation_line(kind, shell_.launch_pending());
      items.push_back(line(kInvitationStateSlot, state.text));
      std::vector<LayoutNode> buttons;
      if (state.retry) {
        if (const auto message = shell_.invitation_message()) {
          items.push_back(line(kInvitationMessageSlot, *message));
        }
        buttons.push_back(button(shell_.button(Command::RetryInvitation)));
      }
      if (state.joinable) {
        buttons.push_back(button(shell_.button(Command::JoinPersonalVolumes)));
        buttons.push_back(
            button(shell_.button(Command::JoinSession), runtime::ButtonStyle::primary));
      }
      buttons.push_back(button(shell_.button(Command::PauseInvitation)));
      buttons.push_back(LayoutNode::fill());
      items.push_back(LayoutNode::row(std::move(buttons), kGap));
      break;
    }
  }
  return LayoutNode::column(std::move(items), kGap);
}

LayoutNode MainWindow::running_body() {
  const node::Presentation& presentation = *shell_.presentation();
  std::vector<LayoutNode> items;

  std::vector<LayoutNode> link_row;
  link_row.push_back(button(shell_.button(Command::CopyInvitation)));
  // The invitation link can be selected by mouse; its flags are written only when they differ.
  HostText& link = slots_.use(kInvitationLinkSlot, presentation.invitation);
  if (link.textInteractionFlags() != Qt::TextSelectableByMouse) {
    link.setTextInteractionFlags(Qt::TextSelectableByMouse);
  }
  set_color_once(link, kSecondaryTextColor);
  link_row.push_back(LayoutNode::item(&link, 1));
  items.push_back(LayoutNode::row(std::move(link_row), kGap));

  items.push_back(button(shell_.button(Command::PersonalVolumes)));

  if (presentation.update) {
    const node::UpdateNotice& update = *presentation.update;
    // A missing message shows "Update unavailable". The kind is compared with an engaged
    // "consent", so an empty kind or any other text leads to the retry button.
    items.push_back(line(kUpdateMessageSlot, update.message().value_or("Update unavailable")));
    if (update.kind() == std::optional<std::string>("consent")) {
      items.push_back(button(shell_.button(Command::UpdateConsent)));
    } else {
      items.push_back(button(shell_.button(Command::RetryUpdate)));
    }
  }

  // The one log view of the window: it keeps its scroll position and row
  // identities while the body changes and comes back.
  log_->set(presentation.session.id, presentation.logs);
  items.push_back(LayoutNode::item(log_, 1));
  LayoutNode column = LayoutNode::column(std::move(items), kGap);
  // Stretch 1 makes build_content skip its trailing fill, so the log takes the height left over.
  column.stretch = 1;
  return column;
}

LayoutNode MainWindow::welcome_body() {
  std::vector<LayoutNode> items;
  HostText& heading = slots_.use(kWelcomeHeadingSlot, "Welcome to Tovanel");
  set_font_once(heading, text_font(26, QFont::DemiBold));
  items.push_back(LayoutNode::item(&heading));
  items.push_back(line(kWelcomeLineSlot,
                       "Try a shared example, open a session link, or reopen one of your "
                       "sessions."));
  items.push_back(LayoutNode::space(kSectionGap));

  // The example's card: its texts and buttons are laid out inside the card
  // frame, which the content places as one block.
  card_composition_->begin();
  // The card composition begins and finishes inside this body, so the card is fully laid out
  // before the content places example_card_ as one item.
  HostText& title = slots_.use(kExampleTitleSlot, kSharedTodo.title);
  set_font_once(title, text_font(15, QFont::DemiBold));
  HostText& description = slots_.use(kExampleDescriptionSlot, kSharedTodo.description);
  set_color_once(description, kSecondaryTextColor);
  std::vector<LayoutNode> card_buttons;
  // Passing card_composition_ makes these buttons the card's controls rather than the content's.
  card_buttons.push_back(button(shell_.button(Command::OpenExample), runtime::ButtonStyle::primary,
                                card_composition_.get()));
  card_buttons.push_back(button(shell_.button(Command::ExampleSource),
                                runtime::ButtonStyle::standard, card_composition_.get()));
  card_buttons.push_back(LayoutNode::fill());
  std::vector<LayoutNode> card_items;
  card_items.push_back(LayoutNode::item(&title));
  card_items.push_back(LayoutNode::item(&description));
  card_items.push_back(LayoutNode::space(4));
  card_items.push_back(LayoutNode::row(std::move(card_buttons), kGap));
  card_composition_->finish(
      LayoutNode::column(std::move(card_items), kGap, QMargins(16, 16, 16, 16)));
  items.push_back(LayoutNode::item(example_card_));

  items.push_back(LayoutNode::space(kSectionGap));

  // The session-link field and its button.
  TextEditor& field = content_composition_->keep<TextEditor>(
      kSessionLinkKey, [this] { return make_form_editor(shell_, FormField::SessionLink); });
  // keep builds the editor once through make_form_editor and returns that same editor at later
  // renders.
  std::vector<LayoutNode> link_row;
  link_row.push_back(LayoutNode::item(&field, 0, Qt::AlignVCenter));
  link_row.push_back(button(shell_.button(Command::PreviewLink)));
  link_row.push_back(LayoutNode::fill());
  items.push_back(LayoutNode::row(std::move(link_row), kGap));
  return LayoutNode::column(std::move(items), kGap);
}

void MainWindow::update_focus_order() {
  // Reading order: the sidebar from top to bottom, then the content; the
  // lists, the example card and the views stand for the widgets inside
  // them.
  std::vector<QWidget*> order;
  sidebar_->append_reading_order(order);
  // Containers (the card, the account panel, the review) are replaced by their own contents, so
  // Tab moves through the individual controls.
  for (QWidget* widget : content_composition_->placed()) {
    if (widget == example_card_) {
      order.insert(order.end(), card_composition_->placed().begin(),
                   card_composition_->placed().end());
    } else if (widget == account_panel_) {
      order.insert(order.end(), account_panel_->placed().begin(), account_panel_->placed().end());
    } else if (widget == volume_access_) {
      volume_access_->append_reading_order(order);
    } else {
      order.push_back(widget);
    }
  }
  // Guarded pointers: a widget deleted since, whose address a new one took,
  // no longer compares equal.
  if (std::equal(
          order.begin(), order.end(), focus_order_.begin(), focus_order_.end(),
          [](QWidget* now, const QPointer<QWidget>& before) { return now == before.data(); })) {
    // When the order equals the last one element for element, chain_focus is skipped. The
    // four-iterator std::equal also returns false when the lengths differ.
    return;
  }
  focus_order_.assign(order.begin(), order.end());
  chain_focus(order);
}

void MainWindow::clear_form_field(FormField field) {
  // The buffer is replaced only when the field is non-empty, so an empty field is never touched.
  if (TextEditor* editor = form_field(field); editor != nullptr && !editor->text().empty()) {
    editor->replace_buffer("");
  }
}

// --- Queries --------------------------------------------------------------

Control* MainWindow::control(std::string_view id) const {
  // Both compositions are searched under "host:" + id, skipping hidden controls. After them come
  // the account panel, the review and then the sidebar, and the first match wins.
  const std::string key = "host:" + std::string(id);
  for (const Composition* owner : {content_composition_.get(), card_composition_.get()}) {
    if (auto* found = qobject_cast<Control*>(owner->find(key));
        found != nullptr && !found->isHidden()) {
      return found;
    }
  }
  if (Control* found = account_panel_->control(id)) return found;
  if (Control* found = volume_access_->control(id)) return found;
  return sidebar_->control(id);
}

TextEditor* MainWindow::session_link_field() const {
  return form_field(FormField::SessionLink);
}

TextEditor* MainWindow::form_field(FormField field) const {
  if (field == FormField::SessionLink) {
    return qobject_cast<TextEditor*>(content_composition_->find(kSessionLinkKey));
  }
  return account_panel_->form_field(field);
}

TextEditor* MainWindow::secret_view() const {
  return account_panel_->secret_view();
}

Control* MainWindow::review_check(std::string_view volume, Permission permission) const {
  // Null whenever the review is hidden, even if the check box still exists.
  return volume_access_->isHidden() ? nullptr : volume_access_->check(volume, permission);
}

LogView* MainWindow::log_view() const {
  return log_;
}

int MainWindow::volumes_height() const {
  return sidebar_->volumes_height();
}

// --- Opening --------------------------------------------------------------

MainWindow& show_management(QPointer<MainWindow>& window, Shell& shell, ShellHost& host) {
  // A new window is created only when the guarded pointer is null. A hidden window is shown and a
  // minimized one restored, and either way the window is raised and activated.
  if (window.isNull()) window = new MainWindow(shell, host);
  if (window->isHidden()) window->show();
  if (window->isMinimized()) window->showNormal();
  window->raise();
  window->activateWindow();
  return *window;
}

}  // namespace tovanel::desktop
