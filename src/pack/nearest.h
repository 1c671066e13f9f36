// The nearest of a few known words to a misspelt one, for "did you mean" hints.
#pragma once

#include <string>
#include <vector>

namespace pack {

// The candidate within two edits of `word` (ignoring case) that is closest, or "" when
// none is that close.
std::string NearestName(const std::string& word, const std::vector<std::string>& candidates);

// " (did you mean NAME?)" for the nearest candidate, or "".
std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates);

}  // namespace pack
