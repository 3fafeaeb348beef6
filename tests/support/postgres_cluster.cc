/*
 * Starts a private PostgreSQL server for tests. `start` makes a temporary directory and runs
 * initdb and pg_ctl through `run`, prefixing runuser when the process is root. It also appends
 * socket-only settings to postgresql.conf and creates the login role through `admin_exec`. The
 * destructor stops the server and deletes the directory, keyed on running_ and dir_, so a start
 * that fails partway still cleans up. `shared` keeps one lazily started instance in function-local
 * statics and keeps the failure text instead when it cannot start. `create_database` numbers
 * databases t1, t2 and so on through next_.
 */
#include "tests/support/postgres_cluster.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;

namespace tovanel::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSystemAccount = "postgres";

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `argv` with its output appended to `log`; the exit status, or -1.
int run(const std::vector<std::string>& argv, const fs::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdin is /dev/null, stdout is `log` opened for append, and stderr is a duplicate
  // of stdout, so both streams of every step collect in one file.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  // posix_spawnp wants non-const char*, so the strings are copied and their buffers pointed into;
  // `copy` must live until the spawn call returns.
  std::vector<std::string> copy = argv;
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  // The p variant searches PATH for args[0], which is how a bare "runuser" prefix is found. A
  // spawn failure returns -1, the same value as a death by signal.
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  // Only EINTR retries the wait; any other error returns -1.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Only the first line of pg_config's output is used, with its trailing newline and spaces trimmed,
// and only if that directory holds an initdb. Otherwise the fixed directory is returned.
fs::path find_bindir() {
  if (FILE* p = ::popen("pg_config --bindir 2>/dev/null", "r")) {
    std::array<char, 512> line{};
    std::string out;
    if (std::fgets(line.data(), line.size(), p) != nullptr) out = line.data();
    ::pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    std::error_code ec;
    if (!out.empty() && fs::exists(fs::path(out) / "initdb", ec)) return out;
  }
  return "/usr/lib/postgresql/15/bin";
}

// One statement on a fresh superuser connection; the server's message on
// failure.
tl::expected<void, std::string> admin_exec(const std::string& conninfo, const std::string& sql) {
  // The connection is finished on both paths. The error text comes from the connection when
  // connecting fails, and from the result when the statement fails.
  PGconn* conn = PQconnectdb(conninfo.c_str());
  std::string error;
  if (PQstatus(conn) != CONNECTION_OK) {
    error = PQerrorMessage(conn);
  } else {
    PGresult* r = PQexec(conn, sql.c_str());
    if (PQresultStatus(r) != PGRES_COMMAND_OK) error = PQresultErrorMessage(r);
    PQclear(r);
  }
  PQfinish(conn);
  // The statement is put before the server's message so a failure shows which SQL it came from.
  if (!error.empty()) return tl::unexpected(sql + ": " + error);
  return {};
}

}  // namespace

tl::expected<std::unique_ptr<PostgresCluster>, std::string> PostgresCluster::start(
    Options options) {
  // Constructed before any step so that every early return destroys it. Its destructor then
  // removes whatever directory already exists and stops a server only once running_ is set.
  std::unique_ptr<PostgresCluster> c(new PostgresCluster());
  // Short: the socket's path must fit in 108 bytes.
  std::string pattern = "/tmp/tvpg-XXXXXX";
  // mkdtemp overwrites the XXXXXX in place, so `pattern` then holds the created directory's name.
  if (::mkdtemp(pattern.data()) == nullptr) return tl::unexpected(std::string("mkdtemp failed"));
  c->dir_ = pattern;
  c->bin_ = find_bindir();
  const fs::path log = c->dir_ / "server.log";
  const fs::path data = c->dir_ / "data";

  // As root, the directory is handed to the postgres account and every server program below runs
  // through runuser as that account.
  if (::geteuid() == 0) {
    const passwd* account = ::getpwnam(kSystemAccount);
    if (account == nullptr) {
      return tl::unexpected(std::string("running as root and there is no postgres account"));
    }
    if (::chown(c->dir_.c_str(), account->pw_uid, account->pw_gid) != 0) {
      return tl::unexpected(std::string("cannot hand the cluster directory to postgres"));
    }
    c->as_postgres_ = true;
  }
  // Captures by reference, so it reads the as_postgres_ just set above.
  auto command = [&](std::vector<std::string> argv) {
    if (c->as_postgres_) argv.insert(argv.begin(), {"runuser", "-u", kSystemAccount, "--"});
    return argv;
  };

  // Trust authentication lets both the superuser and the login role connect over the socket
  // without a password.
  if (run(command({(c->bin_ / "initdb").string(), "-D", data.string(), "-U", "postgres",
                   "--auth=trust", "-E", "UTF8", "--no-locale", "--no-sync"}),
          log) != 0) {
    return tl::unexpected("initdb failed:\n" + read_file(log));
  }
  {
    // Appended after initdb's defaults so these lines take effect: no TCP listener, and the socket
    // lives in the cluster directory.
    std::ofstream conf(data / "postgresql.conf", std::ios::app);
    conf << "listen_addresses = ''\n"
         << "unix_socket_directories = '" << c->dir_.string() << "'\n"
         << "shared_buffers = 32MB\n"
         << "max_connections = 200\n";
    if (!options.durable) conf << "fsync = off\nfull_page_writes = off\n";
  }
  // The -w flag waits until the server is up, so CREATE ROLE can follow at once. The server's own
  // output goes to postgres.log, which is added to the failure text.
  if (run(command({(c->bin_ / "pg_ctl").string(), "-D", data.string(), "-l",
                   (c->dir_ / "postgres.log").string(), "-w", "-s", "start"}),
          log) != 0) {
    return tl::unexpected("pg_ctl start failed:\n" + read_file(log) +
                          read_file(c->dir_ / "postgres.log"));
  }
  // Set before CREATE ROLE, so a failing role creation still stops the server when the returned
  // error destroys `c`.
  c->running_ = true;
  if (auto r = admin_exec(c->admin_uri("postgres"), std::string("CREATE ROLE ") + kRole + " LOGIN");
      !r) {
    return tl::unexpected(r.error());
  }
  return c;
}

PostgresCluster::~PostgresCluster() {
  if (running_) {
    // Immediate mode skips a clean shutdown; nothing has to survive, because the directory is
    // deleted right after.
    std::vector<std::string> argv = {(bin_ / "pg_ctl").string(),
                                     "-D",
                                     (dir_ / "data").string(),
                                     "-m",
                                     "immediate",
                                     "-w",
                                     "-s",
                                     "stop"};
    if (as_postgres_) argv.insert(argv.begin(), {"runuser", "-u", kSystemAccount, "--"});
    run(argv, dir_ / "server.log");
  }
  // dir_ is empty only when mkdtemp failed. Removal errors are ignored.
  if (!dir_.empty()) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
}

namespace {
std::unique_ptr<PostgresCluster>& shared_slot() {
  static std::unique_ptr<PostgresCluster> cluster;
  return cluster;
}
std::string& shared_error() {
  static std::string error;
  return error;
}
}  // namespace

PostgresCluster* PostgresCluster::shared() {
  // `tried` limits the start to one attempt per process; after a failure every later call returns
  // nullptr and start_error() keeps the text.
  static bool tried = false;
  if (!tried) {
    tried = true;
    auto started = start(Options{});
    if (started) {
      shared_slot() = std::move(*started);
    } else {
      shared_error() = started.error();
    }
  }
  return shared_slot().get();
}

const std::string& PostgresCluster::start_error() {
  return shared_error();
}

std::string PostgresCluster::admin_uri(const std::string& database) const {
  return "postgresql://postgres@/" + database + "?host=" + dir_.string();
}

tl::expected<std::string, std::string> PostgresCluster::create_database() {
  // Pre-increment makes the first name t1. The counter advances even when creation fails, so a
  // name is never tried twice by one object.
  std::string name = "t" + std::to_string(++next_);
  if (auto r = admin_exec(admin_uri("postgres"), "CREATE DATABASE " + name + " OWNER " + kRole);
      !r) {
    return tl::unexpected(r.error());
  }
  // Updated only after a successful CREATE DATABASE.
  last_ = name;
  return std::string("postgresql://") + kRole + "@/" + name + "?host=" + dir_.string();
}

}  // namespace tovanel::testing
