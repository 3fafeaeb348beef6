// Test support: what a presentation's view shows, read back through the
// client's own view decoder.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "json/codec.h"
#include "node/records.h"
#include "runtime/view_decoder.h"

namespace tovanel::service::testing {

// One control or text of a decoded view, flattened.
struct ViewItem {
  enum class Kind { Text, Button, Checkbox, Field } kind;
  std::uint32_t id = 0;
  std::string text;  // text, label or field value
  bool on = false;   // a checked box; a disabled button
};

inline void flatten(const runtime::ViewNode& node, std::vector<ViewItem>& out) {
  if (const auto* t = node.as<runtime::Text>()) out.push_back({ViewItem::Kind::Text, 0, t->text});
  if (const auto* b = node.as<runtime::Button>()) {
    out.push_back({ViewItem::Kind::Button, b->id, b->label, b->disabled});
  }
  if (const auto* c = node.as<runtime::Checkbox>()) {
    out.push_back({ViewItem::Kind::Checkbox, c->id, c->label, c->state == runtime::CheckState::on});
  }
  if (const auto* f = node.as<runtime::Field>())
    out.push_back({ViewItem::Kind::Field, f->id, f->value});
  const std::vector<runtime::ViewNode>* kids = nullptr;
  if (const auto* c = node.as<runtime::Column>()) kids = &c->children;
  if (const auto* r = node.as<runtime::Row>()) kids = &r->children;
  if (const auto* l = node.as<runtime::List>()) kids = &l->children;
  if (const auto* root = node.as<runtime::Root>()) flatten(*root->child.get(), out);
  if (kids != nullptr) {
    for (const auto& k : *kids) flatten(k, out);
  }
}

// The items of the view in a presentation's JSON; empty when the reply is
// not a presentation or its view does not decode.
inline std::vector<ViewItem> view_items(const std::string& presentation_json) {
  std::vector<ViewItem> out;
  auto p = json::from_json<node::Presentation>(presentation_json);
  if (!p) return out;
  auto root = runtime::decode_view(p->view);
  if (!root) return out;
  flatten(*root, out);
  return out;
}

inline std::vector<std::string> view_texts(const std::string& presentation_json) {
  std::vector<std::string> out;
  for (const auto& item : view_items(presentation_json)) out.push_back(item.text);
  return out;
}

inline bool has_text(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

}  // namespace tovanel::service::testing
