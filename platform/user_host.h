#pragma once
// The login name, host name and home folder of the user this process runs as.

#include <string>

namespace qc {

std::string loginName();
std::string hostName();
std::string homeFolder();

}  // namespace qc
