#include "platform/linux/tray/zenity.h"

#include <gio/gio.h>

#include <cstdio>

#include "platform/linux/dbus/glib_handles.h"
#include "platform/linux/dbus/glib_loop.h"

namespace qc {

namespace {
struct Outcome {
  bool ran = false;    // zenity started and ended by itself
  int status = -1;     // its exit status
  std::string out;     // its standard output
  std::string whyNot;  // when it did not run
};

// Runs zenity with `arguments` and waits, iterating the main loop, for it to end.
Outcome zenity(const std::vector<std::string>& arguments) {
  Outcome outcome;
  GCharPtr program(g_find_program_in_path("zenity"));
  if (!program) {
    outcome.whyNot = "zenity is not installed (not found on PATH)";
    return outcome;
  }
  std::vector<const gchar*> argv{program.get()};
  for (const auto& each : arguments) argv.push_back(each.c_str());
  argv.push_back(nullptr);
  GError* raw = nullptr;
  GObjectPtr<GSubprocess> child(g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, &raw));
  ErrorPtr error(raw);
  if (!child) {
    outcome.whyNot = std::string("zenity cannot be started: ") + error->message;
    return outcome;
  }
  struct Wait {
    bool done = false;
    GBytes* out = nullptr;
    GError* error = nullptr;
  } wait;
  g_subprocess_communicate_async(
      child.get(), nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* wait = static_cast<Wait*>(data);
        g_subprocess_communicate_finish(G_SUBPROCESS(source), result, &wait->out, nullptr, &wait->error);
        wait->done = true;
      },
      &wait);
  iterateUntil(wait.done);
  ErrorPtr failed(wait.error);
  if (wait.out) {
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(wait.out, &size));
    outcome.out.assign(bytes ? bytes : "", size);
    g_bytes_unref(wait.out);
  }
  if (failed) {
    outcome.whyNot = std::string("zenity failed: ") + failed->message;
    return outcome;
  }
  if (!g_subprocess_get_if_exited(child.get())) {
    outcome.whyNot = "zenity was ended by a signal";
    return outcome;
  }
  outcome.status = g_subprocess_get_exit_status(child.get());
  // 0 and 1 are the person's answers; anything else is zenity unable to show its dialog (no
  // display, say), and whatever it printed on standard error has gone to ours.
  if (outcome.status != 0 && outcome.status != 1) {
    outcome.whyNot = "zenity could not show the dialog (exit status " + std::to_string(outcome.status) + ")";
    return outcome;
  }
  outcome.ran = true;
  if (!outcome.out.empty() && outcome.out.back() == '\n') outcome.out.pop_back();
  return outcome;
}

std::vector<std::string> buttonsOf(const Alert& alert) {
  return alert.buttons.empty() ? std::vector<std::string>{"OK"} : alert.buttons;
}
}  // namespace

std::vector<std::string> zenityAlertArguments(const Alert& alert) {
  const auto buttons = buttonsOf(alert);
  std::string text = alert.message;
  if (!alert.informative.empty()) text += "\n\n" + alert.informative;
  // The texts are shown as they stand: error messages may hold paths with "<" or "&" that zenity
  // would otherwise read as markup.
  std::vector<std::string> arguments;
  if (buttons.size() == 1) {
    arguments = {"--error", "--no-markup", "--text=" + text, "--ok-label=" + buttons[0]};
    return arguments;
  }
  // The first button is the default; the last one is what closing the dialog answers, and the
  // ones between are zenity's extra buttons.
  arguments = {"--question", "--no-markup", "--text=" + text, "--ok-label=" + buttons.front(),
               "--cancel-label=" + buttons.back()};
  for (size_t i = 1; i + 1 < buttons.size(); ++i) arguments.push_back("--extra-button=" + buttons[i]);
  return arguments;
}

size_t zenityAlert(const Alert& alert) {
  const auto buttons = buttonsOf(alert);
  // When nobody can choose, the last button: the one that changes nothing where there are several
  // ("Cancel" of a confirmation), and the only one otherwise.
  const size_t nobody = buttons.size() - 1;
  Outcome outcome = zenity(zenityAlertArguments(alert));
  if (!outcome.ran) {
    std::fprintf(stderr, "%s; the alert \"%s\" is answered \"%s\"\n", outcome.whyNot.c_str(), alert.message.c_str(),
                 buttons[nobody].c_str());
    return nobody;
  }
  if (outcome.status == 0) return 0;
  // An extra button prints its title and ends with 1, as cancelling does without printing.
  for (size_t i = 1; i + 1 < buttons.size(); ++i)
    if (outcome.out == buttons[i]) return i;
  return nobody;
}

std::optional<std::string> zenityFolder() {
  Outcome outcome = zenity({"--file-selection", "--directory", "--ok-label=Allow"});
  if (!outcome.ran) {
    std::fprintf(stderr, "%s; no folder is chosen\n", outcome.whyNot.c_str());
    return std::nullopt;
  }
  if (outcome.status != 0 || outcome.out.empty()) return std::nullopt;
  return outcome.out;
}

}  // namespace qc
