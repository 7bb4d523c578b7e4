#include "e2e/support/screen_image.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "e2e/support/e2e_harness.h"

namespace e2e {

namespace {

// The highlight (blue) of the bar's filled part.
bool is_highlight(const unsigned char* p) { return p[2] > 150 && p[0] < 120 && p[2] - p[0] > 60; }

// The trough: a light or middle grey, not the white of the client area.
bool is_trough(const unsigned char* p) {
  int lo = std::min({p[0], p[1], p[2]});
  int hi = std::max({p[0], p[1], p[2]});
  return hi - lo < 16 && lo >= 150 && hi <= 240;
}

// A pixel that stands out from the background: text (also its anti-aliased edge) or an icon.
bool differs(const unsigned char* p, const unsigned char* background) {
  return std::abs(p[0] - background[0]) + std::abs(p[1] - background[1]) +
             std::abs(p[2] - background[2]) >
         90;
}

}  // namespace

ScreenImage read_screen_image(const std::string& png) {
  ScreenImage image;
  std::istringstream size(run_tool({"identify", "-format", "%w %h", png}));
  size >> image.width >> image.height;
  if (image.width <= 0 || image.height <= 0) return {};
  std::string bytes = run_tool({"convert", png, "-depth", "8", "rgb:-"});
  if (bytes.size() != size_t(image.width) * image.height * 3) return {};
  image.rgb.assign(bytes.begin(), bytes.end());
  return image;
}

double progress_fill(const ScreenImage& image, const std::vector<int>& window) {
  if (image.rgb.empty() || window.size() < 4) return -1;
  const int left = std::max(0, window[0]), top = std::max(0, window[1]);
  const int right = std::min(image.width, window[0] + window[2]);
  const int bottom = std::min(image.height, window[1] + window[3]);
  int best_bar = 0, best_highlight = 0;
  for (int y = top; y < bottom; ++y) {
    int bar = 0, highlight = 0;
    for (int x = left; x < right; ++x) {
      const unsigned char* p = image.At(x, y);
      if (is_highlight(p)) {
        ++highlight;
        ++bar;
      } else if (is_trough(p)) {
        ++bar;
      }
    }
    if (bar > best_bar) {
      best_bar = bar;
      best_highlight = highlight;
    }
  }
  // A bar spans most of the window's width; text rows never come close.
  if (best_bar < (right - left) / 2) return -1;
  return double(best_highlight) / best_bar;
}

std::vector<int> upper_content_margins(const ScreenImage& image, const std::vector<int>& window) {
  if (image.rgb.empty() || window.size() < 4) return {-1, -1};
  const int left = std::max(0, window[0]), top = std::max(0, window[1]);
  const int right = std::min(image.width, window[0] + window[2]);
  const int bottom = std::min(image.height, window[1] + window[3] * 45 / 100);
  if (right - left < 4 || bottom - top < 4) return {-1, -1};
  const unsigned char* background = image.At(left + 1, top + 1);
  int first = right, last = left - 1;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      if (!differs(image.At(x, y), background)) continue;
      first = std::min(first, x);
      last = std::max(last, x);
    }
  }
  if (last < first) return {-1, -1};
  return {first - left, right - 1 - last};
}

}  // namespace e2e
