#pragma once
#include <memory>

#include "platform/linux/linux_desktop.h"
#include "platform/machine.h"

namespace qc {

// Hello's values, the words of a Linux desktop and the XDG folders.
class LinuxMachine : public Machine {
 public:
  // The words are made here: the desktop's window system, when it has one, adds its own.
  explicit LinuxMachine(std::shared_ptr<LinuxDesktop> desktop = nullptr);
  const Words& words() override;
  std::string user() override;
  std::string host() override;
  Folders folders(const std::string& store) override;
  // What the last request learnt about the desktop is forgotten before the next.
  void refresh() override {
    if (desktop_) desktop_->refresh();
  }

 private:
  std::shared_ptr<LinuxDesktop> desktop_;
  Words words_;
};

}  // namespace qc
