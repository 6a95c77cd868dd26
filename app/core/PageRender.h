#pragma once
// The result, category and keyword-list pages: the scraped name=value lists filled into the HTML
// templates. Text goes into the pages HTML-escaped; values that go into links are URL-encoded.
#include "platform/rtl/Types.h"

class TStrings;

// The result page from a search result list (request lines, ID/TITLE/DURATION/POPULARITY + i, PAGE +
// k). Every position with an id is gone through, also past a position without one (an entry whose id
// did not match); an entry is listed when it has a title and a duration too. Appends "VCOUNT=" + the
// last position with an id + 1 (0 without any) to the list. aAppPath is the program
// folder with its trailing "/"; aCurrentPage marks the page link shown as current.
String RenderResultPage(const String& aTemplateFile, TStrings* aSearchResult, const String& aAppPath, int aCurrentPage);

// The category list ("categories_count", i + "_name"), "More & Other" always last.
String RenderCategoryPage(const String& aTemplateFile, const TStrings* aCategories, const String& aAppPath);

// The keywords of one category page ("KEYWORD_COUNT", "KEYWORD_" + n), with page links 1 to aPageCount
// when there are two or more, and the title: the category's name followed by aTitleSuffix.
String RenderKeywordListPage(const String& aTemplateFile, const TStrings* aCategories, int aCategoryID,
                             int aCategoryPage, int aPageCount, const String& aTitleSuffix);

// A page that only says what went wrong (a search that failed): aText HTML-escaped, aKey (its
// language key) as the class of its box, so tests and style sheets can tell the cases apart.
String RenderMessagePage(const String& aText, const String& aKey);

// A title (the text the page showed) as the TITLE value of a link: URL-encoded as UTF-8, then every
// "%" as "%25"; the link handler decodes both layers and nothing more.
String MakeTitleURL(const String& aTitle);

// A category name as shown: "/" as " & ", then URL-decoded; the name with only the "/" replaced when
// it holds a "%" without two hex digits.
String DecodeCategoryName(const String& aName);
