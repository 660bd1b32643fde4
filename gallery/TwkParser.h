// TwkParser: the template engine. It scans a text for design tags written as
// HTML comments that start with the prefix "Twk" ("<!--TwkName attr=\"v\" -->",
// "<!--TwkName ... /-->", "<!--Twk/Name -->"), keeps each as a TwkTag with its
// TwkAttrib attributes and, at the end of every tag, inserts the text its
// callback returns next to the tag. The tags themselves stay in the text.
// It also writes tags made with AddTag/AddAttrib back out as text.
//
// The text is handled as bytes (UTF-8 in this program): every comparison is
// byte for byte and case-sensitive, and positions count bytes, 1-based.
// Malformed text never fails; it gives what the scanner's state table gives.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

enum TagKind : int32_t { tkOpening = 1, tkClosing = 2, tkSelfClosing = 3 };

enum ParseState : int32_t {
  psCommentHead = 1,  // after "<!--", looking for the prefix
  psTagName = 2,
  psBeforeAttrib = 3,
  psAttribName = 4,
  psBeforeValue = 5,  // waiting for the quote that opens a value
  psValue = 6,
  psAfterValue = 7,  // after a value's closing quote; acts as psBeforeAttrib
  psText = 8,
  psContent = 9,  // text after an opening tag, collected for the closing tag
};

struct TwkAttrib {
  std::string Name;   // as written
  std::string Value;  // without its quotes, escapes resolved
};

struct TwkTag {
  std::vector<std::unique_ptr<TwkAttrib>> Attribs;  // in the order read or added
  // 1-based byte position in the text as it stood when the tag was read: the
  // "<!--" of an opening or closing tag, just after "/-->" for a self-closing
  // one; 0 for a tag made with AddTag.
  int32_t Position = 0;
  int32_t Kind = 0;  // a TagKind; 0 only while the scanner makes the tag
  // The name after the prefix, letter case kept; a closing tag's name starts
  // with its "/".
  std::string Name;
  // Closing tags only: the text collected since the last opening tag.
  std::string Content;
};

// Called at the end of every tag; the returned text is inserted next to the
// tag (empty: nothing). The tag stays the parser's; read it during the call.
using TagCallback = std::function<std::string(const TwkTag* tag)>;

class TwkParser {
 public:
  TwkParser();
  virtual ~TwkParser();
  TwkParser(const TwkParser&) = delete;
  TwkParser& operator=(const TwkParser&) = delete;

  // Destroys every tag and forgets CurrentTag.
  void ClearTags();

  // Scans Source: afterwards Tags holds the tags found in text order and
  // Source every text the callback returned, inserted after opening and
  // self-closing tags and before the "<!--" of closing tags. Inserted text is
  // never scanned itself. Takes time in proportion to the length of the text
  // and the texts inserted; during the scan Source still holds the text as
  // given, and it gets the result at the end (also when a callback throws:
  // then with the texts inserted before).
  void Parse();

  // Runs Callback for the tag and inserts its text so that it starts at the
  // 1-based position (below 1 counts as 1, past the end appends). Returns the
  // number of bytes inserted; 0 without a callback.
  int InsertCallbackText(int position, const TwkTag* tag);

  // Replaces Source by the stream's whole content, up to its first NUL byte.
  // Every failure is swallowed: Source then keeps its former value.
  void LoadFromStream(std::istream& stream);

  // Writes Source (up to a NUL byte) at the stream's position; returns the
  // number of bytes written (0 when the stream failed).
  int SaveToStream(std::ostream& stream) const;

  void SetCallback(TagCallback callback);

  // Appends a tag (Position 0, no attributes) that becomes CurrentTag.
  void AddTag(const std::string& name, TagKind kind);
  // Appends an attribute to CurrentTag; nothing without a current tag.
  void AddAttrib(const std::string& name, const std::string& value);

  // Source := one line per tag: for a closing tag its Content first, then
  // "<!--Twk" + Name + " ", every attribute as name="escaped value" followed
  // by a blank, "/-->" (self-closing) or "-->", CR LF.
  void BuildSource();

  // A backslash before every backslash and double quote. A ">" that follows
  // "--" in the value gets one too, so that no "-->" reaches the text: the
  // scanner would end the tag there, losing this value and spoiling the next
  // one. Read back, the value is the original.
  static std::string EscapeValue(const std::string& value);

  std::vector<std::unique_ptr<TwkTag>> Tags;
  TwkTag* CurrentTag = nullptr;  // not owning; points into Tags
  int32_t State = psText;
  std::string Source;

  const std::string OpenMarker = "<!--";
  const std::string CloseMarker = "-->";
  const std::string SelfCloseMarker = "/-->";
  const std::string Prefix = "Twk";
  const std::string Space = " ";
  const std::string Equals = "=";
  const std::string Quote = "\"";

  TagCallback Callback;

 private:
  // True when marker stands in Source at the 1-based position p.
  bool At(std::size_t p, const std::string& marker) const;
};
