#pragma once
// Counts the search service sets (update replies): the category page lists at most this many
// categories ("categories_count", the "c_<n>_" keys) and a keyword list page links at most this many
// pages ("c_pages"). A reply above them is refused; a stored value above them is read as the maximum.
constexpr int KMaxServiceCategories = 200;
constexpr int KMaxServiceCategoryPages = 100;
