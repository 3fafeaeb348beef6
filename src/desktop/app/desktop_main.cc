#include "desktop/app/desktop_main.h"

#include <QApplication>
#include <QBoxLayout>
#include <QByteArray>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/command_line.h"
#include "base/fatal.h"
#include "desktop/app/display_platform.h"
#include "desktop/app/last_window_quit.h"
#include "desktop/app/link_open_filter.h"
#include "desktop/app/main_window.h"
#include "desktop/app/menus.h"
#include "desktop/app/qt_shell_host.h"
#include "desktop/app/session_icons.h"
#include "desktop/app/shell_listener.h"
#include "desktop/app/single_instance.h"
#include "desktop/app/state_dump.h"
#include "desktop/shell/link_handler.h"
#include "desktop/shell/shell.h"
#include "desktop/widgets/ui_setup.h"
#include "desktop/workers/start_worker.h"
#include "desktop/workers/wake_signal.h"
#include "node/profile.h"
#include "trace/src/trace.h"

namespace tovanel::desktop {

namespace {

// What start-up builds once launching has finished; it lives until the run
// loop has ended. Members are destroyed in reverse order: the window goes
// before the listener that renders it, the listener before the Shell it
// feeds, the Shell before the host it borrows, and the icon loads (waited
// for) last.
struct Running {
  Running(WorkerEnds ends, Receiver<SessionLinkEntry> links)
      : icons(node::profile_path() / "builds"),
        host(ends.sender, {}),
        shell(
            ends.sender,
            ShellChannels{std::move(ends.responses), std::move(ends.rejections), std::move(links)},
            host),
        listener(shell, [this] {
          if (!window.isNull()) window->render();
        }) {
    host.set_hooks(QtShellHost::Hooks{
        .request_render = [this] { listener.request_render(); },
        .clear_form_field =
            [this](FormField field) {
              if (!window.isNull()) window->clear_form_field(field);
            },
        .refresh_session_icons = [this] { icons.refresh(shell.status()); },
        .window_created =
            [this](QWidget& guest) {
              if (menus != nullptr) menus->install_menu_bar(guest);
            },
        .window_gone = [this](const std::string& session) { shell.window_gone(session); },
    });
    icons.set_on_changed([this] { listener.request_render(); });
  }

  ~Running() { delete window.data(); }

  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  // Opens the "Sessions" window or brings it forward; a new window gets
  // its menu bar.
  void show() {
    const bool created = window.isNull();
    MainWindow& shown = show_management(window, shell, host);
    if (!created) return;
    shown.set_icons(&icons);
    shown.render();
    if (menus != nullptr) menus->install_menu_bar(shown);
  }

  SessionIcons icons;
  QtShellHost host;
  Shell shell;
  ShellListener listener;
  Menus* menus = nullptr;
  QPointer<MainWindow> window;
};

constexpr base::ProgramUsage kUsage{
    .name = "tovanel",
    .operands = "[<session link>...]",
    .description =
        "Opens the Tovanel desktop application: the \"Sessions\" window and one window per\n"
        "running app. It starts tovanel-service from its own directory when none answers\n"
        "for the profile. Each session link given is opened as an invitation; while\n"
        "tovanel runs for the profile, a later start hands its links to the running one\n"
        "and exits.\n"
        "\n"
        "Environment: TOVANEL_PROFILE names the profile directory; TOVANEL_TRACE_DIR\n"
        "records a trace there. With WAYLAND_DISPLAY set, tovanel runs on that Wayland\n"
        "display, else on X11; QT_QPA_PLATFORM chooses otherwise.",
    .min_operands = 0,
    .max_operands = static_cast<std::size_t>(-1),
};

// While it lives, the activation token of a later start is where the
// platform looks for it when a window asks to be activated: on Wayland the
// compositor gives focus only to a window that shows a token from the
// person's own action, and Qt's Wayland plugin takes it from
// XDG_ACTIVATION_TOKEN. A token the platform did not take (a compositor
// without the activation protocol) is removed, so that it is neither used
// twice nor passed to programs started later. On X11 the window asks the
// window manager to activate it as before; a forwarded startup id is not
// used there.
class ActivationTokenScope {
 public:
  explicit ActivationTokenScope(const std::string& token) {
    if (token.empty() || platform_places_windows(QGuiApplication::platformName().toStdString())) {
      return;
    }
    trace::mark("ui.window.activation_token");
    qputenv(kVariable, QByteArray::fromStdString(token));
    set_ = true;
  }
  ~ActivationTokenScope() {
    if (set_) qunsetenv(kVariable);
  }
  ActivationTokenScope(const ActivationTokenScope&) = delete;
  ActivationTokenScope& operator=(const ActivationTokenScope&) = delete;

 private:
  static constexpr const char* kVariable = "XDG_ACTIVATION_TOKEN";
  bool set_ = false;
};

// The links the program was started with, at most as many as a running
// instance takes.
std::vector<std::string> launch_links(std::vector<std::string> operands) {
  if (operands.size() > kMaxForwardedLinks) operands.resize(kMaxForwardedLinks);
  return operands;
}

}  // namespace

int main(int& argc, char** argv) {
  // Help, the version and a misused command line are answered before
  // anything starts: no trace, no service, no window.
  std::vector<std::string> operands;
  if (auto status = base::answer_command_line(argc, argv, kUsage, operands)) return *status;

  trace::mark("app.main");

  // A program started while another runs for the same profile hands its
  // links to that one and ends before starting anything of its own.
  const std::vector<std::string> links_at_launch = launch_links(std::move(operands));
  std::unique_ptr<SingleInstance> instance;
  if (auto socket = instance_socket_path(node::profile_path()); !socket) {
    std::fprintf(stderr, "Single instance unavailable: %s\n", socket.error().c_str());
  } else if (auto claimed =
                 SingleInstance::claim(*socket, links_at_launch, launch_activation_token());
             !claimed) {
    std::fprintf(stderr, "Single instance unavailable: %s\n", claimed.error().c_str());
  } else if (*claimed == nullptr) {
    return 0;
  } else {
    instance = std::move(*claimed);
  }

  // The worker's first act, on its own thread, is making sure the service
  // runs; the window opens meanwhile.
  auto worker = start_worker();
  if (!worker) base::fatal("desktop request worker must start: " + worker.error());

  auto link_wake = WakeSignal::create();
  if (!link_wake) base::fatal("session link wake-up must be created: " + link_wake.error());
  auto link_channel = LinkHandler::create(*link_wake);
  Receiver<SessionLinkEntry> link_receiver = std::move(link_channel.second);

  // The platform sees the program's name and the platforms we prefer only:
  // session links are ours, and the toolkit's own options were refused
  // above.
  std::string program_name = argc > 0 ? argv[0] : "tovanel";
  std::string platform_option = "-platform";
  std::optional<std::string> platforms = preferred_platforms();
  std::vector<char*> platform_argv = {program_name.data()};
  if (platforms) {
    platform_argv.push_back(platform_option.data());
    platform_argv.push_back(platforms->data());
  }
  int platform_argc = static_cast<int>(platform_argv.size());
  platform_argv.push_back(nullptr);
  std::optional<QApplication> app;
  {
    trace::Span span("ui.initialize_platform");
    app.emplace(platform_argc, platform_argv.data());
    app->setApplicationName(QStringLiteral("Tovanel"));
    // Names the desktop entry, so that a compositor shows the program's
    // name and icon and matches its windows with the launcher's token.
    QGuiApplication::setDesktopFileName(QStringLiteral("tovanel"));
    StateDump::install(*app);
  }

  // Links arrive from the platform as FileOpen events on the application.
  LinkOpenFilter links(std::move(link_channel.first));
  app->installEventFilter(&links);
  for (const std::string& link : links_at_launch) links.open(link);

  std::unique_ptr<LastWindowQuit> last_window;
  std::unique_ptr<Menus> menus;
  std::unique_ptr<Running> running;
  WorkerEnds ends = std::move(*worker);
  QTimer::singleShot(0, &*app, [&] {
    trace::Span launching("ui.finish_launching");
    prepare_ui(*app);
    // Closing the last window quits, whether it is the main window or an
    // app window; a window still open keeps the application running. The
    // one rule is ours: Qt's would miss app windows, which go by being
    // hidden.
    QApplication::setQuitOnLastWindowClosed(false);
    last_window = std::make_unique<LastWindowQuit>([] { QCoreApplication::quit(); });

    menus = std::make_unique<Menus>(MenuHooks{
        .show_sessions =
            [&running] {
              // Deferred to the next loop turn, so the menu that asked is
              // done before the window is made; skipped once the Shell is
              // gone.
              QTimer::singleShot(0, [&running] {
                if (running != nullptr) running->show();
              });
            },
        .quit = {},
        .open_url = {},
        .about = {},
    });

    trace::Span open_window("ui.open_window");
    running = std::make_unique<Running>(std::move(ends), std::move(link_receiver));
    running->menus = menus.get();
    if (instance != nullptr) {
      instance->start(
          [&links](std::vector<std::string> forwarded) {
            for (std::string& link : forwarded) links.open(std::move(link));
          },
          [&running](const std::string& activation_token) {
            if (running == nullptr) return;
            const ActivationTokenScope token(activation_token);
            running->show();
          });
    }
    running->show();
    if (!running->window.isNull()) {
      running->window->raise();
      running->window->activateWindow();
    }
  });

  const int code = QApplication::exec();
  instance.reset();
  running.reset();
  menus.reset();
  last_window.reset();
  app->removeEventFilter(&links);
  return code;
}

}  // namespace tovanel::desktop
