#pragma once
// The ports of the simulated desktop, all reading one SimDesktop.

#include <memory>

#include "platform/platform.h"
#include "platform/sim/sim_desktop.h"

namespace qc {

class SimMachine : public Machine {
 public:
  explicit SimMachine(std::shared_ptr<SimDesktop> desktop) : desktop_(std::move(desktop)) {}
  const Words& words() override;
  std::string user() override;
  std::string host() override;
  Folders folders(const std::string& store) override;
  void refresh() override { desktop_->refresh(); }

 private:
  std::shared_ptr<SimDesktop> desktop_;
  Words words_;
};

class SimAccessibility : public Accessibility {
 public:
  explicit SimAccessibility(std::shared_ptr<SimDesktop> desktop) : desktop_(std::move(desktop)) {}
  AxRead attribute(const Element& element, std::string_view name) override;
  AxError actionNames(const Element& element, std::vector<std::string>& names) override;
  AxError perform(const Element& element, std::string_view action) override;
  AxError isSettable(const Element& element, std::string_view name, bool& settable) override;
  AxError set(const Element& element, std::string_view name, const AxValue& value) override;
  Element application(int32_t pid) override;
  void setTimeout(const Element&, double) override {}
  bool trusted() override;
  bool trustedPrompting() override { return trusted(); }
  std::optional<uint64_t> changeEvents(const Element&) override;

 private:
  std::shared_ptr<SimDesktop> desktop_;
};

class SimWorkspace : public Workspace {
 public:
  explicit SimWorkspace(std::shared_ptr<SimDesktop> desktop) : desktop_(std::move(desktop)) {}
  std::vector<RunningApp> running() override;
  std::vector<std::string> applicationFolders() override;
  std::optional<std::vector<InstalledEntry>> entries(const std::string& folder) override;
  std::optional<std::string> locate(const std::string& id) override;
  void open(const std::string& location, std::function<void(std::optional<std::string>)> done) override;
  bool openFolder(const std::string& path) override;
  bool openLink(const std::string& url) override;
  bool launchInBackground(const Bundle& bundle) override;

 private:
  bool opened(const Json& event);
  std::shared_ptr<SimDesktop> desktop_;
};

// Appends one event, as a line of JSON, to the desktop file's "events" file when it names one:
// input events, and the folders and web links the desktop is asked to open. Fails when the line
// cannot be written.
void recordEvent(SimDesktop& desktop, const Json& event);

// Every posted event is appended as one JSON line to the file the desktop's "events" member names;
// without one, events go nowhere. A file that cannot be written is an event that could not be made.
class SimEvents : public Events {
 public:
  explicit SimEvents(std::shared_ptr<SimDesktop> desktop) : desktop_(std::move(desktop)) {}
  void mouse(int32_t pid, MouseType type, double x, double y, MouseButton button, EventFlags flags,
             int64_t clicks) override;
  void scroll(int32_t pid, double x, double y, int32_t dy, int32_t dx, EventFlags flags) override;
  void key(int32_t pid, uint16_t code, bool down, EventFlags flags, const std::u16string& text) override;

 private:
  void write(const Json& event);
  std::shared_ptr<SimDesktop> desktop_;
};

}  // namespace qc
