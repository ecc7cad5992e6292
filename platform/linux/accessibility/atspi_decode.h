#pragma once
// What an application's accessibility replies say, as the backend's values, with bounds on each:
// the replies are outside input, and an application may answer with anything the wire allows (a
// name of a hundred megabytes, a list of millions of children, objects of another application).
// The bounds are well above what real applications give: a long web page's cache has some ten
// thousand objects, a spreadsheet's table millions of cells but is never listed whole (see huge()).
//
// Threads: plain functions of their arguments.

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/linux/accessibility/atspi_bus.h"
#include "platform/linux/accessibility/atspi_roles.h"

namespace qc {

// Interfaces an object can offer, as bits.
inline constexpr uint32_t ACTION = 1u << 0;
inline constexpr uint32_t COMPONENT = 1u << 1;
inline constexpr uint32_t EDITABLE_TEXT = 1u << 2;
inline constexpr uint32_t TEXT = 1u << 3;
inline constexpr uint32_t VALUE = 1u << 4;
inline constexpr uint32_t SELECTION = 1u << 5;
inline constexpr uint32_t APPLICATION = 1u << 6;
inline constexpr uint32_t TABLE = 1u << 7;
inline constexpr uint32_t COLLECTION = 1u << 8;

struct Basics {
  uint32_t role = 0;
  std::string name;
  std::string description;
  States states = 0;
  uint32_t interfaces = 0;
  int32_t childCount = 0;
  Ref parent;
};

// The longest name, description, action name or attribute kept, in bytes.
inline constexpr size_t MOST_NAME = 64 * 1024;
// The longest text content kept (an editor's whole buffer).
inline constexpr size_t MOST_TEXT = 1024 * 1024;
// The most children (or relation targets) of one object taken from one reply.
inline constexpr size_t MOST_CHILDREN = 10000;
// The most objects taken from an application's cache; the others are asked one by one.
inline constexpr size_t MOST_CACHED = 50000;
// The most attributes of one object.
inline constexpr size_t MOST_ATTRIBUTES = 256;

// `text` cut to at most `most` bytes, at the start of a character.
std::string boundedText(const char* text, size_t most = MOST_NAME);
uint32_t interfacesOf(GVariantIter* names);
States statesOf(GVariantIter* words);
// The objects of an "a(so)" list that belong to the application `own`, at most MOST_CHILDREN: one
// of another application listed as a child or relation target is not this application's (acting
// on it would act on that application). `over` gets how many were left out for the bound.
std::vector<Ref> refsOf(GVariant* list, const std::string& own, size_t* over = nullptr);
// The object of a "((so))" reply when it belongs to `own`; empty otherwise.
Ref refOf(GVariant* reply, const std::string& own);
std::map<std::string, std::string> attributesOf(GVariant* dictionary);

// The cache's reply layout understood here.
inline constexpr const char* CACHE_REPLY = "(a((so)(so)(so)iiassusau))";
// Hands over each object of a Cache.GetItems reply that belongs to `own`, with its basics (its
// states as the toolkit gives them), at most MOST_CACHED; an object cached without its child count
// (-1, one that manages its descendants) is left out. False when the reply has another layout.
bool cacheItemsOf(GVariant* reply, const std::string& own, const std::function<void(const Ref&, Basics)>& item);

}  // namespace qc
