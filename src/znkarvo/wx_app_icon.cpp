/*
 * Draws the icon from geometry in unit coordinates, so one set of shapes serves every pixel size.
 * Each pixel is sampled on a 4 by 4 grid: a sample outside the background counts for nothing, one
 * inside takes the letter's white or the gradient's blue. The share of samples inside becomes the
 * alpha, and their mean becomes the colour.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "znkarvo/app_icon.h"

namespace znkarvo {

namespace {

constexpr int kSamples = 4;  // per axis and pixel

struct Point {
  double x, y;
};

// Distance from p to the segment a-b.
double SegmentDistance(Point p, Point a, Point b) {
  double dx = b.x - a.x, dy = b.y - a.y;
  // Position of p's projection along the segment, 0 at a and 1 at b. The two ends must differ, or
  // this divides by zero.
  double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
  // Clamping measures points beyond an end to that end, which gives the strokes their round ends.
  t = std::clamp(t, 0.0, 1.0);
  double ex = p.x - (a.x + t * dx), ey = p.y - (a.y + t * dy);
  return std::sqrt(ex * ex + ey * ey);
}

// Inside the rounded square of the background (unit coordinates).
bool InBackground(Point p) {
  constexpr double inset = 0.03, radius = 0.2;
  double lo = inset + radius, hi = 1.0 - inset - radius;
  // The nearest point of the inner square 0.23 to 0.77. At (0.05, 0.05) it lies about 0.25 away,
  // over the radius, so the corner is cut; at (0.5, 0.05) it is 0.18 away and inside.
  double cx = std::clamp(p.x, lo, hi), cy = std::clamp(p.y, lo, hi);
  double dx = p.x - cx, dy = p.y - cy;
  return p.x >= inset && p.x <= 1 - inset && p.y >= inset && p.y <= 1 - inset &&
         dx * dx + dy * dy <= radius * radius;
}

// Inside the white letter: a stem and two arms with round ends.
bool InLetter(Point p) {
  return SegmentDistance(p, {0.32, 0.24}, {0.32, 0.76}) <= 0.075 ||
         SegmentDistance(p, {0.37, 0.53}, {0.69, 0.24}) <= 0.07 ||
         SegmentDistance(p, {0.45, 0.46}, {0.71, 0.76}) <= 0.07;
}

// Background colour at height y: a gradient from a light to a deep blue.
void BackgroundColour(double y, double* r, double* g, double* b) {
  *r = 0x29 + (0x0D - 0x29) * y;
  *g = 0xB6 + (0x47 - 0xB6) * y;
  *b = 0xF6 + (0xA1 - 0xF6) * y;
}

}  // namespace

platform::dialog::IconImage draw_app_icon_image(int size) {
  platform::dialog::IconImage image;
  image.size = size;
  image.argb.resize(std::size_t(size) * size);
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      double cover = 0, r = 0, g = 0, b = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          // Samples sit at the centres of their sub-cells: for pixel 0 at size 16 the first is
          // 0.125 / 16.
          Point p{(px + (sx + 0.5) / kSamples) / size, (py + (sy + 0.5) / kSamples) / size};
          if (!InBackground(p)) continue;
          cover += 1;
          double sr, sg, sb;
          if (InLetter(p)) {
            sr = sg = sb = 255;
          } else {
            BackgroundColour(p.y, &sr, &sg, &sb);
          }
          r += sr;
          g += sg;
          b += sb;
        }
      }
      std::uint32_t pixel = 0;
      if (cover > 0) {
        // Dividing by the covered samples, not by all 16, keeps edge colours from darkening; alpha
        // alone carries the coverage. Eight covered samples give alpha 128.
        auto channel = [cover](double sum) { return std::uint32_t(std::lround(sum / cover)); };
        auto alpha = std::uint32_t(std::lround(255.0 * cover / (kSamples * kSamples)));
        pixel = alpha << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
      }
      image.argb[std::size_t(py) * size + px] = pixel;
    }
  }
  return image;
}

std::vector<platform::dialog::IconImage> draw_app_icon() {
  std::vector<platform::dialog::IconImage> images;
  for (int size : kAppIconSizes) images.push_back(draw_app_icon_image(size));
  return images;
}

}  // namespace znkarvo
