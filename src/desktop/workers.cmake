# The desktop's threads below the UI: request queue and worker, change watch
# and refresh, account worker, session names. Plain C++, no Qt, so that they
# are tested on their own against a local service.
set(tovanel_workers_dir ${CMAKE_CURRENT_LIST_DIR})
tovanel_library(tovanel_desktop_workers
  SOURCES
    ${tovanel_workers_dir}/wake_signal.cc
    ${tovanel_workers_dir}/credit.cc
    ${tovanel_workers_dir}/request_cost.cc
    ${tovanel_workers_dir}/request_sender.cc
    ${tovanel_workers_dir}/worker_queue.cc
    ${tovanel_workers_dir}/worker_response.cc
    ${tovanel_workers_dir}/worker_thread.cc
    ${tovanel_workers_dir}/worker_watch.cc
    ${tovanel_workers_dir}/worker_refresh.cc
    ${tovanel_workers_dir}/worker_recovery.cc
    ${tovanel_workers_dir}/reply_flags.cc
    ${tovanel_workers_dir}/request_worker.cc
    ${tovanel_workers_dir}/start_worker.cc
    ${tovanel_workers_dir}/../node/session_names.cc
  DEPS tovanel_node tovanel_package tovanel_json tovanel_trace Threads::Threads
)
