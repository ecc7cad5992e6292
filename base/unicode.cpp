/*
 * Passes text through ICU: UTF-8 becomes a UnicodeString, is mapped, folded or counted there, and
 * mapped text comes back as UTF-8. Shortening and trimming work on the UTF-8 bytes themselves, so
 * trimming answers a view into the caller's text, which must outlive it.
 */
#include "base/unicode.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace qc {

namespace {
icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}
}  // namespace

std::u16string utf16(std::string_view text) {
  icu::UnicodeString converted = unicode(text);
  // getBuffer() promises no zero at the end, so the length is given; the copy outlives
  // `converted`.
  return std::u16string(converted.getBuffer(), static_cast<size_t>(converted.length()));
}

std::string utf8(std::u16string_view text) {
  return utf8(icu::UnicodeString(text.data(), static_cast<int32_t>(text.size())));
}

std::string lowered(std::string_view text) { return utf8(unicode(text).toLower(icu::Locale::getRoot())); }

std::string uppered(std::string_view text) { return utf8(unicode(text).toUpper(icu::Locale::getRoot())); }

std::string folded(std::string_view text) { return utf8(unicode(text).foldCase(U_FOLD_CASE_DEFAULT)); }

std::string firstCharacters(std::string text, size_t count) {
  size_t seen = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xc0) == 0x80) continue;  // inside a character
    // Cuts at the lead byte of the first character not wanted: "né!" with count 2 meets its third
    // lead byte at offset 3 and keeps 3 bytes. A count past the end leaves the text whole.
    if (seen++ == count) {
      text.erase(at);
      break;
    }
  }
  return text;
}

size_t characters(std::string_view text) {
  icu::UnicodeString converted = unicode(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> breaks(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  // Without a break iterator code points are counted instead, which can give more: "e" with a
  // combining accent is 2 here and 1 below.
  if (U_FAILURE(status) || !breaks) return static_cast<size_t>(converted.countChar32());
  breaks->setText(converted);
  size_t count = 0;
  for (int32_t at = breaks->next(); at != icu::BreakIterator::DONE; at = breaks->next()) ++count;
  return count;
}

namespace {
// The text without the code points `drop` accepts at its ends; ill-formed bytes stop the trimming.
template <typename Drop>
std::string_view trimmedBy(std::string_view text, Drop drop) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 c;
    // U8_NEXT moves `next` past the character and makes c negative for ill-formed bytes. start
    // follows only when the character is dropped, so the one that stops the loop stays.
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !drop(c)) break;
    start = next;
  }
  int32_t end = length;
  // Text dropped whole from the front leaves start equal to end, so this loop is passed over and
  // the view is empty.
  while (end > start) {
    int32_t before = end;
    UChar32 c;
    U8_PREV(bytes, start, before, c);
    if (c < 0 || !drop(c)) break;
    end = before;
  }
  return text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}
}  // namespace

std::string_view trimmedBlank(std::string_view text) {
  return trimmedBy(text, [](UChar32 c) { return u_isblank(c) != 0; });
}

std::string_view trimmedSpace(std::string_view text) {
  return trimmedBy(text, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
}

}  // namespace qc
