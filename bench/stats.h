// Medians and spreads of repeated measures, and the table the bench prints.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct Spread {
  double median = 0;
  double low = 0;
  double high = 0;
  size_t count = 0;
};

// Median and range of the values; all zero for none.
Spread Summarise(std::vector<double> values);
// Element-wise a[i] / b[i] of paired measures.
std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b);

// "1.23 (1.10-1.40)" with the given number of decimals.
std::string Format(const Spread& spread, int decimals, const std::string& unit = "");
std::string Fixed(double value, int decimals);

enum class Verdict { kMet, kMissed, kNotChecked };

struct Row {
  std::string figure;
  std::string reference;  // what it is compared with, and that measure
  std::string measured;   // the player's measure
  std::string ratio;      // the ratio, or the limit for absolute figures
  std::string goal;
  Verdict verdict = Verdict::kNotChecked;
};

// A Markdown table, so that it can be pasted into a README as it is.
std::string Table(const std::vector<Row>& rows);

}  // namespace bench
