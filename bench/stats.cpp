/*
 * Turns repeated measures into the text the bench prints. Summarise reduces a series to a Spread,
 * which Format writes out through Fixed; Ratios pairs two series first, so that their quotients
 * can be summarised in the same way. Table then joins finished rows into Markdown. Nothing here
 * keeps state between calls.
 */
#include "stats.h"

#include <algorithm>
#include <cstdio>

namespace bench {

Spread Summarise(std::vector<double> values) {
  Spread spread;
  spread.count = values.size();
  if (values.empty()) return spread;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  // An even count has no middle value, so the two around it are averaged: 1, 2, 4, 10 gives 3.
  spread.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  spread.low = values.front();
  spread.high = values.back();
  return spread;
}

std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> out;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    // A pair with a zero divisor is dropped, so the result can be shorter than its inputs: {4, 6}
    // over {0, 3} gives {2}.
    if (b[i] != 0) out.push_back(a[i] / b[i]);
  }
  return out;
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Format(const Spread& spread, int decimals, const std::string& unit) {
  return Fixed(spread.median, decimals) + unit + " (" + Fixed(spread.low, decimals) + "-" +
         Fixed(spread.high, decimals) + ", n=" + std::to_string(spread.count) + ")";
}

std::string Table(const std::vector<Row>& rows) {
  std::string out = "| figure | reference | measured | ratio or limit | goal | met |\n";
  out += "| --- | --- | --- | --- | --- | --- |\n";
  for (const Row& row : rows) {
    const char* met = row.verdict == Verdict::kMet ? "yes" : row.verdict == Verdict::kMissed ? "**no**" : "-";
    out += "| " + row.figure + " | " + row.reference + " | " + row.measured + " | " + row.ratio + " | " + row.goal +
           " | " + met + " |\n";
  }
  return out;
}

}  // namespace bench
