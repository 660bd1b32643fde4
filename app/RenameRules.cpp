#include "app/RenameRules.h"

#include "platform/win/CodePage.h"

namespace renaming {

NameParts SplitName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

namespace {
// The affix's bytes for a name: UTF-8 as typed, or code page 1252 beside
// an 8-bit name when every character of the affix has a place there.
std::string AffixBytesFor(const std::string& name, const std::string& affix) {
  if (win::IsValidUtf8(name)) return affix;
  const std::string cp1252 = win::EncodeText(affix, win::TextEncoding::Cp1252);
  return win::Cp1252ToUtf8(cp1252) == affix ? cp1252 : affix;
}
}  // namespace

std::string AffixedName(const std::string& name, bool postfix, const std::string& affix) {
  const NameParts parts = SplitName(name);
  const std::string bytes = AffixBytesFor(name, affix);
  return (postfix ? parts.base + bytes : bytes + parts.base) + parts.extension;
}

bool IsAcceptableName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace renaming
