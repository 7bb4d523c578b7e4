#include "platform/dialog/wx_message_box.h"

#include <algorithm>

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/stattext.h>

namespace platform::dialog {

namespace {

// Space between the box's border and what it shows, the same on every side; the icon's own
// transparent edge counts towards it.
constexpr int kMargin = 12;
constexpr int kIconTextGap = 20;
constexpr int kButtonGap = 6;

// Columns of the bitmap's left edge that are fully transparent.
int BlankLeftColumns(const wxBitmap& bitmap) {
  wxImage image = bitmap.ConvertToImage();
  if (!image.IsOk() || !image.HasAlpha()) return 0;
  for (int x = 0; x < image.GetWidth(); ++x) {
    for (int y = 0; y < image.GetHeight(); ++y) {
      if (image.GetAlpha(x, y) != 0) return x;
    }
  }
  return 0;
}

// The error icon and the text in a row, a line, and the two buttons at the bottom right. It has
// no owner and stays above other windows.
class MessageBoxWindow : public wxDialog {
 public:
  explicit MessageBoxWindow(const MessageBoxRequest& request)
      : wxDialog(nullptr, wxID_ANY, wxString(request.caption), wxDefaultPosition, wxDefaultSize,
                 wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxSTAY_ON_TOP | wxDIALOG_NO_PARENT) {
    const wxBitmap icon_bitmap = wxArtProvider::GetMessageBoxIcon(wxICON_ERROR);
    icon_.Create(this, wxID_ANY, icon_bitmap);
    text_.Create(this, wxID_ANY, wxString());
    text_.SetLabelText(wxString(request.text));
    line_.Create(this, wxID_ANY);
    no_.Create(this, wxID_NO, wxString());
    no_.SetLabelText(wxString(request.no_label));
    yes_.Create(this, wxID_YES, wxString());
    yes_.SetLabelText(wxString(request.yes_label));
    Arrange(std::min(BlankLeftColumns(icon_bitmap), kMargin));

    yes_.SetDefault();
    yes_.SetFocus();
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_YES); }, wxID_YES);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_NO); }, wxID_NO);
    // As a yes/no box on Windows: Escape and the close box do not answer it.
    SetEscapeId(wxID_NONE);
    Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent& event) {
      if (event.CanVeto()) event.Veto();
    });
  }

 private:
  // Places the controls; icon_blank is the icon's transparent left edge.
  void Arrange(int icon_blank) {
    const wxSize icon = icon_.GetBestSize();
    const wxSize text = text_.GetBestSize();
    const wxSize no = no_.GetBestSize();
    const wxSize yes = yes_.GetBestSize();
    const int button_height = std::max(no.y, yes.y);
    const int row_width = icon.x - icon_blank + kIconTextGap + text.x;
    const int buttons_width = no.x + kButtonGap + yes.x;
    const int width = 2 * kMargin + std::max(row_width, buttons_width);
    const int row_height = std::max(icon.y, text.y);

    // A row narrower than the buttons is centred, so that its margins stay even.
    const int row_x = kMargin + (width - 2 * kMargin - row_width) / 2;
    icon_.SetSize(row_x - icon_blank, kMargin + (row_height - icon.y) / 2, icon.x, icon.y);
    text_.SetSize(row_x - icon_blank + icon.x + kIconTextGap, kMargin + (row_height - text.y) / 2,
                  text.x, text.y);
    const int line_y = 2 * kMargin + row_height;
    line_.SetSize(kMargin, line_y, width - 2 * kMargin, 1);
    const int buttons_y = line_y + 1 + kMargin;
    yes_.SetSize(width - kMargin - yes.x, buttons_y, yes.x, button_height);
    no_.SetSize(width - kMargin - yes.x - kButtonGap - no.x, buttons_y, no.x, button_height);
    SetClientSize(width, buttons_y + button_height + kMargin);
    Centre();
  }

  wxStaticBitmap icon_;
  wxStaticText text_;
  wxStaticLine line_;
  wxButton no_;
  wxButton yes_;
};

}  // namespace

int WxMessageBox(const MessageBoxRequest& request) {
  MessageBoxWindow box(request);
  return box.ShowModal() == wxID_YES ? IDYES : IDNO;
}

}  // namespace platform::dialog
