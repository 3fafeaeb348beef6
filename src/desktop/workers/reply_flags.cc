#include "desktop/workers/reply_flags.h"

#include <string>
#include <vector>

#include "json/codec.h"
#include "json/writer.h"
#include "node/records.h"

namespace tovanel::desktop {

json::Document with_flags(json::Document reply, std::initializer_list<ReplyFlag> flags) {
  const json::Value& root = reply.root();
  if (!root.is_object() || flags.size() == 0) return reply;
  std::vector<bool> written(flags.size(), false);
  std::string out;
  out.reserve(root.span().end - root.span().begin + 32 * flags.size());
  json::Writer w(out);
  w.begin_object();
  for (const json::Member& m : root.members()) {
    std::size_t i = 0;
    for (; i < flags.size(); ++i) {
      if (flags.begin()[i].name == m.key()) break;
    }
    if (i == flags.size()) {
      w.key(m.key());
      w.value(m.value);
    } else if (!written[i]) {
      // Later duplicates of a set member are dropped: readers take the
      // first, which must be ours.
      w.key(m.key());
      w.boolean(flags.begin()[i].value);
      written[i] = true;
    }
  }
  for (std::size_t i = 0; i < flags.size(); ++i) {
    if (written[i]) continue;
    w.key(flags.begin()[i].name);
    w.boolean(flags.begin()[i].value);
  }
  w.end_object();
  auto rewritten = json::Document::parse(out, json::parse_options_for<node::Presentation>());
  // Our own writer's output of a parsed document always parses again; keep
  // the reply as it was should it ever not.
  if (!rewritten) return reply;
  return std::move(*rewritten);
}

}  // namespace tovanel::desktop
