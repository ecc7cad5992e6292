#pragma once
// Folders the program makes for itself: only the user who runs it may enter them.

#include <string>

// Makes `path` and every missing parent with permissions 0700; folders that exist are left as they
// are. Throws std::system_error naming the folder that could not be made.
void createFolders(const std::string& path);
