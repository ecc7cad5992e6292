// The runtime's configuration module, written from the person's choices before every series of
// runtime calls. Every outside text (names, paths) enters it only as a JSON string literal.

#include "platform/bundle.h"
#include "process/globals.h"
#include "route/files.h"
#include "route/route.h"
#include "base/json_value.h"

namespace qc {

namespace {
// NAME stands in a line comment: a line end in it would let the rest of it run as code.
std::string oneLine(std::string text) {
  for (const char* end : {"\r\n", "\n", "\r", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
    std::string_view what(end);
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      text.replace(at, what.size(), " ");
  }
  return text;
}
}  // namespace

std::string Route::quoted(const std::string& text) {
  std::string list;
  try {
    list = nlohmann::json::array({text}).dump();
  } catch (const nlohmann::json::exception&) {
    list = R"([""])";  // text that is not UTF-8
  }
  return list.substr(1, list.size() - 2);
}

void Route::write() {
  if (!makeFolders(folder)) return;

  nlohmann::json options = nlohmann::json::object();
  options["apps"] = chosen("apps");
  options["helper"] = {ownExecutable(), "connect"};
  if (auto folders = chosen("folders"); !folders.empty()) options["folders"] = folders;
  if (auto coding = chosen("coding"); !coding.empty()) options["coding"] = {{"folders", coding}};
  if (on("camera")) options["camera"] = true;
  if (on("microphone")) options["microphone"] = true;
  std::string written;
  try {
    written = options.dump(2);  // keys sorted: the object keeps them in order
  } catch (const nlohmann::json::exception&) {
    written = "{ apps: [] }";
  }

  std::string text = "// Written by " + oneLine(NAME) +
                     ". What is allowed here is chosen in its menu.\nimport { defineConfig } from " +
                     quoted(control + "/node_modules/@quorvane/harness/dist/index.js") +
                     ";\nimport { computerControl } from " + quoted(control + "/index.ts") +
                     ";\n\nconst options = " + written +
                     ";\n\nexport default defineConfig({ name: \"control\", plugins: [computerControl(options)] });\n";
  replaceFile(folder + "/quorvane.config.ts", text);
}

}  // namespace qc
