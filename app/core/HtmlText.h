#pragma once
// Text on its way between pages and the program: entity decoding of scraped text, HTML escaping of
// text that goes into our pages, the URL encodings of link values, and tag stripping.
#include "platform/rtl/Types.h"

// Decodes every HTML character reference the way a browser shows it: named references (the HTML5
// table, legacy names also without ";"), decimal and hexadecimal ones (";" optional; 0, surrogates
// and values above U+10FFFF become U+FFFD, 0x80-0x9F are read as Windows-1252, other control
// characters vanish). Anything that is no reference stays as it is.
String DecodeHtmlEntities(const String& aText);

// & < > " ' as references, so the text shows as text inside an element or a quoted attribute.
String EscapeHtml(const String& aText);

// Removes every tag ("<" up to the next ">"); a "<" without a later ">" stays.
String StripHtmlTags(const String& aText);

// Scraped markup as the text the page showed: tags stripped first, then references decoded, then
// ShownText.
String HtmlToText(const String& aText);

// Text as a page shows it and as tags and names can carry it: control characters (NUL among them)
// are dropped, tabs and line breaks become blanks, and half a character (a surrogate without its
// partner) is dropped.
String ShownText(const String& aText);

// The query encoding of keywords and titles: UTF-8 bytes; ASCII letters, digits and ! $ ' ( ) * - . _ @
// stay, a blank becomes "+", every other byte "%" and two upper-case hex digits.
String URLEncodeUtf8(const String& aText);

// A local folder as a URL path for src/href attributes: every byte but letters, digits, "/", "-",
// ".", "_" and "~" percent-encoded.
String URLEncodePath(const String& aPath);
