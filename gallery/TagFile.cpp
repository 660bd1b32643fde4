/*
 * Reads and writes the design settings file through TwkParser. Loading decodes the file's bytes
 * and parses them with a callback that turns each TagItem tag into a list entry. Saving goes the
 * other way: it builds one TagItem tag per list item and lets the parser's BuildSource produce the
 * text.
 */
#include "gallery/TagFile.h"

#include <sstream>

#include "gallery/TextFile.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/CodePage.h"
#include "platform/win/WinFiles.h"

namespace gallery {

// Always returns an empty string, so the parse inserts nothing and leaves the parser's text as it
// was.
std::string TagItemFileCallback(TwkTagEditor& list, const TwkTag* tag) {
  if (!tag || tag->Kind == tkClosing) return {};
  if (win::AsciiLower(tag->Name) != "tagitem") return {};
  std::string name;
  std::string value;
  for (const auto& attrib : tag->Attribs) {
    const std::string key = win::AsciiLower(attrib->Name);
    if (key == "name") {
      name = attrib->Value;
    } else if (key == "value") {
      value = attrib->Value;
    }
  }
  list.Add(name, value);
  return {};
}

bool LoadTagFile(TwkTagEditor& list, const std::string& path) {
  // A read that fails after opening leaves bytes empty: nothing is added.
  std::string bytes;
  // Only an open failure throws. A ReadFailed result leaves bytes empty, so the parse finds no
  // tags.
  if (TryReadWholeFile(path, bytes) == ReadResult::OpenFailed) {
    throw vcl::EFOpenError(OpenErrorMessage(path));
  }
  TwkParser parser;
  std::istringstream stream(win::DecodeText(bytes));
  parser.LoadFromStream(stream);
  // The lambda holds list by reference; it runs only during the Parse call below.
  parser.SetCallback([&list](const TwkTag* tag) { return TagItemFileCallback(list, tag); });
  parser.Parse();
  return true;
}

void ItemsToTags(const TwkTagEditor& list, TwkParser& parser) {
  // Clearing first keeps tags from an earlier use of the parser out of the built text.
  parser.ClearTags();
  for (const auto& item : list.Items) {
    parser.AddTag("TagItem", tkSelfClosing);
    parser.AddAttrib("name", item->Name);
    parser.AddAttrib("value", item->Value);
  }
  parser.BuildSource();
}

bool SaveTagFile(const TwkTagEditor& list, const std::string& path) {
  TwkParser parser;
  ItemsToTags(list, parser);
  WriteWholeFile(path, parser.Source);
  return true;
}

}  // namespace gallery
