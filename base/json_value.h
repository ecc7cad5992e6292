#pragma once
// JSON values in full: for the files that build, read, copy or hold them (base/json.h names them
// only).

#include <nlohmann/json.hpp>

#include "base/json.h"
