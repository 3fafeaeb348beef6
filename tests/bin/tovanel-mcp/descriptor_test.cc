/*
 * Checks the tools/list result of tovanel-mcp by parsing it back as JSON. It pins member order at
 * each level, the single tool's name, the description's start, end and exact byte length, and the
 * encoded form of selected input-schema properties.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bin/tovanel-mcp/tool_descriptor.h"
#include "json/document.h"
#include "json/writer.h"

namespace tovanel::mcp {
namespace {

// Keys come in document order, so the vector comparisons below check ordering as well as presence.
std::vector<std::string> keys(const json::Value& object) {
  std::vector<std::string> out;
  for (const auto& m : object.members()) out.emplace_back(m.key());
  return out;
}

TEST(Descriptor, ListsTheOneToolWithItsSchema) {
  auto doc = json::Document::parse(tools_list_result());
  ASSERT_TRUE(doc.has_value());
  const json::Value& root = doc->root();
  EXPECT_EQ(keys(root), std::vector<std::string>{"tools"});
  ASSERT_EQ(root.find("tools")->items().size(), 1u);
  const json::Value& tool = root.find("tools")->items()[0];
  EXPECT_EQ(keys(tool), (std::vector<std::string>{"name", "description", "inputSchema"}));
  EXPECT_EQ(tool.find("name")->string(), "tovanel");

  const std::string_view description = tool.find("description")->string();
  EXPECT_TRUE(description.starts_with("Operate Tovanel through its local runtime. "));
  EXPECT_TRUE(description.ends_with(" Uses the same request and permission contract as tn."));
  // An exact byte count catches edits to the middle of the description that the prefix and suffix
  // checks would miss.
  EXPECT_EQ(description.size(), 1842u);

  const json::Value& schema = *tool.find("inputSchema");
  EXPECT_EQ(keys(schema), (std::vector<std::string>{"type", "properties", "required"}));
  // encode gives compact text, so this fixes op as the one and only required member.
  EXPECT_EQ(json::encode(*schema.find("required")), R"(["op"])");
  const json::Value& properties = *schema.find("properties");
  EXPECT_EQ(keys(properties),
            (std::vector<std::string>{"op", "bundle", "build", "deployment", "label", "after",
                                      "enabled", "notes", "root", "session", "email", "write",
                                      "volume", "version"}));
  // Comparing encoded text pins both the key order and the absence of any extra member.
  EXPECT_EQ(json::encode(*properties.find("volume")), R"({"type":"string"})");
  EXPECT_EQ(
      json::encode(*properties.find("write")),
      R"({"type":"boolean","description":"Grant read/write when true, read-only when false."})");
  // The dash is U+2013 in UTF-8, written as is.
  EXPECT_EQ(properties.find("label")->find("description")->string(),
            "Deployment display name or shared volume name (1\xE2\x80\x93"
            "256 UTF-8 bytes).");
  // after accepts null, a string, or one of two closed object shapes. Each object lists its
  // required members and forbids others with additionalProperties false, and all of that is part
  // of the compared text.
  EXPECT_EQ(json::encode(*properties.find("after")),
            R"({"description":"Deployment list cursor, previous logs cursor, or wait-changes )"
            R"(generation/sequence cursor.","oneOf":[{"type":"null"},{"type":"string"},)"
            R"({"type":"object","properties":{"generation":{"type":"string"},)"
            R"("sequence":{"type":"integer"}},"required":["generation","sequence"],)"
            R"("additionalProperties":false},{"type":"object","properties":)"
            R"({"service":{"type":"string"},"instance":{"type":"integer"},)"
            R"("next":{"type":"integer"}},"required":["service","instance","next"],)"
            R"("additionalProperties":false}]})");
}

}  // namespace
}  // namespace tovanel::mcp
