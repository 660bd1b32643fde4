#include "gallery/TwkParser.h"

#include <exception>
#include <utility>

TwkParser::TwkParser() = default;

TwkParser::~TwkParser() { ClearTags(); }

void TwkParser::ClearTags() {
  Tags.clear();
  CurrentTag = nullptr;
}

bool TwkParser::At(std::size_t p, const std::string& marker) const {
  return p >= 1 && Source.compare(p - 1, marker.size(), marker) == 0;
}

void TwkParser::Parse() {
  State = psText;
  ClearTags();

  std::size_t p = 1;
  std::size_t length = Source.size();
  std::size_t lastCommentStart = 0;
  TwkTag* open = nullptr;
  bool escape = false;
  std::string tagName;
  std::string attribName;
  std::string value;
  std::string content;
  TwkAttrib* attrib = nullptr;

  // The last byte is never examined alone; every marker is recognised at its
  // first byte, so one that ends the text is still found.
  for (; p < length; ++p) {
    const char c = Source[p - 1];

    if (At(p, CloseMarker)) {
      p += CloseMarker.size() - 1;
      State = psText;
      if (open) {
        std::size_t at = p + 1;
        if (open->Kind == tkClosing) at = lastCommentStart;
        if (open->Kind == tkOpening) State = psContent;
        p += InsertCallbackText(static_cast<int>(at), open);
        length = Source.size();
        open = nullptr;
      }
      continue;
    }

    if (open && open->Kind == tkOpening && At(p, SelfCloseMarker)) {
      p += SelfCloseMarker.size() - 1;
      open->Kind = tkSelfClosing;
      open->Position = static_cast<int32_t>(p + 1);
      p += InsertCallbackText(static_cast<int>(p + 1), open);
      length = Source.size();
      open = nullptr;
      State = psText;
      continue;
    }

    switch (State) {
      case psContent:
        content += c;
        [[fallthrough]];
      case psText:
        if (At(p, OpenMarker)) {
          lastCommentStart = p;
          p += OpenMarker.size() - 1;
          State = psCommentHead;
        }
        break;
      case psCommentHead:
        if (At(p, Prefix)) {
          auto tag = std::make_unique<TwkTag>();
          open = tag.get();
          Tags.push_back(std::move(tag));
          tagName.clear();
          const std::size_t after = p + Prefix.size();  // 1-based
          open->Position = static_cast<int32_t>(lastCommentStart);
          if (after <= length && Source[after - 1] == '/') {
            open->Kind = tkClosing;
            open->Content = content;
            content.clear();
          } else {
            open->Kind = tkOpening;
          }
          p += Prefix.size() - 1;
          State = psTagName;
        }
        break;
      case psTagName:
        if (c == ' ') {
          open->Name = tagName;
          State = psBeforeAttrib;
        } else {
          tagName += c;
        }
        break;
      case psBeforeAttrib:
      case psAfterValue:
        if (c != ' ') {
          attribName.assign(1, c);
          State = psAttribName;
        }
        break;
      case psAttribName:
        if (c == ' ' || c == '=') {
          auto a = std::make_unique<TwkAttrib>();
          a->Name = attribName;
          attrib = a.get();
          open->Attribs.push_back(std::move(a));
          attribName.clear();
          State = psBeforeValue;
        } else {
          attribName += c;
        }
        break;
      case psBeforeValue:
        if (c == '"') State = psValue;
        break;
      case psValue:
        if (escape) {
          value += c;
          escape = false;
        } else if (c == '\\') {
          escape = true;
        } else if (c == '"') {
          if (attrib) attrib->Value = value;
          value.clear();
          State = psAfterValue;
        } else {
          value += c;
        }
        break;
      default:
        break;
    }
  }
}

int TwkParser::InsertCallbackText(int position, const TwkTag* tag) {
  if (!Callback) return 0;
  const std::string text = Callback(tag);
  if (text.empty()) return 0;
  std::size_t at = position < 1 ? 0 : static_cast<std::size_t>(position) - 1;
  if (at > Source.size()) at = Source.size();
  Source.insert(at, text);
  return static_cast<int>(text.size());
}

void TwkParser::LoadFromStream(std::istream& stream) {
  try {
    stream.seekg(0, std::ios::end);
    const std::streamoff size = stream.tellg();
    stream.seekg(0, std::ios::beg);
    if (size < 0 || !stream) return;
    std::string buffer(static_cast<std::size_t>(size), '\0');
    stream.read(buffer.data(), size);
    if (stream.bad()) return;
    buffer.resize(static_cast<std::size_t>(stream.gcount()));
    const std::size_t nul = buffer.find('\0');
    if (nul != std::string::npos) buffer.resize(nul);
    Source = std::move(buffer);
  } catch (const std::exception&) {
    // Source keeps its former value.
  }
}

int TwkParser::SaveToStream(std::ostream& stream) const {
  const std::size_t n = Source.find('\0') == std::string::npos ? Source.size() : Source.find('\0');
  if (n == 0) return 0;
  stream.write(Source.data(), static_cast<std::streamsize>(n));
  return stream ? static_cast<int>(n) : 0;
}

void TwkParser::SetCallback(TagCallback callback) { Callback = std::move(callback); }

void TwkParser::AddTag(const std::string& name, TagKind kind) {
  auto tag = std::make_unique<TwkTag>();
  tag->Name = name;
  tag->Kind = kind;
  CurrentTag = tag.get();
  Tags.push_back(std::move(tag));
}

void TwkParser::AddAttrib(const std::string& name, const std::string& value) {
  if (!CurrentTag) return;
  auto a = std::make_unique<TwkAttrib>();
  a->Name = name;
  a->Value = value;
  CurrentTag->Attribs.push_back(std::move(a));
}

void TwkParser::BuildSource() {
  Source.clear();
  for (const auto& tag : Tags) {
    if (tag->Kind == tkClosing) Source += tag->Content;
    Source += OpenMarker + Prefix + tag->Name + Space;
    for (const auto& a : tag->Attribs) {
      Source += a->Name + Equals + Quote + EscapeValue(a->Value) + Quote + Space;
    }
    Source += tag->Kind == tkSelfClosing ? SelfCloseMarker : CloseMarker;
    Source += "\r\n";
  }
}

std::string TwkParser::EscapeValue(const std::string& value) {
  std::string out;
  out.reserve(value.size() + 8);
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    const bool endsMarker = c == '>' && i >= 2 && value[i - 1] == '-' && value[i - 2] == '-';
    if (c == '\\' || c == '"' || endsMarker) out += '\\';
    out += c;
  }
  return out;
}
