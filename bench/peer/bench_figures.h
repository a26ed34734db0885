#pragma once
// What the peer benchmarks print beside their figures: the spread of a
// figure over the rounds and the machine's load while they ran.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace tavro_bench {

struct Spread {
  double median = 0, min = 0, max = 0;
  bool empty = true;
};

inline Spread spread(std::vector<double> v) {
  Spread s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.empty = false;
  s.min = v.front();
  s.max = v.back();
  s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  return s;
}

// "12.3 (1 min), 11.0 (5 min) on 16 cores"
inline std::string machine_load() {
  std::ifstream in("/proc/loadavg");
  double one = 0, five = 0;
  in >> one >> five;
  char text[96];
  std::snprintf(text, sizeof text, "%.1f (1 min), %.1f (5 min) on %u cores", one, five,
                std::thread::hardware_concurrency());
  return text;
}

} // namespace tavro_bench
