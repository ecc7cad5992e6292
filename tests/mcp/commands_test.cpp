// The one table of commands (request/commands.h) against what is made from it and what is written
// beside it: the protocol's dispatch, the parsing of each command's params, the MCP tools' input
// schemas, and README's command table (the rows "| `method` | … |" under "| method | … |", looked
// for in README.md and docs/*.md). A command or parameter added in one place and not the others
// fails here.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "mcp/tools.h"
#include "protocol/answer.h"
#include "request/commands.h"
#include "request/parse.h"
#include "base/json_value.h"

namespace qc {

namespace {
std::vector<std::string_view> paramNames(const CommandSpec& command) {
  std::vector<std::string_view> names;
  for (const Param& param : command.params) names.push_back(param.name);
  return names;
}

// The rows of the command table: the method of each row to the row's text, with the file and
// line it was found at for messages.
struct Row {
  std::string text;
  std::string where;
};

std::multimap<std::string, Row> readmeRows() {
  std::vector<std::filesystem::path> files{std::filesystem::path(QC_SOURCE_DIR) / "README.md"};
  const std::filesystem::path docs = std::filesystem::path(QC_SOURCE_DIR) / "docs";
  if (std::filesystem::is_directory(docs))
    for (const auto& entry : std::filesystem::directory_iterator(docs))
      if (entry.path().extension() == ".md") files.push_back(entry.path());
  const std::regex header(R"(^\|\s*method\s*\|)");
  const std::regex row(R"(^\|\s*`([^`]+)`\s*\|(.*)\|\s*$)");
  std::multimap<std::string, Row> rows;
  for (const auto& file : files) {
    std::ifstream in(file);
    std::string line;
    bool inTable = false;
    for (int number = 1; std::getline(in, line); ++number) {
      if (std::regex_search(line, header)) {
        inTable = true;
        continue;
      }
      if (!inTable) continue;
      if (line.rfind("|", 0) != 0) {
        inTable = false;
        continue;
      }
      std::smatch found;
      if (std::regex_match(line, found, row))
        rows.emplace(found[1].str(), Row{found[2].str(), file.filename().string() + ":" + std::to_string(number)});
    }
  }
  return rows;
}
}  // namespace

TEST(CommandTable, IsTheProtocolsTableInItsOrder) {
  std::vector<std::string_view> named;
  for (const CommandSpec& command : commandTable()) named.push_back(command.name);
  EXPECT_EQ(named, methods());
}

TEST(CommandTable, ParsingReadsEveryParameterOfTheTableAndNoOther) {
  for (const CommandSpec& command : commandTable())
    EXPECT_EQ(parsedParams(command.name), paramNames(command)) << command.name;
}

TEST(CommandTable, MakesTheMcpInputSchemas) {
  for (const CommandSpec& command : commandTable()) {
    const Tool* made = tool(command.name);
    ASSERT_TRUE(made) << command.name;
    std::vector<std::string> properties, required, wanted, wantedRequired;
    const Json members = made->inputSchema.value("properties", Json::object());
    for (const auto& [name, schema] : members.items()) {
      properties.push_back(name);
      EXPECT_TRUE(schema.contains("description")) << command.name << " " << name;
    }
    const Json named = made->inputSchema.value("required", Json::array());
    for (const Json& name : named) required.push_back(name);
    for (const Param& param : command.params) {
      wanted.emplace_back(param.name);
      if (param.required) wantedRequired.emplace_back(param.name);
    }
    EXPECT_EQ(properties, wanted) << command.name;
    EXPECT_EQ(required, wantedRequired) << command.name;
    EXPECT_EQ(made->title, command.title);
    EXPECT_EQ(made->readOnly, command.readOnly) << command.name;
  }
}

TEST(CommandTable, IsTheReadmesCommandTable) {
  const auto rows = readmeRows();
  ASSERT_FALSE(rows.empty()) << "no \"| method | … |\" table in README.md or docs/*.md";
  for (const auto& [method, row] : rows)
    EXPECT_TRUE(commandSpec(method)) << row.where << ": `" << method << "` is no command of request/commands.cpp";
  for (const CommandSpec& command : commandTable()) {
    const std::string method(command.name);
    ASSERT_EQ(rows.count(method), 1u) << "README's command table has " << rows.count(method) << " rows for `" << method
                                      << "`";
    const Row& row = rows.find(method)->second;
    for (const Param& param : command.params) {
      // Every window command's `app` is said once above the table.
      if (param.name == "app") continue;
      const std::string name(param.name);
      EXPECT_TRUE(row.text.find("`" + name + "`") != std::string::npos ||
                  row.text.find("\"" + name + "\"") != std::string::npos)
          << row.where << ": the row of `" << method << "` does not mention its parameter `" << name << "`";
    }
  }
}

}  // namespace qc
