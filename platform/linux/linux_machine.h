#pragma once
#include "platform/machine.h"

// Hello's values, the words of a Linux desktop and the XDG folders.
class LinuxMachine : public Machine {
 public:
  const Words& words() override;
  std::string user() override;
  std::string host() override;
  Folders folders(const std::string& store) override;
};
