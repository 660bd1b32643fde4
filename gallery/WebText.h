// Putting outside text (file names) into generated HTML, script and XML so
// that it can neither break a link nor change the markup around it.
// Ordinary names (ASCII letters, digits, "_", "-", ".", "(", ")", "+", ",",
// "!") pass every function unchanged.
#pragma once

#include <string>

namespace gallery {

// Percent-encodes every byte of a relative URL path except ASCII letters,
// digits, "-", ".", "_", "~", "!", "$", "(", ")", "*", "+", ",", ";", "=",
// "@" and the separator "/". A file name with "#", ":",
// "?", "%", quotes, blanks or non-ASCII letters then reaches exactly its
// file, from file:// and from a web server alike.
std::string UrlPathEncode(const std::string& path);

// Text for an attribute value in double or single quotes, or for XML
// character data: "&", "<", ">", "\"" and "'" become references.
std::string EscapeMarkup(const std::string& text);

// Text for a JavaScript string literal in single or double quotes: the
// backslash, both quotes, "<", ">", "&" and control bytes become escapes.
std::string EscapeJsString(const std::string& text);

}  // namespace gallery
