/*
 * Scans text for tags written inside comment markers and can also write such tags back out as
 * text. Parse walks Source byte by byte through a state machine and records each tag and its
 * attributes in Tags. At each tag's end it asks Callback for text and puts that text into the
 * result at the tag. BuildSource goes the other way, producing Source from Tags. Positions are
 * 1-based. Tags owns every tag and attribute, so ClearTags invalidates CurrentTag and every
 * pointer taken from Tags. The expected order is LoadFromStream, SetCallback, Parse, then
 * SaveToStream.
 */
#include "gallery/TwkParser.h"

#include <algorithm>
#include <exception>
#include <utility>

TwkParser::TwkParser() = default;

TwkParser::~TwkParser() { ClearTags(); }

void TwkParser::ClearTags() {
  Tags.clear();
  CurrentTag = nullptr;
}

// p is 1-based. A marker that would run past the end is compared against a shorter substring and
// so does not match.
bool TwkParser::At(std::size_t p, const std::string& marker) const {
  return p >= 1 && Source.compare(p - 1, marker.size(), marker) == 0;
}

void TwkParser::Parse() {
  State = psText;
  ClearTags();

  // The scan reads Source as given and builds the result beside it: every
  // callback text is appended once, so the work grows with the length of the
  // text however many tags it holds. Positions are counted in the result, as
  // if each text had been inserted into Source in turn (shift is the length
  // inserted so far); insertion points never go backwards.
  std::string result;
  std::size_t copied = 0;  // bytes of Source already in result
  std::size_t shift = 0;
  // position is 1-based in Source. The clamp keeps insertion from going back before text already
  // copied. For example, with Source "abcdef", copied 2 and position 5, at is 4: "cd" is appended,
  // then the callback text.
  const auto insert = [&](std::size_t position, const TwkTag* tag) {
    if (!Callback) return;
    const std::string text = Callback(tag);
    if (text.empty()) return;
    const std::size_t at = std::clamp<std::size_t>(position - 1, copied, Source.size());
    result.append(Source, copied, at - copied);
    copied = at;
    result += text;
    shift += text.size();
  };
  // A callback that throws leaves Source with the texts inserted before it.
  const auto finish = [&] {
    // When nothing was inserted, result is dropped and Source stays as loaded.
    if (copied == 0 && shift == 0) return;
    result.append(Source, copied, std::string::npos);
    Source = std::move(result);
  };

  const std::size_t length = Source.size();
  // A marker can only start at its first byte: that test comes first.
  const char closeFirst = CloseMarker[0];
  const char selfCloseFirst = SelfCloseMarker[0];
  const char openFirst = OpenMarker[0];
  const char prefixFirst = Prefix[0];
  std::size_t lastCommentStart = 0;
  TwkTag* open = nullptr;
  bool escape = false;
  std::string tagName;
  std::string attribName;
  std::string value;
  std::string content;
  TwkAttrib* attrib = nullptr;

  try {
    // The last byte is never examined alone; every marker is recognised at
    // its first byte, so one that ends the text is still found.
    for (std::size_t p = 1; p < length; ++p) {
      const char c = Source[p - 1];

      // At the end of a closing tag, its text goes before the comment, at lastCommentStart. Other
      // tags get their text right after the marker. An opening tag also switches to psContent, so
      // the bytes up to the next comment become the closing tag's Content.
      if (c == closeFirst && At(p, CloseMarker)) {
        // p now points at the marker's last byte. The loop's ++p moves past it, and p + 1 is the
        // position just after the marker.
        p += CloseMarker.size() - 1;
        State = psText;
        if (open) {
          std::size_t at = p + 1;
          if (open->Kind == tkClosing) at = lastCommentStart;
          if (open->Kind == tkOpening) State = psContent;
          insert(at, open);
          open = nullptr;
        }
        continue;
      }

      // A self-close marker counts only while an opening tag is being read. The tag becomes
      // self-closing, and its text goes after the marker.
      if (c == selfCloseFirst && open && open->Kind == tkOpening && At(p, SelfCloseMarker)) {
        p += SelfCloseMarker.size() - 1;
        open->Kind = tkSelfClosing;
        // Shift turns the Source position into a position in the result text.
        open->Position = static_cast<int32_t>(p + 1 + shift);
        insert(p + 1, open);
        open = nullptr;
        State = psText;
        continue;
      }

      switch (State) {
        case psContent:
          content += c;
          [[fallthrough]];
        case psText:
          if (c == openFirst && At(p, OpenMarker)) {
            lastCommentStart = p;
            p += OpenMarker.size() - 1;
            State = psCommentHead;
          }
          break;
        case psCommentHead:
          if (c == prefixFirst && At(p, Prefix)) {
            auto tag = std::make_unique<TwkTag>();
            open = tag.get();
            Tags.push_back(std::move(tag));
            tagName.clear();
            const std::size_t after = p + Prefix.size();  // 1-based
            // Tag positions are recorded in the result's coordinates, counting the text already
            // inserted.
            open->Position = static_cast<int32_t>(lastCommentStart + shift);
            // The byte right after the prefix (1-based after, so index after - 1) decides whether
            // this is a closing tag. A closing tag takes the content collected since the last
            // opening tag.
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
          // The name ends at the first space. A tag with no space before its end marker keeps an
          // empty Name.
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
          // The name ends at a space or "="; the value then starts at the next double quote.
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
          // A backslash takes the next byte literally, which undoes EscapeValue.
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
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

// Inserts the callback's text into Source at a 1-based position, clamped to the text: a position
// below 1 inserts at the start, one past the end appends. The returned length lets the caller
// shift later positions.
int TwkParser::InsertCallbackText(int position, const TwkTag* tag) {
  if (!Callback) return 0;
  const std::string text = Callback(tag);
  if (text.empty()) return 0;
  std::size_t at = position < 1 ? 0 : static_cast<std::size_t>(position) - 1;
  if (at > Source.size()) at = Source.size();
  Source.insert(at, text);
  return static_cast<int>(text.size());
}

// Reads the whole stream by seeking to its end for the size. The text is cut at the first NUL
// byte. An unseekable or failing stream, or an exception, leaves Source as it was.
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

// Writes Source up to its first NUL byte. Returns the count written, or 0 for an empty text or a
// failed stream.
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

// A closing tag's Content is written before it. Every attribute is followed by Space, and every
// tag ends with its marker and CR LF.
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

// A backslash goes before each backslash, each double quote and each ">" that follows two "-". For
// example, a"b becomes a\"b and --> becomes --\>, so a value can neither end its quote nor close
// the comment.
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
