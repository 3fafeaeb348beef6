/*
 * Builds the JSON descriptor of the single tool: its name, the description text and an input
 * schema whose properties come from kProperties. build_descriptor walks that table with a
 * json::Writer, giving each plain member a type and an optional description, and giving the cursor
 * member a oneOf list made by cursor_choices and closed_object. tool_descriptor and
 * tools_list_result keep their texts in function-local statics, so the writer runs only on the
 * first call of each.
 */
#include "bin/tovanel-mcp/tool_descriptor.h"

#include <string>

#include "json/writer.h"

namespace tovanel::mcp {

namespace {

// Emitted as the descriptor's `description` value through json::Writer::string, like every other
// text in this schema.
constexpr std::string_view kDescription =
    "Operate Tovanel through its local runtime. Build source externally and bundle with tn bundle. "
    "create-deployment {root,label} binds an account-owned deployment to its root. "
    "publish-deployment {bundle,deployment,notes} publishes a build. list-deployments {after?} "
    "returns one bounded page and next cursor. set-deployment-enabled {deployment,enabled} "
    "controls new runs; delete-deployment {deployment} requires disabling first. Existing sessions "
    "and volumes remain usable. label-volume {volume,label} is an owner-only shared rename; it "
    "commits locally and replicates through HVN without changing identity or invitations. "
    "grant-volume {volume,email,write} grants one existing account read or read/write volume "
    "access; it preserves other grants and does not select personal volumes. create-session "
    "{bundle,root} imports a local bundle; create-build-session {build,root} selects an exact "
    "build and uses authorized session bootstrap if its cache is absent; "
    "create-deployment-session {deployment} uses the published build and bound root. Explicit "
    "developer operations provision roots owned by the caller; foreign roots require owner "
    "provisioning. start-run {session} starts it with asynchronous bootstrap. wait-changes "
    "{after?} returns a generation/sequence cursor and waits when that cursor is supplied; frame "
    "{session} reads a running guest, and transfer-status reports bootstrap failure. "
    "update-session {session,bundle} explicitly advances the creator's development session. "
    "provision {volume,version} separately authorizes a version; invitation {session} returns the "
    "join link; logs {session,after?} returns bounded lines, a cursor, dropped count and reset "
    "marker; passing the previous cursor waits for new logs. A source tn run streams app logs to "
    "stderr during builds. Paths must be absolute. Uses the same request and permission contract "
    "as tn.";

// Decides how build_descriptor writes a property: String and Boolean as a plain "type", Cursor as
// a description followed by oneOf choices.
enum class Type : unsigned char { String, Boolean, Cursor };

struct Property {
  std::string_view name;
  Type type;
  std::string_view description;  // empty: the property has none
};

// The flat argument object an agent sends: every member any documented
// operation takes, in the order agents see them.
constexpr Property kProperties[] = {
    {"op", Type::String,
     "Local operation name, including label-volume, grant-volume, create-deployment, "
     "list-deployments, set-deployment-enabled, delete-deployment, publish-deployment, "
     "create-session, create-build-session, create-deployment-session, update-session, "
     "start-run, wait-changes, frame, transfer-status, run, provision, invitation, logs, status "
     "or sync."},
    {"bundle", Type::String, "Absolute path to a .tnapp produced from externally built source."},
    {"build", Type::String, "64-character exact build ID; local cache is optional."},
    {"deployment", Type::String, "32-character deployment ID."},
    {"label", Type::String,
     "Deployment display name or shared volume name (1\u2013256 UTF-8 bytes)."},
    {"after", Type::Cursor,
     "Deployment list cursor, previous logs cursor, or wait-changes generation/sequence cursor."},
    {"enabled", Type::Boolean, "Whether the deployment accepts new runs."},
    {"notes", Type::String, "Notes for this publication."},
    {"root", Type::String, "32-character root volume ID."},
    {"session", Type::String, "64-character retained session ID."},
    {"email", Type::String, "Existing recipient account email."},
    {"write", Type::Boolean, "Grant read/write when true, read-only when false."},
    {"volume", Type::String, ""},
    {"version", Type::String, ""},
};

// One member of a closed cursor object: its name and the JSON schema type name written for it.
struct Field {
  std::string_view name;
  std::string_view type;
};

// A closed object schema: the cursors of "wait-changes" and "logs".
void closed_object(json::Writer& w, std::initializer_list<Field> fields) {
  w.begin_object();
  w.key("type");
  w.string("object");
  w.key("properties");
  w.begin_object();
  for (const Field& f : fields) {
    w.key(f.name);
    w.begin_object();
    w.key("type");
    w.string(f.type);
    w.end_object();
  }
  w.end_object();
  w.key("required");
  w.begin_array();
  // Every field is required, so together with additionalProperties false the object must hold
  // exactly these members.
  for (const Field& f : fields) w.string(f.name);
  w.end_array();
  w.key("additionalProperties");
  w.boolean(false);
  w.end_object();
}

// `after` is the one member whose type depends on the operation.
void cursor_choices(json::Writer& w) {
  // oneOf lists four shapes: null, a string and the two closed cursor objects; a value conforms
  // when it matches exactly one.
  w.key("oneOf");
  w.begin_array();
  w.begin_object();
  w.key("type");
  w.string("null");
  w.end_object();
  w.begin_object();
  w.key("type");
  w.string("string");
  w.end_object();
  closed_object(w, {{"generation", "string"}, {"sequence", "integer"}});
  closed_object(w, {{"service", "string"}, {"instance", "integer"}, {"next", "integer"}});
  w.end_array();
}

std::string build_descriptor() {
  std::string out;
  json::Writer w(out);
  // The descriptor object holds name, description and inputSchema, written in that order.
  w.begin_object();
  w.key("name");
  w.string(kToolName);
  w.key("description");
  w.string(kDescription);
  w.key("inputSchema");
  w.begin_object();
  w.key("type");
  w.string("object");
  w.key("properties");
  w.begin_object();
  for (const Property& p : kProperties) {
    w.key(p.name);
    w.begin_object();
    // A Cursor property has no top-level "type"; its description is written even when empty,
    // unlike the branch below.
    if (p.type == Type::Cursor) {
      w.key("description");
      w.string(p.description);
      cursor_choices(w);
    } else {
      w.key("type");
      // Any property that is neither Cursor nor String is written as boolean.
      w.string(p.type == Type::String ? "string" : "boolean");
      if (!p.description.empty()) {
        w.key("description");
        w.string(p.description);
      }
    }
    w.end_object();
  }
  w.end_object();
  // Only op is required by the schema; the members each operation needs are not expressed here.
  w.key("required");
  w.begin_array();
  w.string("op");
  w.end_array();
  w.end_object();
  w.end_object();
  return out;
}

}  // namespace

std::string_view tool_descriptor() {
  // Built on the first call; the static keeps the returned view valid for the rest of the program.
  static const std::string text = build_descriptor();
  return text;
}

std::string_view tools_list_result() {
  // Wraps the cached descriptor in the tools/list array, also built only once.
  static const std::string text = "{\"tools\":[" + std::string(tool_descriptor()) + "]}";
  return text;
}

}  // namespace tovanel::mcp
