#pragma once
// Accessibility over AT-SPI2, presented in the port's words: AT-SPI roles as AX roles, the state
// set as AXEnabled/AXFocused/AXSelected/AXExpanded and check values, extents as AXPosition and
// AXSize, and the application element answering for its windows and menu bar. An element is the
// object's (bus name, object path).

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/accessibility.h"
#include "platform/linux/linux_desktop.h"

namespace qc {

class LinuxAccessibility : public Accessibility {
 public:
  explicit LinuxAccessibility(std::shared_ptr<LinuxDesktop> desktop) : desktop_(std::move(desktop)) {}

  AxRead attribute(const Element& element, std::string_view name) override;
  AxError actionNames(const Element& element, std::vector<std::string>& names) override;
  AxError perform(const Element& element, std::string_view action) override;
  AxError isSettable(const Element& element, std::string_view name, bool& settable) override;
  AxError set(const Element& element, std::string_view name, const AxValue& value) override;
  Element application(int32_t pid) override;
  void setTimeout(const Element& element, double seconds) override;
  bool trusted() override;
  std::optional<bool> trust() override { return desktop_->trust(); }
  bool trustedPrompting() override;
  std::optional<uint64_t> windowsState(int32_t pid) override;
  void watchTitle(const Element& window) override;
  std::optional<uint64_t> changeEvents(const Element& app) override;
  // Fetches what `plan` says of the elements, and remembers the plan: looking below an element
  // fetches ahead what the last plan names.
  void prefetch(const std::vector<Element>& elements, const ReadPlan& plan) override;
  void forget() override { desktop_->tree.forget(); }

 private:
  AxRead applicationAttribute(const Ref& app, std::string_view name);
  // The application's windows, and the one it works in.
  std::vector<Ref> windows(const Ref& app);
  Ref mainWindow(const Ref& app);
  Ref menuBar(const Ref& app);
  // The children of an object as presented: menu bars are the application's, not the window's.
  std::vector<Ref> children(const Ref& ref);
  // The name of the item a combo box shows as chosen.
  AxRead selectedItem(const Ref& combo);
  // The items a combo box offers (AXOptions).
  std::vector<Ref> options(const Ref& combo);
  // The object that chooses this item (AXSelected): the list, tree or table that holds it, or the
  // combo box whose pop-up holds it; nothing when none can.
  Ref chooser(const Basics& item);
  AxError choose(const Ref& item, const Basics& basics);
  // The title of a window that has no accessible name: the window system's.
  std::string windowTitle(const Ref& window);
  // The address of the page an object is in (AXDocumentURL).
  AxRead documentUrl(const Ref& ref);
  // The role of the object above a menu, which decides how the menu is presented.
  uint32_t parentRole(const Basics& basics);

  // Whether an object is shown at all (see shownAtAll), and so read; what is not is left out.
  bool shown(const Basics& basics);
  // Whether an object's children are read: not for window furniture, nor for what is not shown.
  bool enters(const Basics& basics);

  // The facts the last plan names for an object with these basics.
  Need plannedNeeds(const Basics& basics);

  std::shared_ptr<LinuxDesktop> desktop_;
  std::vector<std::pair<std::string, Asked>> plan_;
};

// The object an element stands for; nothing for an element of another backend.
const Ref* refOf(const Element& element);
// The element of an object.
Element atspiElement(const Ref& ref);

}  // namespace qc
