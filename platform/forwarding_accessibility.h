#pragma once
// An accessibility port that passes every call on to another: the base of wrappers that watch or
// change a few calls (the benchmark's recording of reads, the tests' check of the read plan).

#include <memory>
#include <utility>

#include "platform/accessibility.h"

namespace qc {

class ForwardingAccessibility : public Accessibility {
 public:
  explicit ForwardingAccessibility(std::unique_ptr<Accessibility> inner) : inner_(std::move(inner)) {}

  AxRead attribute(const Element& element, std::string_view name) override { return inner_->attribute(element, name); }
  AxError actionNames(const Element& element, std::vector<std::string>& names) override {
    return inner_->actionNames(element, names);
  }
  AxError perform(const Element& element, std::string_view action) override { return inner_->perform(element, action); }
  AxError isSettable(const Element& element, std::string_view name, bool& settable) override {
    return inner_->isSettable(element, name, settable);
  }
  AxError set(const Element& element, std::string_view name, const AxValue& value) override {
    return inner_->set(element, name, value);
  }
  Element application(int32_t pid) override { return inner_->application(pid); }
  void setTimeout(const Element& element, double seconds) override { inner_->setTimeout(element, seconds); }
  bool trusted() override { return inner_->trusted(); }
  std::optional<bool> trust() override { return inner_->trust(); }
  bool trustedPrompting() override { return inner_->trustedPrompting(); }
  void prefetch(const std::vector<Element>& elements, const ReadPlan& plan) override {
    inner_->prefetch(elements, plan);
  }

 protected:
  Accessibility& inner() { return *inner_; }

 private:
  std::unique_ptr<Accessibility> inner_;
};

}  // namespace qc
