#pragma once
// What differs from one desktop to another besides the ports proper: hello's values, the words that
// name the machine and its settings, and where the program keeps its files.

#include <string>

namespace qc {

struct Words {
  std::string system;       // hello's "system"
  std::string thisMachine;  // "this Mac", "this computer"
  std::string accessibilityFix;
  std::string screenRecordingFix;
  std::string accessibilityRefused;    // the message of a window command without the permission
  std::string openFrom;                // where the person opens the application from ("Applications")
  std::string screenRecordingRefused;  // the message of a capture command without the permission
  std::string fileManager;             // what shows a folder to the person ("Finder")
};

struct Folders {
  std::string support;     // the application-support folder of the store
  std::string recordings;  // the recordings folder of the store
};

class Machine {
 public:
  virtual ~Machine() = default;
  virtual const Words& words() = 0;
  virtual std::string user() = 0;
  virtual std::string host() = 0;
  virtual Folders folders(const std::string& store) = 0;
  // Called before each request and each menu snapshot: a backend may bring its view of the
  // desktop up to date here.
  virtual void refresh() {}
};

}  // namespace qc
