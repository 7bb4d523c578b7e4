// The application icon (resource 128): our own drawing, made at start-up at every listed size.
#pragma once

#include <vector>

#include "platform/dialog/wx_backend.h"

namespace znkarvo {

// The icon's sizes in pixels.
constexpr int kAppIconSizes[] = {16, 20, 24, 32, 40, 48, 64, 256};

// One image per size of kAppIconSizes, smallest first.
std::vector<platform::dialog::IconImage> draw_app_icon();

// One image: a rounded blue square with a white "K", anti-aliased.
platform::dialog::IconImage draw_app_icon_image(int size);

}  // namespace znkarvo
