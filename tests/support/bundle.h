#pragma once
// Lays out <folder>/<Name>.app with Contents/MacOS/quorvane-control (a copy of the built helper)
// and Contents/Info.plist, so tests run the helper as it runs from an installed bundle; or an
// installation under a prefix, as a package puts it.

#include <map>
#include <string>

namespace qc {

enum class PlistForm { Xml, Binary };

struct TestBundle {
  std::string path;        // the .app folder, or the installation's resource folder
  std::string executable;  // Contents/MacOS/quorvane-control, or <prefix>/bin/quorvane-control
  std::string contents;    // where Info.plist, Resources/ and Helpers/ are
};

// `info` holds the string keys of the Info.plist.
TestBundle makeBundle(const std::string& folder, const std::string& name,
                      const std::map<std::string, std::string>& info, PlistForm form = PlistForm::Xml);

// Lays out <prefix>/bin/quorvane-control (a copy of the built helper) and the resource folder
// <prefix>/share/quorvane-control with its Info.plist and Resources/.
TestBundle makeInstalled(const std::string& prefix, const std::map<std::string, std::string>& info);

// The path of this machine's node, looked up on PATH; empty when there is none.
std::string nodePath();

// Gives the bundle the remote connection's runtime: Helpers/node in its contents, a link to this
// machine's node, and Resources/control, the small test package of tests/fixtures/control.
void addRuntime(const TestBundle& bundle);

}  // namespace qc
