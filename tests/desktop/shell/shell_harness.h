// A Shell over a real request queue with a recording host, for scripted
// tests: replies are handed in as JSON texts and the requests the Shell
// queued are read back, encoded, from the queue's receiving end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "desktop/shell/shell.h"
#include "desktop/workers/worker_queue.h"
#include "json/codec.h"
#include "store/invitation.h"

namespace tovanel::desktop::shell_testing {

// Records every call as one line ("open_window s1").
class RecordingHost : public ShellHost {
 public:
  void open_window(std::string_view session) override { note("open_window", session); }
  void raise_window(std::string_view session) override { note("raise_window", session); }
  void apply_presentation(std::string_view session, const node::Presentation& presentation,
                          const PresentOptions& options) override {
    note("apply_presentation", session);
    last_view = presentation.view;
    last_options = options;
  }
  void show_window_error(std::string_view session, std::string_view text) override {
    note("show_window_error", std::string(session) + " " + std::string(text));
  }
  void prepare_recovery(std::string_view session) override { note("prepare_recovery", session); }
  void forget_in_flight(std::string_view session) override { note("forget_in_flight", session); }
  void stop_failed(std::string_view session) override { note("stop_failed", session); }
  void close_window(std::string_view session) override { note("close_window", session); }
  void clear_form_field(FormField field) override {
    note("clear_form_field", std::to_string(static_cast<int>(field)));
  }
  void refresh_session_icons() override { note("refresh_session_icons", ""); }
  void set_clipboard_text(std::string_view text) override { note("set_clipboard_text", text); }
  void open_url(std::string_view url) override { note("open_url", url); }
  void quit() override { note("quit", ""); }
  void request_render() override { ++renders; }

  // The calls so far, emptied.
  std::vector<std::string> take() { return std::exchange(calls, {}); }

  std::vector<std::string> calls;
  int renders = 0;
  node::Bytes last_view;
  PresentOptions last_options;

 private:
  void note(std::string_view what, std::string_view arg) {
    calls.push_back(arg.empty() ? std::string(what) : std::string(what) + " " + std::string(arg));
  }
};

inline std::string session_id(char c) {
  return std::string(64, c);
}

// A session link and the identifier derived from it.
struct Link {
  std::string text;
  std::string session;
};

inline Link make_link(std::uint8_t seed) {
  store::SessionCode code{};
  code.fill(seed);
  code[0] = 1;
  auto keys = store::SessionKeys::derive(code);
  EXPECT_TRUE(keys.has_value());
  return {store::session_web_link(code), keys->session_id()};
}

// A view reply for `session` as the request worker hands it over.
inline std::string view_reply(const std::string& session, bool activate = false,
                              const std::string& logs = "[]") {
  node::Presentation p;
  p.session.id = session;
  p.view = {1, 2, 3};
  p.invitation = "https://tovanel.app/s#x";
  p.availability = "ready";
  std::string text = json::to_json(p);
  text.pop_back();
  // Swap the logs for the caller's.
  const std::string empty_logs = "\"logs\":[]";
  text.replace(text.find(empty_logs), empty_logs.size(), "\"logs\":" + logs);
  text += ",\"activate_session\":";
  text += activate ? "true" : "false";
  return text + "}";
}

inline std::string status_reply(const std::vector<std::string>& sessions,
                                const std::string& enrolled, const std::string& extra = "") {
  std::string text = "{\"sessions\":[";
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    if (i > 0) text += ",";
    text += "{\"id\":\"" + sessions[i] + "\"}";
  }
  text += "],\"invitations\":[],\"enrolled\":" + enrolled;
  return text + extra + "}";
}

inline std::string preview_reply(const std::string& session, bool retained) {
  return "{\"session\":\"" + session +
         "\",\"paused\":false,\"retained\":" + (retained ? "true" : "false") +
         ",\"received\":null}";
}

// A Shell over a real request queue, with a recording host; the test reads
// what the Shell queued from the queue's receiving end.
class Harness {
 public:
  Harness() {
    auto ends = worker_queue::channel();
    EXPECT_TRUE(ends.has_value());
    sender_.emplace(ends->sender);
    queue_ = std::move(ends->queue);
    auto [link_sender, link_receiver] = make_channel<SessionLinkEntry>(kLinkChannelCapacity);
    auto [response_sender, response_receiver] = make_channel<WorkerResponse>(1);
    links_ = std::move(link_sender);
    responses_ = std::move(response_sender);
    shell_.emplace(ends->sender,
                   ShellChannels{std::move(response_receiver), std::move(ends->rejections),
                                 std::move(link_receiver)},
                   host_);
    EXPECT_EQ(sent(), std::vector<std::string>{"{\"op\":\"status\"}"});
  }

  // The requests queued since the last call, encoded; their credits are
  // given back.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    while (auto message = queue_.try_recv()) {
      if (auto* q = std::get_if<worker_queue::QueuedRequest>(&*message)) {
        out.push_back(node::encode_request(q->request));
      }
    }
    return out;
  }

  // The worker's reply to `answered`, made as the worker makes it.
  bool respond(const node::Request& answered, std::string_view json,
               void (*adjust)(WorkerResponse&) = nullptr) {
    WorkerResponse r = WorkerResponse::answering(answered, json_result(json));
    EXPECT_TRUE(r.result.has_value()) << json;
    if (adjust != nullptr) adjust(r);
    return shell_->on_response(std::move(r));
  }
  bool fail(const node::Request& answered, std::string text) {
    return shell_->on_response(WorkerResponse::answering(answered, error_result(std::move(text))));
  }
  bool status(std::string_view json) { return respond(node::Status{}, json); }
  bool preview(std::string_view json) { return respond(node::PreviewInvitation{"link"}, json); }
  bool transfer(std::string_view json) { return respond(node::TransferStatus{}, json); }
  // The account worker's answer to an account request of `operation`.
  bool account_answer(std::string_view json, AccountOperation operation) {
    WorkerResponse r(json_result(json));
    EXPECT_TRUE(r.result.has_value()) << json;
    r.answers = Answers::Account;
    r.account_operation = operation;
    return shell_->on_response(std::move(r));
  }
  bool fail_account(std::string text, AccountOperation operation) {
    WorkerResponse r(error_result(std::move(text)));
    r.answers = Answers::Account;
    r.account_operation = operation;
    return shell_->on_response(std::move(r));
  }
  // The account panel as a render would build it now.
  RecoveryPanel panel(PanelPlace place = PanelPlace::Main) {
    shell_->begin_render();
    return shell_->recovery_panel(place);
  }
  // A view reply for `session`, as answered to start-run.
  void show(const std::string& session, bool activate) {
    respond(node::StartRun{session}, view_reply(session, activate));
  }

  RecordingHost host_;
  std::optional<worker_queue::RequestSender> sender_;
  Receiver<worker_queue::Message> queue_;
  Sender<SessionLinkEntry> links_;
  Sender<WorkerResponse> responses_;
  std::optional<Shell> shell_;
};

inline std::string start_run(const std::string& session) {
  return "{\"op\":\"start-run\",\"session\":\"" + session + "\"}";
}

}  // namespace tovanel::desktop::shell_testing
