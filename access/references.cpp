#include "access/references.h"

std::unordered_map<std::string, Known> refs;
std::unordered_map<Element, std::string, ElementHash> named;
int64_t counted = 0;

void forgetReferences() {
  refs.clear();
  named.clear();
}
