// What a screenshot shows, read back through ImageMagick: the pixels, and the filled part of the
// dialog's progress bar.
#pragma once

#include <string>
#include <vector>

namespace e2e {

struct ScreenImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;  // 3 bytes a pixel, rows top to bottom

  const unsigned char* At(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

// The pixels of a PNG file; an empty image when it cannot be read.
ScreenImage read_screen_image(const std::string& png);

// The filled fraction (0 to 1) of the progress bar inside the window rectangle {x, y, width,
// height}: on the row that holds the most bar pixels, the share of the bar's highlight colour
// among the bar's pixels (trough and highlight). -1 when no bar is seen.
double progress_fill(const ScreenImage& image, const std::vector<int>& window);

// The margins of what is drawn in the upper part of a window (its top 45 %, where a message box
// has its icon and text): {left, right}, the columns from the window's left edge to the first
// pixel that differs from the window's background, and from the last one to the right edge.
// {-1, -1} when nothing is drawn there. window is {x, y, width, height} of the client area.
std::vector<int> upper_content_margins(const ScreenImage& image, const std::vector<int>& window);

}  // namespace e2e
