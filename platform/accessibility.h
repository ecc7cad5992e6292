#pragma once
// The accessibility port: another application's user-interface elements, their attributes and
// actions, in the vocabulary of the roles and attribute names the core understands (AXButton,
// AXTitle, AXPress, …). Backends present their own toolkit in these words.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/geometry.h"

namespace qc {

// Error codes of the accessibility interface; numeric values as agents may see them in messages.
enum class AxError : int32_t {
  Success = 0,
  Failure = -25200,
  IllegalArgument = -25201,
  InvalidElement = -25202,
  InvalidObserver = -25203,
  CannotComplete = -25204,
  AttributeUnsupported = -25205,
  ActionUnsupported = -25206,
  NotImplemented = -25208,
  ApiDisabled = -25211,
  NoValue = -25212,
};

// What a backend keeps to find one element again. Two handles of the same user-interface object
// are equal and hash alike, even when they were obtained on different reads.
class ElementHandle {
 public:
  virtual ~ElementHandle() = default;
  virtual bool same(const ElementHandle& other) const = 0;
  virtual size_t hash() const = 0;
};

class Element {
 public:
  Element() = default;
  explicit Element(std::shared_ptr<const ElementHandle> handle) : handle_(std::move(handle)) {}
  explicit operator bool() const { return handle_ != nullptr; }
  const ElementHandle* handle() const { return handle_.get(); }
  friend bool operator==(const Element& a, const Element& b) {
    if (a.handle_ == b.handle_) return true;
    return a.handle_ && b.handle_ && a.handle_->same(*b.handle_);
  }
  size_t hash() const { return handle_ ? handle_->hash() : 0; }

 private:
  std::shared_ptr<const ElementHandle> handle_;
};

struct ElementHash {
  size_t operator()(const Element& e) const { return e.hash(); }
};

// A number as the accessibility interface carries it; `boolean` marks the platform's true/false.
struct Number {
  double value = 0;
  bool boolean = false;
};

using AxValue = std::variant<std::monostate, std::string, Number, Point, Size, Element, std::vector<Element>>;

// One attribute read: a value, or the error code that stood in its place.
struct AxRead {
  AxError error = AxError::NoValue;
  AxValue value;
  bool ok() const { return error == AxError::Success; }
};

// When a reader asks for an attribute of the elements it examines.
enum class Asked {
  Always,
  // Only of elements with neither AXTitle nor AXDescription (where a name is looked for elsewhere).
  Nameless,
  // Only of elements that may get an entry: those with a title, a description or a label
  // (AXTitleUIElement), and those whose role is not a layout role (AXGroup, AXUnknown,
  // AXScrollArea, AXSplitGroup, AXMenu …).
  Presented,
};

struct Planned {
  std::string_view attribute;
  Asked when;
};

// Everything a reader reads of each element it examines, declared once by the reader so that a
// backend that fetches ahead fetches exactly that.
using ReadPlan = std::vector<Planned>;

class Accessibility {
 public:
  virtual ~Accessibility() = default;
  virtual AxRead attribute(const Element& element, std::string_view name) = 0;
  virtual AxError actionNames(const Element& element, std::vector<std::string>& names) = 0;
  virtual AxError perform(const Element& element, std::string_view action) = 0;
  virtual AxError isSettable(const Element& element, std::string_view name, bool& settable) = 0;
  virtual AxError set(const Element& element, std::string_view name, const AxValue& value) = 0;
  // The application element of a process; its attributes are AXMainWindow, AXFocusedWindow,
  // AXWindows and AXMenuBar.
  virtual Element application(int32_t pid) = 0;
  // Bounds every later call made through this element (and those read from it).
  virtual void setTimeout(const Element& element, double seconds) = 0;
  // Whether this process may use the accessibility interface; never asks the person.
  virtual bool trusted() = 0;
  // The same check, or nothing when it could not tell (the system did not answer in time).
  virtual std::optional<bool> trust() { return trusted(); }
  // The same check, asking the person to allow it where the platform can.
  virtual bool trustedPrompting() = 0;
  // A number that stays the same while the process runs and nothing about the desktop's windows
  // changed (none appeared, went, moved, was resized or restacked, the focus stayed), so that what
  // was learnt about its windows still holds; nothing when the backend cannot tell, or the process
  // has ended. Cheap: one round trip at most.
  virtual std::optional<uint64_t> windowsState(int32_t) { return std::nullopt; }
  // From now on a change of this window's title changes windowsState too, so that its title can be
  // kept with the rest.
  virtual void watchTitle(const Element&) {}
  // How many change events (children, names, values, states, boxes) the application of this
  // application element has sent since the backend began to listen, which it may do from the first
  // call on; nothing when this backend does not hear them.
  virtual std::optional<uint64_t> changeEvents(const Element&) { return std::nullopt; }
  // A hint that these elements are about to be read as `plan` says: a backend that talks to another
  // process can fetch them together. Reading stays correct without it.
  virtual void prefetch(const std::vector<Element>&, const ReadPlan&) {}
  // Forgets what was learnt about elements in this request, so that the next reads ask the
  // applications again (after an action whose effect comes a moment later).
  virtual void forget() {}
};

}  // namespace qc
