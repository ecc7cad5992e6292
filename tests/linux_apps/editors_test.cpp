// GTK 3 text editors: the dialog or alert a person sees the application asking in is where `window`,
// `read` and typing go while it is up, and an element of a tab that no longer shows is not acted on.

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/linux_apps/apps_desktop.h"
#include "tests/support/media.h"
#include "base/json_value.h"

namespace qc {

namespace {
const Json MOUSEPAD = {{"app", "org.xfce.mousepad"}};
const Json GEDIT = {{"app", "org.gnome.gedit"}};

// A file that does not exist yet gives an empty string, which lets a caller poll for it before it
// has been written.
std::string contentOf(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string titleOf(HeadlessSession& on, const Json& app) { return on.result("window", app).value("title", ""); }
}  // namespace

TEST(Mousepad, SaveAsAfterControlSIsTheTargetAndATypedPathWritesTheFile) {
  HeadlessSession& on = appsDesktop();
  const std::string main = titleOf(on, MOUSEPAD);
  EXPECT_NE(main.find("Mousepad"), std::string::npos) << main;
  // A null reply is how an action that has nothing to tell reports success.
  EXPECT_EQ(on.result("type", with(MOUSEPAD, {{"text", "written by the helper"}})), Json());
  EXPECT_EQ(on.result("key", with(MOUSEPAD, {{"combo", "ctrl+s"}})), Json());

  Json dialog = until([&] { return on.result("window", MOUSEPAD); },
                      [](const Json& w) { return w.value("title", "") == "Save As"; });
  ASSERT_EQ(dialog.value("title", ""), "Save As") << dialog.dump();
  // The name field takes the keys typed while the dialog is up: a whole path typed there names the
  // file. (The dialog's completion pop-up may take the first Return, as it does a person's.)
  const std::string path = on.home().file("saved.txt");
  // Selects the name the dialog suggests, so that the typed path replaces it instead of being
  // added to it.
  EXPECT_EQ(on.result("key", with(MOUSEPAD, {{"combo", "ctrl+a"}})), Json());
  EXPECT_EQ(on.result("type", with(MOUSEPAD, {{"text", path}})), Json());
  auto holdsPath = [&](const Json& tree) {
    return firstOf(entriesOf(tree), [&](const Json& e) { return e.value("value", "") == path; }).is_object();
  };
  // Waits for the whole path to be in the field, since a Return sent earlier could confirm half of
  // it.
  EXPECT_TRUE(holdsPath(until([&] { return on.result("read", MOUSEPAD); }, holdsPath)));
  // Starts as if the dialog had been seen, so the loop presses Return at least once.
  Json back = {{"title", "Save As"}};
  // Another Return is sent only while the dialog is still up, at most three in all; a reply
  // without a title counts as still up.
  for (int presses = 0; presses < 3 && back.value("title", "Save As") == "Save As"; ++presses) {
    EXPECT_EQ(on.result("key", with(MOUSEPAD, {{"combo", "return"}})), Json());
    back = until([&] { return on.result("window", MOUSEPAD); },
                 [](const Json& w) { return w.value("title", "") != "Save As"; }, 5);
  }
  EXPECT_NE(back.value("title", ""), "Save As");
  // The dialog can be gone before the text is on disk, so the file is polled until it holds
  // something.
  until([&] { return Json(contentOf(path)); }, [](const Json& text) { return !text.get<std::string>().empty(); });
  // The typed text is 21 characters long; whatever the editor puts after it, such as a final
  // newline, is not compared.
  EXPECT_EQ(contentOf(path).substr(0, 21), "written by the helper");
}

TEST(Gedit, AReferenceIntoATabThatNoLongerShowsIsRefused) {
  HeadlessSession& on = appsDesktop();
  on.result("open", GEDIT);
  // Uses `ask`, whose reply may lack a result, because the application may not have a window to
  // read yet.
  Json opened = until([&] { return on.ask("read", GEDIT); }, [](const Json& r) { return r.contains("result"); });
  // Asks for a box too, so the element chosen is one that has a place in the window.
  auto isEditor = [](const Json& e) { return e.value("role", "") == "textbox" && e.contains("box"); };
  Json editor = firstOf(entriesOf(opened.value("result", Json())), isEditor);
  ASSERT_TRUE(editor.is_object()) << opened.dump();
  // Kept from before the second tab opens: the test is about this old reference, so it must not be
  // read again.
  const Json ref = editor["ref"];
  // Shows that the reference works while its tab is in front, so the later refusals come from the
  // change of tab.
  EXPECT_EQ(on.result("fill", with(GEDIT, {{"ref", ref}, {"value", "first tab"}})), Json());

  EXPECT_EQ(on.result("key", with(GEDIT, {{"combo", "ctrl+t"}})), Json());
  auto tabs = [](const Json& tree) {
    int count = 0;
    for (const Json& e : entriesOf(tree)) count += e.value("role", "") == "tab";
    return count;
  };
  // The new tab has to be there before the refusals are tried; until then the first editor may
  // still show and the fill would succeed.
  EXPECT_EQ(tabs(until([&] { return on.result("read", GEDIT); }, [&](const Json& t) { return tabs(t) == 2; })), 2);

  // All three commands must refuse with the same words, those that change something as well as
  // `locate`, which only asks for a place.
  const std::string hidden = ref.get<std::string>() + " takes up no room in the window; read it again";
  EXPECT_EQ(on.error("fill", with(GEDIT, {{"ref", ref}, {"value", "second"}})), hidden);
  EXPECT_EQ(on.error("activate", with(GEDIT, {{"ref", ref}})), hidden);
  EXPECT_EQ(on.error("locate", with(GEDIT, {{"ref", ref}})), hidden);
}

TEST(Gedit, TheQuestionOnQuittingIsTheTargetWhileItIsUpAndTheMainWindowAfter) {
  HeadlessSession& on = appsDesktop();
  on.result("open", GEDIT);
  // Typing goes to the application's window, so it waits until there is one.
  until([&] { return on.ask("window", GEDIT); }, [](const Json& r) { return r.contains("result"); });
  // Unsaved text makes quitting ask first.
  EXPECT_EQ(on.result("type", with(GEDIT, {{"text", "not saved"}})), Json());
  EXPECT_EQ(on.result("key", with(GEDIT, {{"combo", "ctrl+q"}})), Json());

  Json question = until([&] { return on.result("window", GEDIT); },
                        [](const Json& w) { return w.value("title", "") == "Question"; });
  ASSERT_EQ(question.value("title", ""), "Question") << question.dump();
  auto picture = decodePicture(on.result("screenshot", GEDIT).value("data", ""));
  ASSERT_TRUE(picture);
  // The picture has the size `window` gave for the question, so both commands chose the dialog and
  // not the editor behind it.
  EXPECT_EQ(int(picture->width), question.value("width", 0));
  EXPECT_EQ(int(picture->height), question.value("height", 0));
  auto buttons = entriesOf(on.result("read", with(GEDIT, {{"filter", "interactive"}})));
  EXPECT_TRUE(named(buttons, "Close without Saving").is_object());
  Json cancel = named(buttons, "Cancel");
  ASSERT_TRUE(cancel.is_object());
  // Cancel leaves the application running with its text; closing without saving would end it and
  // leave no main window to come back to.
  EXPECT_EQ(on.result("activate", with(GEDIT, {{"ref", cancel["ref"]}})), Json());

  // Waits for the title to change first, as the question may stay up for a moment after its button
  // was activated.
  Json back = until([&] { return on.result("window", GEDIT); },
                    [](const Json& w) { return w.value("title", "") != "Question"; });
  EXPECT_NE(back.value("title", "").find("gedit"), std::string::npos) << back.dump();
}

}  // namespace qc
