#pragma once
// Element references ("e1", "e2", …) that agents hold instead of elements. Touched only on `work`.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "access/target.h"
#include "platform/accessibility.h"

// What a reference stands for, as it was when last given out.
struct Known {
  Element element;
  std::string app;   // the bundle identifier of the request that gave it out
  std::string role;  // role word
  std::string name;
};

extern std::unordered_map<std::string, Known> refs;
extern std::unordered_map<Element, std::string, ElementHash> named;
extern int64_t counted;

// Forgets every reference given out so far; the numbering goes on where it was.
void forgetReferences();
