// The main window over a Shell with a real request queue, shown
// offscreen: replies are handed to the Shell as the request worker would,
// and the window is drawn again after each, as the listener would.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/app/main_window.h"
#include "desktop/shell/shell.h"
#include "desktop/widgets/controls.h"
#include "desktop/workers/worker_queue.h"
#include "json/codec.h"

namespace tovanel::desktop::main_window_testing {

// Records what the window asks of the screen.
class FakeHost : public ShellHost {
 public:
  void open_window(std::string_view) override {}
  void raise_window(std::string_view session) override { raised.emplace_back(session); }
  void apply_presentation(std::string_view, const node::Presentation&,
                          const PresentOptions&) override {}
  void show_window_error(std::string_view, std::string_view) override {}
  void prepare_recovery(std::string_view) override {}
  void forget_in_flight(std::string_view) override {}
  void stop_failed(std::string_view) override {}
  void close_window(std::string_view) override {}
  void clear_form_field(FormField) override {}
  void refresh_session_icons() override {}
  void set_clipboard_text(std::string_view text) override { clipboard = text; }
  void open_url(std::string_view url) override { opened = url; }
  void quit() override { ++quits; }
  void request_render() override {}

  std::vector<std::string> raised;
  std::string clipboard;
  std::string opened;
  int quits = 0;
};

inline std::string session_id(char c) {
  return std::string(64, c);
}
inline std::string build_id(char c) {
  return std::string(64, c);
}
inline std::string volume_id(int n) {
  std::string id = std::to_string(n);
  return std::string(32 - id.size(), '0') + id;
}

// A Shell over a real request queue, its window shown offscreen; replies
// are handed to the Shell as the request worker would, and the window is
// drawn again after each, as the listener would.
class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() {
    auto ends = worker_queue::channel();
    EXPECT_TRUE(ends.has_value());
    queue_ = std::move(ends->queue);
    auto [link_sender, link_receiver] = make_channel<SessionLinkEntry>(kLinkChannelCapacity);
    auto [response_sender, response_receiver] = make_channel<WorkerResponse>(1);
    links_ = std::move(link_sender);
    responses_ = std::move(response_sender);
    shell_.emplace(ends->sender,
                   ShellChannels{std::move(response_receiver), std::move(ends->rejections),
                                 std::move(link_receiver)},
                   host_);
    (void)sent();
    window_ = &show_management(holder_, *shell_, host_);
    QApplication::processEvents();
  }

  ~MainWindowTest() override { delete holder_.data(); }

  // The worker's reply to `answered`.
  void respond(const node::Request& answered, std::string_view json) {
    WorkerResponse response = WorkerResponse::answering(answered, json_result(json));
    ASSERT_TRUE(response.result.has_value()) << json;
    shell_->on_response(std::move(response));
    redraw();
  }
  // An account worker's answer to an account request of `operation`.
  void answer(std::string_view json, AccountOperation operation) {
    WorkerResponse response(json_result(json));
    ASSERT_TRUE(response.result.has_value()) << json;
    response.answers = Answers::Account;
    response.account_operation = operation;
    shell_->on_response(std::move(response));
    redraw();
  }
  void fail(std::string text) {
    shell_->on_response(WorkerResponse(error_result(std::move(text))));
    redraw();
  }
  void redraw() {
    window_->render();
    QApplication::processEvents();
  }
  // Clicks the control with identifier `id` and draws again.
  void click(std::string_view id) {
    Control* control = window_->control(id);
    ASSERT_NE(control, nullptr) << id;
    control->activate();
    redraw();
  }

  std::string slot(std::size_t n) const {
    const HostText* text = window_->text(n);
    return text == nullptr ? std::string("(unused)") : text->text_utf8();
  }

  // The requests queued since the last call, encoded.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    while (auto message = queue_.try_recv()) {
      if (auto* queued = std::get_if<worker_queue::QueuedRequest>(&*message)) {
        out.push_back(node::encode_request(queued->request));
      }
    }
    return out;
  }

  FakeHost host_;
  Receiver<worker_queue::Message> queue_;
  Sender<SessionLinkEntry> links_;
  Sender<WorkerResponse> responses_;
  std::optional<Shell> shell_;
  QPointer<MainWindow> holder_;
  MainWindow* window_ = nullptr;
};

inline std::string status(const std::string& sessions, bool enrolled,
                          const std::string& extra = "") {
  return "{\"sessions\":" + sessions +
         ",\"invitations\":[],\"enrolled\":" + (enrolled ? "true" : "false") + extra + "}";
}

}  // namespace tovanel::desktop::main_window_testing
