#pragma once
// Lays out <folder>/<Name>.app with Contents/MacOS/quorvane-control (a copy of the built helper)
// and Contents/Info.plist, so tests run the helper as it runs from an installed bundle.

#include <map>
#include <string>

enum class PlistForm { Xml, Binary };

struct TestBundle {
  std::string path;        // the .app folder
  std::string executable;  // Contents/MacOS/quorvane-control
};

// `info` holds the string keys of the Info.plist.
TestBundle makeBundle(const std::string& folder, const std::string& name,
                      const std::map<std::string, std::string>& info, PlistForm form = PlistForm::Xml);

// The path of this machine's node, looked up on PATH; empty when there is none.
std::string nodePath();

// Gives the bundle the remote connection's runtime: Contents/Helpers/node, a link to this
// machine's node, and Contents/Resources/control, the small test package of tests/fixtures/control.
void addRuntime(const TestBundle& bundle);
