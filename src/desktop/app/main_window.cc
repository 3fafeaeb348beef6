#include "desktop/app/main_window.h"

#include <algorithm>
#include <array>
#include <variant>
#include <utility>

#include <QApplication>
#include <QBoxLayout>
#include <QFrame>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>

#include "desktop/app/app_accessibility.h"
#include "desktop/app/session_icons.h"
#include "desktop/app/sidebar_volume_row.h"
#include "desktop/app/window_placement.h"
#include "desktop/shell/account_form.h"
#include "desktop/shell/session_list.h"
#include "desktop/shell/shell.h"
#include "desktop/shell/shell_host.h"
#include "desktop/style/assets.h"
#include "desktop/style/font.h"
#include "desktop/widgets/composition.h"
#include "desktop/widgets/controls.h"
#include "desktop/widgets/log_view.h"
#include "desktop/widgets/text_editor/style.h"
#include "desktop/widgets/text_editor/text_editor.h"
#include "trace/src/trace.h"

namespace tovanel::desktop {

namespace {

// Text slots whose numbers are not tied to a text elsewhere.
enum TextSlot : std::size_t {
  kStartupHeadingSlot = 0,
  kStartupLineSlot = 1,
  kInvitationLinkSlot = 2,
  kSessionsNoticeSlot = 3,
  kUpdateMessageSlot = 4,
  kArtworkSlot = 6,
  kTitleSlot = 7,
  kSidebarHeadingSlot = 8,
  kVolumeLimitSlot = 9,
  kVolumesHeadingSlot = 11,
  kLaunchHeadingSlot = 31,
  kLaunchLineSlot = 32,
  kInvitationHeadingSlot = 33,
  kInvitationDetailsSlot = 34,
  kInvitationAccessSlot = 35,
  kSignInHintSlot = 36,
  kInvitationPausedSlot = 37,
  kInvitationStateSlot = 38,
  kInvitationMessageSlot = 39,
  kWelcomeHeadingSlot = 40,
  kWelcomeLineSlot = 41,
  kExampleTitleSlot = 42,
  kExampleDescriptionSlot = 43,
  kReviewHeadingSlot = 44,
  kReviewIntroSlot = 45,
  kReviewRulesSlot = 47,
  kReviewEmptySlot = 49,
};

// The account panel's text blocks and their slots. A heading block sits on
// a heading slot and a live block on a live slot (HostTextSlots fixes both).
struct PanelSlot {
  PanelText block;
  std::size_t slot;
};
constexpr std::array<PanelSlot, kPanelTextCount> kPanelSlots{{
    {PanelText::Title, 20},
    {PanelText::Intro, 12},
    {PanelText::InvitationHint, kSignInHintSlot},
    {PanelText::CodeSentTo, 17},
    {PanelText::Progress, 16},
    {PanelText::Status, 18},
    {PanelText::InvitationUnlock, 13},
    {PanelText::NamePrompt, 14},
    {PanelText::NameHint, 15},
    {PanelText::NameProblem, 21},
    {PanelText::Name, 19},
    {PanelText::DeviceLine, 24},
    {PanelText::DeviceMessage, 27},
    {PanelText::DeviceCode, 22},
    {PanelText::DeviceExpiry, 26},
    {PanelText::DeviceNote, 23},
    {PanelText::DeviceProgress, 30},
    {PanelText::DeviceState, 29},
}};

constexpr bool panel_slots_fit() {
  for (std::size_t i = 0; i < kPanelSlots.size(); ++i) {
    const PanelSlot& entry = kPanelSlots[i];
    if (static_cast<std::size_t>(entry.block) != i || entry.slot >= HostTextSlots::kSlots) {
      return false;
    }
    for (std::size_t j = i + 1; j < kPanelSlots.size(); ++j) {
      if (kPanelSlots[j].slot == entry.slot) return false;
    }
    const PanelTextStyle style = panel_text_style(entry.block);
    const bool heading = ((HostTextSlots::kHeadingMask >> entry.slot) & 1) != 0;
    const bool live = ((HostTextSlots::kLiveMask >> entry.slot) & 1) != 0;
    if (heading != (style == PanelTextStyle::Heading)) return false;
    if (style == PanelTextStyle::Live && !live) return false;
  }
  return true;
}
static_assert(panel_slots_fit(), "kPanelSlots: one distinct slot per block, of the right kind");

constexpr int kContentPadding = 24;
constexpr int kSidebarPadding = 12;
constexpr int kGap = 8;
constexpr int kSectionGap = 16;
constexpr int kLinkFieldWidth = 360;
constexpr int kSecretViewWidth = 520;
constexpr int kReviewRowHeight = 36;
// The name column of the review; longer names wrap.
constexpr int kReviewNameWidth = 320;

constexpr QRgb kSidebarBackground = 0xfff3f3f5;
constexpr QRgb kContentBackground = 0xffffffff;
constexpr QRgb kTextColor = 0xff1d1d1f;
constexpr QRgb kSecondaryTextColor = 0xff6e6e73;
constexpr QRgb kCardBackground = 0xfff7f7f9;
constexpr QRgb kDividerColor = 0xffdcdce0;

constexpr std::string_view kAccountLabel = "Account & recovery";
constexpr std::string_view kSignInLabel = "Sign in & recovery";
constexpr std::string_view kJoinLabel = "Open invitation";
constexpr std::string_view kAccessLine =
    "This invitation gives the app access to its shared root and session data. Your personal "
    "volumes stay private.";

QFont text_font(int pixel_size, QFont::Weight weight) {
  QFont font = ui_font(pixel_size, 0);
  font.setWeight(weight);
  return font;
}

void set_font_once(QWidget& widget, const QFont& font) {
  if (widget.font() != font) widget.setFont(font);
}

void set_color_once(HostText& text, QRgb color) {
  if (text.palette().color(QPalette::WindowText) != QColor::fromRgba(color)) {
    text.set_color(QColor::fromRgba(color));
  }
}

QWidget* make_area_host(QScrollArea& area) {
  area.setFrameShape(QFrame::NoFrame);
  // The rows take the keyboard, not the area around them.
  area.setFocusPolicy(Qt::NoFocus);
  area.setWidgetResizable(true);
  area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area.viewport()->setAutoFillBackground(false);
  auto* rows = new QWidget;
  rows->setAutoFillBackground(false);
  area.setWidget(rows);
  return rows;
}

void fill_background(QWidget& widget, QRgb color) {
  widget.setAutoFillBackground(true);
  QPalette colors = widget.palette();
  colors.setColor(QPalette::Window, QColor::fromRgba(color));
  widget.setPalette(colors);
}

}  // namespace

MainWindow::MainWindow(Shell& shell, ShellHost& host, QWidget* parent)
    : QWidget(parent, Qt::Window), shell_(shell), host_(host) {
  install_app_accessibility();
  setObjectName(QStringLiteral("main-window"));
  setWindowTitle(QString::fromUtf8(kTitle.data(), static_cast<qsizetype>(kTitle.size())));
  setAttribute(Qt::WA_DeleteOnClose);
  // The root takes focus when a focused control leaves the view; Tab never
  // stops on it, since nothing shows that it has focus.
  setFocusPolicy(Qt::ClickFocus);
  fill_background(*this, kContentBackground);
  QPalette colors = palette();
  colors.setColor(QPalette::WindowText, QColor::fromRgba(kTextColor));
  setPalette(colors);
  setFont(text_font(13, QFont::Normal));

  auto* root = new QHBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  sidebar_ = new QWidget(this);
  sidebar_->setObjectName(QStringLiteral("management-sidebar"));
  sidebar_->setFixedWidth(kSidebarWidth);
  fill_background(*sidebar_, kSidebarBackground);
  root->addWidget(sidebar_);

  // A plain widget: a frame would be announced as a window of its own.
  auto* divider = new QWidget(this);
  divider->setFixedWidth(1);
  fill_background(*divider, kDividerColor);
  root->addWidget(divider);

  content_ = new QWidget(this);
  content_->setObjectName(QStringLiteral("main-content"));
  root->addWidget(content_, 1);

  sessions_area_ = new QScrollArea(sidebar_);
  sessions_area_->setObjectName(QStringLiteral("sessions"));
  sessions_rows_ = make_area_host(*sessions_area_);
  volumes_area_ = new QScrollArea(sidebar_);
  volumes_area_->setObjectName(QStringLiteral("volumes"));
  volumes_rows_ = make_area_host(*volumes_area_);
  volumes_area_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

  sidebar_composition_ = std::make_unique<Composition>(sidebar_);
  sessions_composition_ = std::make_unique<Composition>(sessions_rows_);
  volumes_composition_ = std::make_unique<Composition>(volumes_rows_);
  content_composition_ = std::make_unique<Composition>(content_);
  example_card_ = new QWidget(content_);
  example_card_->setObjectName(QStringLiteral("example-card-shared-todo"));
  fill_background(*example_card_, kCardBackground);
  example_card_->hide();
  card_composition_ = std::make_unique<Composition>(example_card_);
  review_area_ = new QScrollArea(content_);
  review_area_->setObjectName(QStringLiteral("personal-volumes"));
  review_rows_ = make_area_host(*review_area_);
  review_area_->hide();
  review_composition_ = std::make_unique<Composition>(review_rows_);

  render();
  place_window(*this, QSize(kWidth, kHeight));
}

MainWindow::~MainWindow() {
  // Kept widgets go before the hosts that lay them out.
  review_composition_.reset();
  card_composition_.reset();
  content_composition_.reset();
  volumes_composition_.reset();
  sessions_composition_.reset();
  sidebar_composition_.reset();
}

// --- Render ---------------------------------------------------------------

void MainWindow::render() {
  trace::Span span("ui.build_elements");
  const json::Value& status = shell_.status();
  const json::Value* sessions =
      status.is_object() ? status.find("sessions") : nullptr;
  if (sessions != nullptr && sessions->is_array() && !sessions->items().empty()) {
    trace::mark("ui.build_retained_sessions");
  } else {
    trace::mark("ui.build_empty_sessions");
  }
  ++renders_;
  render_problem_.clear();
  slots_.begin_render();
  shell_.begin_render();

  sidebar_composition_->begin();
  sidebar_composition_->finish(build_sidebar());

  // A check box of a review that is about to close goes away with it; the
  // keyboard then returns to the window rather than to nowhere.
  const QWidget* focused_before = QApplication::focusWidget();
  const bool focus_in_review =
      focused_before != nullptr && review_area_->isAncestorOf(focused_before);
  content_composition_->begin();
  content_composition_->finish(build_content());
  // The card frame and the review's list are not the composition's
  // widgets: each is shown with its body and hidden with every other.
  const bool card_shown = body_ == HomeBody::Welcome;
  if (example_card_->isHidden() == card_shown) example_card_->setVisible(card_shown);
  const bool review_shown = body_ == HomeBody::VolumeAccess;
  if (review_area_->isHidden() == review_shown) review_area_->setVisible(review_shown);
  if (focus_in_review && !review_shown) setFocus();

  slots_.end_render();
  update_focus_order();

  if (focus_link_field_) {
    focus_link_field_ = false;
    TextEditor* field = body_ == HomeBody::Welcome ? session_link_field() : nullptr;
    if (field != nullptr && field->isVisibleTo(this)) field->setFocus(Qt::OtherFocusReason);
  }

  // Focus on a control that left the view goes back to the root, so the
  // keyboard keeps working in the window.
  QWidget* focused = QApplication::focusWidget();
  if (focused != nullptr && focused->window() == this && !focused->isVisibleTo(this)) setFocus();
}

LayoutNode MainWindow::line(std::size_t slot, std::string_view text) {
  HostText& shown = slots_.use(slot, text);
  return LayoutNode::item(&shown);
}

LayoutNode MainWindow::button(const HostButton& built, runtime::ButtonStyle style,
                              Composition* owner) {
  const ControlSpec spec = ControlSpec::button(built.label, style, built.disabled);
  Control& shown = (owner != nullptr ? *owner : *content_composition_).keep<Control>("host:" + built.id, [&] {
    return std::make_unique<Control>(0, spec, ClickHandler{}, "control:host:" + built.id);
  });
  shown.set(spec);
  // The Shell runs the click of the button built under this identifier in
  // its latest render.
  shown.set_click_handler([this, id = built.id](std::uint32_t) { (void)shell_.click(id); });
  return LayoutNode::item(&shown, 0, Qt::AlignLeft);
}

Control& MainWindow::sidebar_button(Composition& owner, const std::string& id,
                                    std::string_view label, bool selected,
                                    std::function<void()> on_click, std::string_view icon) {
  const ControlSpec spec = ControlSpec::button(std::string(label));
  Control& shown = owner.keep<Control>("management:" + id, [&] {
    auto created =
        std::make_unique<Control>(0, spec, ClickHandler{}, "control:management:" + id);
    if (!icon.empty()) {
      auto image = std::make_shared<const QImage>(Assets::tinted(
          icon, QSizeF(kRowIconSize, kRowIconSize), QColor::fromRgba(kSecondaryTextColor), 2.0));
      created->set_app_icon(std::move(image), IconShape::Square);
    } else if (&owner == sidebar_composition_.get()) {
      // A fixed button without an icon keeps the icon's room empty, so its
      // label lines up with the others; session rows show their
      // placeholder until their icon arrives.
      QImage blank(kRowIconSize, kRowIconSize, QImage::Format_ARGB32_Premultiplied);
      blank.fill(Qt::transparent);
      created->set_app_icon(std::make_shared<const QImage>(std::move(blank)), IconShape::Square);
    }
    created->installEventFilter(this);
    return created;
  });
  shown.set(spec);
  // The selection is only written when it changed (no repaint otherwise).
  const RowSelection row = selected ? RowSelection::Selected : RowSelection::Unselected;
  if (shown.row_selection() != row) shown.set_row_selection(row);
  shown.set_click_handler([run = std::move(on_click)](std::uint32_t) {
    if (run) run();
  });
  return shown;
}

LayoutNode MainWindow::build_sidebar() {
  trace::Span span("ui.management.sidebar");
  std::vector<LayoutNode> items;
  HostText& heading = slots_.use(kSidebarHeadingSlot, kTitle);
  set_font_once(heading, text_font(15, QFont::DemiBold));
  items.push_back(LayoutNode::item(&heading));

  // Opening an invitation happens on the home view, where the session-link
  // field is: the button goes back there and takes the keyboard to it.
  Control& join = sidebar_button(*sidebar_composition_, "join", kJoinLabel, false, [this] {
    // The render the Shell asks for shows the field (perhaps a new one) and
    // then hands it the keyboard.
    focus_link_field_ = true;
    shell_.show_home();
  }, "add");
  items.push_back(LayoutNode::item(&join));

  items.push_back(build_sessions());
  items.push_back(build_volumes());

  const bool enrolled = shell_.enrolled();
  const AccountState& account = shell_.account();
  const bool account_selected = account.device_mode != DeviceMode::None || account.recovery_open;
  Control& account_button = sidebar_button(
      *sidebar_composition_, "account", enrolled ? kAccountLabel : kSignInLabel, account_selected,
      [this] { shell_.open_account_panel(); });
  items.push_back(LayoutNode::item(&account_button));

  return LayoutNode::column(std::move(items), kGap,
                            QMargins(kSidebarPadding, kSidebarPadding + 24, kSidebarPadding,
                                     kSidebarPadding));
}

LayoutNode MainWindow::build_sessions() {
  std::optional<std::string_view> selected;
  if (shell_.launch_session()) {
    selected = *shell_.launch_session();
  } else if (shell_.presentation()) {
    selected = shell_.presentation()->session.id;
  }
  const management::SessionList list =
      management::SessionList::build(shell_.status(), shell_.error(), selected);
  if (list.over_limit()) render_problem_ = std::string(management::kSessionListLimitText);

  sessions_composition_->begin();
  std::vector<LayoutNode> rows;
  row_ids_.clear();
  for (const management::SessionRow& row : list.rows()) {
    Control& shown = sidebar_button(*sessions_composition_, row.id, row.label, row.selected,
                                    [this, id = row.id] { open_session_row(id); });
    show_row_icon(shown, row.build_id);
    row_ids_.push_back(row.id);
    rows.push_back(LayoutNode::item(&shown));
  }
  std::erase_if(row_icons_, [&](const auto& entry) {
    return std::none_of(list.rows().begin(), list.rows().end(),
                        [&](const management::SessionRow& row) { return row.build_id == entry.first; });
  });
  rows.push_back(LayoutNode::fill());
  sessions_composition_->finish(LayoutNode::column(std::move(rows), 2));

  std::vector<LayoutNode> items;
  if (!list.notice().empty()) {
    HostText& notice = slots_.use(kSessionsNoticeSlot, list.notice());
    set_color_once(notice, kSecondaryTextColor);
    items.push_back(LayoutNode::item(&notice));
  }
  if (icons_ != nullptr) {
    if (const std::string artwork = icons_->artwork_line(); !artwork.empty()) {
      HostText& shown = slots_.use(kArtworkSlot, artwork);
      set_color_once(shown, kSecondaryTextColor);
      items.push_back(LayoutNode::item(&shown));
    }
  }
  items.push_back(LayoutNode::item(sessions_area_, 1));
  LayoutNode column = LayoutNode::column(std::move(items), kGap);
  column.stretch = 1;
  return column;
}

LayoutNode MainWindow::build_volumes() {
  volumes_.update(shell_.status());
  if (volumes_.invalid_identity() && render_problem_.empty()) {
    render_problem_ = std::string(management::kInvalidVolumeIdentityText);
  }
  std::vector<LayoutNode> items;
  HostText& heading = slots_.use(kVolumesHeadingSlot, management::kVolumesHeading);
  set_font_once(heading, text_font(11, QFont::DemiBold));
  set_color_once(heading, kSecondaryTextColor);
  items.push_back(LayoutNode::item(&heading));

  volumes_composition_->begin();
  std::vector<LayoutNode> rows;
  switch (volumes_.section()) {
    case management::VolumeSection::HeadingOnly:
      break;
    case management::VolumeSection::OverLimit:
      items.push_back(line(kVolumeLimitSlot, management::kVolumeListLimitText));
      break;
    case management::VolumeSection::Rows:
      for (const management::VolumeRow& row : volumes_.rows()) {
        const std::string key = "volume:" + std::to_string(row.identity);
        SidebarVolumeRow& shown = volumes_composition_->keep<SidebarVolumeRow>(
            key, [&] { return std::make_unique<SidebarVolumeRow>("volume-row:" + key); });
        shown.set_label(row.label);
        rows.push_back(LayoutNode::item(&shown));
      }
      break;
  }
  volumes_composition_->finish(LayoutNode::column(std::move(rows), 0));
  const bool listed = volumes_.section() == management::VolumeSection::Rows &&
                      !volumes_.rows().empty();
  // The list area is not one of the composition's widgets, so it is shown
  // and hidden here.
  if (listed) {
    const int height = volumes_.visible_height();
    if (volumes_area_->maximumHeight() != height) volumes_area_->setFixedHeight(height);
    items.push_back(LayoutNode::item(volumes_area_));
  }
  if (volumes_area_->isHidden() == listed) volumes_area_->setVisible(listed);
  return LayoutNode::column(std::move(items), 4, QMargins(0, kGap, 0, kGap));
}

LayoutNode MainWindow::build_content() {
  const HomeChoice choice = choose_home(home_facts(shell_));
  body_ = choice.body;
  if (body_ != HomeBody::Welcome) {
    // The card's buttons leave with the welcome page.
    card_composition_->begin();
    card_composition_->finish(LayoutNode::column({}));
  }
  if (body_ != HomeBody::VolumeAccess) {
    // The review's check boxes leave with the review.
    review_composition_->begin();
    review_composition_->finish(LayoutNode::column({}));
  }
  std::vector<LayoutNode> items;
  HostText& title = slots_.use(kTitleSlot, choice.title);
  set_font_once(title, text_font(20, QFont::DemiBold));
  items.push_back(LayoutNode::item(&title));
  items.push_back(LayoutNode::space(kGap));
  LayoutNode body = build_body(choice.body);
  // A body that stretches (a log, a long list) takes the room left; the
  // others keep to the top.
  const bool body_fills = body.stretch > 0;
  items.push_back(std::move(body));
  if (!body_fills) items.push_back(LayoutNode::fill());

  banner_ = std::string(banner_text(shell_.error(), render_problem_, shell_.transfer()));
  HostText& banner = content_composition_->keep<HostText>(
      "banner", [] { return error_banner("", "main-content:error"); });
  banner.set_text(banner_);
  if (!banner_.empty()) items.push_back(LayoutNode::item(&banner));

  return LayoutNode::column(std::move(items), kGap,
                            QMargins(kContentPadding, kContentPadding + 12, kContentPadding,
                                     kContentPadding));
}

LayoutNode MainWindow::build_body(HomeBody body) {
  switch (body) {
    case HomeBody::Startup:
      return startup_body();
    case HomeBody::Account:
      return recovery_body(PanelPlace::Main);
    case HomeBody::VolumeAccess:
      return volume_access_body();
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

LayoutNode MainWindow::placeholder(std::string_view text) {
  HostText& shown = content_composition_->keep<HostText>("placeholder", [] {
    return std::make_unique<HostText>("", "main-content:placeholder", Heading::Off, Live::Off);
  });
  shown.set_text(text);
  set_color_once(shown, kSecondaryTextColor);
  return LayoutNode::item(&shown);
}

LayoutNode MainWindow::startup_body() {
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
  items.push_back(line(kInvitationDetailsSlot,
                       preview.received ? "Shared data: " + preview.received->root_name
                                        : std::string("Reading the session details…")));
  items.push_back(line(kInvitationAccessSlot, kAccessLine));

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
      items.push_back(recovery_body(PanelPlace::Invitation));
      break;
    case InvitationPart::Paused:
      items.push_back(line(kInvitationPausedSlot,
                           "Invitation paused. Resume whenever you’re ready."));
      items.push_back(button(shell_.button(Command::ResumePreview), runtime::ButtonStyle::primary));
      break;
    case InvitationPart::State: {
      const auto kind = shell_.invitation_kind();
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
    items.push_back(line(kUpdateMessageSlot, update.message().value_or("Update unavailable")));
    if (update.kind() == std::optional<std::string>("consent")) {
      items.push_back(button(shell_.button(Command::UpdateConsent)));
    } else {
      items.push_back(button(shell_.button(Command::RetryUpdate)));
    }
  }

  LogView& log = content_composition_->keep<LogView>(
      "log", [] { return std::make_unique<LogView>(); });
  log.set(presentation.session.id, presentation.logs);
  items.push_back(LayoutNode::item(&log, 1));
  LayoutNode column = LayoutNode::column(std::move(items), kGap);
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
  HostText& title = slots_.use(kExampleTitleSlot, kSharedTodo.title);
  set_font_once(title, text_font(15, QFont::DemiBold));
  HostText& description = slots_.use(kExampleDescriptionSlot, kSharedTodo.description);
  set_color_once(description, kSecondaryTextColor);
  std::vector<LayoutNode> card_buttons;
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
  TextEditor& field = form_editor(FormField::SessionLink);
  std::vector<LayoutNode> link_row;
  link_row.push_back(LayoutNode::item(&field, 0, Qt::AlignVCenter));
  link_row.push_back(button(shell_.button(Command::PreviewLink)));
  link_row.push_back(LayoutNode::fill());
  items.push_back(LayoutNode::row(std::move(link_row), kGap));
  return LayoutNode::column(std::move(items), kGap);
}

// --- Account panel --------------------------------------------------------

TextEditor& MainWindow::form_editor(FormField field) {
  const FormFieldEntry& entry = form_field_entry(field);
  TextEditor& editor = content_composition_->keep<TextEditor>(
      "form:" + std::string(entry.key), [this, field, &entry] {
        auto created = std::make_unique<TextEditor>(shell_.form_text(field),
                                                    "editor:" + std::string(entry.key));
        created->set_placeholder(entry.placeholder);
        created->set_style(text_editor::TextEditorStyle::for_theme(runtime::Palette{}));
        created->set_on_change([this, field](const std::string& text, std::uint64_t) {
          shell_.set_form_text(field, text);
          return true;
        });
        created->set_on_submit([this, field](const std::string& text, std::uint64_t) {
          shell_.submit_form(field, text);
          return true;
        });
        if (field == FormField::DisplayName) {
          // The editor appears when the user asks to edit the name (or the
          // account has none yet): typing goes straight to it.
          QTimer::singleShot(0, created.get(), [editor = created.get()] {
            if (editor->isVisible()) editor->setFocus(Qt::OtherFocusReason);
          });
        }
        return created;
      });
  editor.setMinimumWidth(kLinkFieldWidth);
  return editor;
}

LayoutNode MainWindow::recovery_body(PanelPlace place) {
  const RecoveryPanel panel = shell_.recovery_panel(place);
  std::vector<LayoutNode> items;
  std::vector<LayoutNode> buttons;
  // Buttons that follow one another share a row.
  // A text after a row of buttons starts a new group: it keeps some
  // distance from the row.
  bool after_row = false;
  const auto end_row = [&] {
    if (buttons.empty()) return;
    buttons.push_back(LayoutNode::fill());
    items.push_back(LayoutNode::row(std::move(buttons), kGap));
    buttons.clear();
    after_row = true;
  };
  for (const PanelElement& element : panel.elements) {
    if (const auto* b = std::get_if<PanelButton>(&element)) {
      buttons.push_back(button(b->button, b->primary ? runtime::ButtonStyle::primary
                                                     : runtime::ButtonStyle::standard));
      continue;
    }
    end_row();
    if (const auto* l = std::get_if<PanelLine>(&element)) {
      HostText& shown = slots_.use(kPanelSlots[static_cast<std::size_t>(l->block)].slot, l->text);
      const PanelTextStyle style = panel_text_style(l->block);
      switch (style) {
        case PanelTextStyle::Heading:
          set_font_once(shown, text_font(17, QFont::DemiBold));
          break;
        case PanelTextStyle::Small:
          set_font_once(shown, text_font(12, QFont::Normal));
          set_color_once(shown, kSecondaryTextColor);
          break;
        case PanelTextStyle::Code:
          set_font_once(shown, text_font(12, QFont::Medium));
          if (shown.textInteractionFlags() != Qt::TextSelectableByMouse) {
            shown.setTextInteractionFlags(Qt::TextSelectableByMouse);
          }
          break;
        case PanelTextStyle::Problem:
          set_color_once(shown, kErrorTextColor);
          break;
        case PanelTextStyle::Line:
        case PanelTextStyle::Live:
          break;
      }
      if (style == PanelTextStyle::Heading && !items.empty()) {
        items.push_back(LayoutNode::space(kGap));
      } else if (after_row) {
        items.push_back(LayoutNode::space(kGap / 2));
      }
      after_row = false;
      items.push_back(LayoutNode::item(&shown));
    } else if (const auto* e = std::get_if<PanelEditor>(&element)) {
      after_row = false;
      TextEditor& editor = form_editor(e->field);
      editor.set_input_enabled(!e->read_only);
      items.push_back(LayoutNode::item(&editor, 0, Qt::AlignLeft));
    } else if (const auto* secret = std::get_if<PanelSecret>(&element)) {
      after_row = false;
      TextEditor& view = content_composition_->keep<TextEditor>(
          "form:recovery-secret-view", [&] {
            auto created = std::make_unique<TextEditor>(secret->text, "editor:recovery-secret-view");
            created->set_style(text_editor::TextEditorStyle::for_theme(runtime::Palette{}));
            created->set_input_enabled(false);
            created->setAccessibleName(QStringLiteral("Your recovery secret"));
            created->setMinimumWidth(kSecretViewWidth);
            return created;
          });
      if (view.text() != secret->text) view.replace_buffer(secret->text);
      items.push_back(LayoutNode::item(&view, 0, Qt::AlignLeft));
    }
  }
  end_row();
  return LayoutNode::column(std::move(items), kGap);
}

void MainWindow::update_focus_order() {
  // Reading order: the sidebar from top to bottom, then the content; the
  // lists and the example card stand for the widgets inside them.
  std::vector<QWidget*> order;
  const auto expand = [&](const auto& self, const Composition& composition) -> void {
    for (QWidget* widget : composition.placed()) {
      if (widget == sessions_area_) {
        self(self, *sessions_composition_);
      } else if (widget == volumes_area_) {
        self(self, *volumes_composition_);
      } else if (widget == example_card_) {
        self(self, *card_composition_);
      } else {
        order.push_back(widget);
      }
    }
  };
  expand(expand, *sidebar_composition_);
  expand(expand, *content_composition_);
  // Guarded pointers: a widget deleted since, whose address a new one took,
  // no longer compares equal.
  if (std::equal(order.begin(), order.end(), focus_order_.begin(), focus_order_.end(),
                 [](QWidget* now, const QPointer<QWidget>& before) { return now == before.data(); })) {
    return;
  }
  focus_order_.assign(order.begin(), order.end());
  chain_focus(order);
}

LayoutNode MainWindow::volume_access_body() {
  trace::Span span("ui.personal.build");
  const VolumeAccess& access = *shell_.personal().access();
  std::vector<LayoutNode> items;
  HostText& heading = slots_.use(kReviewHeadingSlot, "Personal volume access");
  set_font_once(heading, text_font(15, QFont::DemiBold));
  items.push_back(LayoutNode::item(&heading));
  items.push_back(line(kReviewIntroSlot,
                       "Choose the volumes this exact app build may use. New builds ask again."));
  HostText& rules = slots_.use(
      kReviewRulesSlot,
      "Unchecked volumes stay private. Write access also requires Read. Changes apply when you "
      "save.");
  set_color_once(rules, kSecondaryTextColor);
  items.push_back(LayoutNode::item(&rules));
  items.push_back(LayoutNode::space(kGap));

  review_composition_->begin();
  std::vector<LayoutNode> rows;
  rows.reserve(access.volumes.size() + 1);
  for (const PersonalVolume& volume : access.volumes) rows.push_back(volume_access_row(volume));
  rows.push_back(LayoutNode::fill());
  review_composition_->finish(LayoutNode::column(std::move(rows), 0));
  if (access.volumes.empty()) {
    HostText& empty = slots_.use(kReviewEmptySlot,
                                 "No personal volumes are available on this device.");
    set_color_once(empty, kSecondaryTextColor);
    items.push_back(LayoutNode::item(&empty));
  } else {
    // The list grows with the window up to its full length and scrolls
    // beyond; the buttons stay right below it.
    const int rows_height = review_rows_->layout() != nullptr
                                ? review_rows_->layout()->sizeHint().height()
                                : 0;
    if (review_area_->maximumHeight() != rows_height) review_area_->setMaximumHeight(rows_height);
    items.push_back(LayoutNode::item(review_area_, 1));
  }

  std::vector<LayoutNode> buttons;
  buttons.push_back(button(shell_.button(Command::SaveAccess), runtime::ButtonStyle::primary));
  buttons.push_back(button(shell_.button(Command::CancelAccess)));
  buttons.push_back(LayoutNode::fill());
  items.push_back(LayoutNode::row(std::move(buttons), kGap));
  items.push_back(LayoutNode::fill(0));
  LayoutNode column = LayoutNode::column(std::move(items), kGap);
  column.stretch = 1;
  return column;
}

LayoutNode MainWindow::volume_access_row(const PersonalVolume& volume) {
  const std::string id = volume.id.to_string();
  const QString name = QString::fromStdString(volume.name);
  HostText& label = review_composition_->keep<HostText>("name:" + id, [&] {
    return std::make_unique<HostText>("", "main-content:personal-volume:" + id, Heading::Off,
                                      Live::Off);
  });
  label.set_text(volume.name);
  // The check boxes line up in columns; a long name wraps.
  if (label.width() != kReviewNameWidth || !label.wordWrap()) {
    label.setWordWrap(true);
    label.setFixedWidth(kReviewNameWidth);
  }

  std::vector<LayoutNode> row;
  row.push_back(LayoutNode::item(&label, 0, Qt::AlignVCenter));
  // A new review starts with new check boxes; their accessibility identity
  // stays the volume's.
  const std::string generation = std::to_string(shell_.personal().generation());
  for (const Permission permission : {Permission::Read, Permission::Write}) {
    const std::string which = permission == Permission::Read ? "read" : "write";
    const PersonalCheck check = shell_.personal().check(volume.id, permission);
    const ControlSpec spec = ControlSpec::checkbox(
        std::string(check.label), check.checked ? runtime::CheckState::on : runtime::CheckState::off,
        check.disabled);
    Control& box = review_composition_->keep<Control>(
        "check:" + generation + ":" + id + ":" + which, [&] {
          return std::make_unique<Control>(0, spec, ClickHandler{},
                                           "control:personal:" + id + ":" + which);
        });
    box.set(spec);
    // Many rows share the labels "Read" and "Write": the volume's name
    // tells them apart for assistive technology.
    if (box.accessibleDescription() != name) box.setAccessibleDescription(name);
    box.set_click_handler([this, volume_id = volume.id, permission](std::uint32_t) {
      shell_.toggle_personal(volume_id, permission);
    });
    row.push_back(LayoutNode::item(&box, 0, Qt::AlignVCenter));
  }
  row.push_back(LayoutNode::fill());
  LayoutNode shown = LayoutNode::row(std::move(row), kSectionGap);
  shown.padding = QMargins(0, (kReviewRowHeight - kCheckboxHeight) / 2, kGap,
                           (kReviewRowHeight - kCheckboxHeight) / 2);
  return shown;
}

void MainWindow::clear_form_field(FormField field) {
  if (TextEditor* editor = form_field(field); editor != nullptr && !editor->text().empty()) {
    editor->replace_buffer("");
  }
}

void MainWindow::show_row_icon(Control& row, const std::string& build_id) {
  const SessionIcon* loaded = icons_ != nullptr ? icons_->icon(build_id) : nullptr;
  if (loaded == nullptr || loaded->image.isNull()) {
    // Not loaded yet, no icon, or a failure: the row shows its placeholder.
    row.set_app_icon(nullptr, IconShape::Rounded);
    return;
  }
  std::shared_ptr<const QImage>& kept = row_icons_[build_id];
  if (kept == nullptr || kept->cacheKey() != loaded->image.cacheKey()) {
    kept = std::make_shared<const QImage>(loaded->image);
  }
  row.set_app_icon(kept, IconShape::Rounded);
}

// --- Sidebar input --------------------------------------------------------

void MainWindow::open_session_row(const std::string& session) {
  shell_.select_session(session);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    auto* control = qobject_cast<Control*>(watched);
    if (control != nullptr && key->modifiers() == Qt::NoModifier &&
        (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up)) {
      const auto it = std::find_if(row_ids_.begin(), row_ids_.end(), [&](const std::string& id) {
        return sessions_composition_->find("management:" + id) == control;
      });
      if (it != row_ids_.end()) {
        move_row_focus(*control, key->key() == Qt::Key_Down);
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::move_row_focus(Control& from, bool down) {
  const auto it = std::find_if(row_ids_.begin(), row_ids_.end(), [&](const std::string& id) {
    return sessions_composition_->find("management:" + id) == &from;
  });
  if (it == row_ids_.end()) return;
  const auto index = static_cast<std::size_t>(it - row_ids_.begin());
  const std::size_t next =
      down ? std::min(index + 1, row_ids_.size() - 1) : (index == 0 ? 0 : index - 1);
  QWidget* target = sessions_composition_->find("management:" + row_ids_[next]);
  if (target == nullptr) return;
  target->setFocus(Qt::OtherFocusReason);
  sessions_area_->ensureWidgetVisible(target, 0, 0);
}

// --- Queries --------------------------------------------------------------

Control* MainWindow::control(std::string_view id) const {
  const std::string key(id);
  for (const Composition* owner : {content_composition_.get(), card_composition_.get(),
                                   sidebar_composition_.get(), sessions_composition_.get()}) {
    for (const char* prefix : {"host:", "management:"}) {
      if (auto* found = qobject_cast<Control*>(owner->find(prefix + key))) {
        if (!found->isHidden()) return found;
      }
    }
  }
  return nullptr;
}

TextEditor* MainWindow::session_link_field() const { return form_field(FormField::SessionLink); }

TextEditor* MainWindow::form_field(FormField field) const {
  const std::string key = "form:" + std::string(form_field_entry(field).key);
  return qobject_cast<TextEditor*>(content_composition_->find(key));
}

TextEditor* MainWindow::secret_view() const {
  return qobject_cast<TextEditor*>(content_composition_->find("form:recovery-secret-view"));
}

Control* MainWindow::review_check(std::string_view volume, Permission permission) const {
  const std::string which = permission == Permission::Read ? "read" : "write";
  const std::string key = "check:" + std::to_string(shell_.personal().generation()) + ":" +
                          std::string(volume) + ":" + which;
  auto* found = qobject_cast<Control*>(review_composition_->find(key));
  return found != nullptr && !found->isHidden() && !review_area_->isHidden() ? found : nullptr;
}

LogView* MainWindow::log_view() const {
  return qobject_cast<LogView*>(content_composition_->find("log"));
}

int MainWindow::volumes_height() const {
  return volumes_area_->isHidden() ? 0 : volumes_area_->maximumHeight();
}

// --- Opening --------------------------------------------------------------

MainWindow& show_management(QPointer<MainWindow>& window, Shell& shell, ShellHost& host) {
  if (window.isNull()) {
    window = new MainWindow(shell, host);
    window->show();
  }
  if (window->isMinimized()) window->showNormal();
  window->raise();
  window->activateWindow();
  return *window;
}

}  // namespace tovanel::desktop
