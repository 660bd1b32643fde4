// The class library's font and colour dialogs. Each keeps what it holds
// between runs: after OK the choice, after Cancel what it held before.
// Tests answer them through responders instead of showing them.
#pragma once

#include <functional>

#include "platform/vcl/Controls.h"

namespace vcl {

// Answers a font dialog instead of showing it: gets the dialog's font, may
// change it, returns true for OK. The change is dropped after Cancel.
using FontDialogResponder = std::function<bool(TFont& font)>;
void SetFontDialogResponder(FontDialogResponder responder);

// Answers a colour dialog likewise, with a class-library colour integer.
using ColorDialogResponder = std::function<bool(int& color)>;
void SetColorDialogResponder(ColorDialogResponder responder);

class TFontDialog : public TComponent {
 public:
  explicit TFontDialog(TComponent* owner) : TComponent(owner) {}
  // Shows the dialog with Font; true after OK, when Font holds the chosen
  // font (name, pixel height, style). Font stays as it was after Cancel.
  // The platform's dialog offers no colour: Font.Color is kept.
  bool Execute();
  TFont Font;
};

class TColorDialog : public TComponent {
 public:
  explicit TColorDialog(TComponent* owner) : TComponent(owner) {}
  // Shows the dialog with Color; true after OK, when Color holds the chosen
  // colour. Color stays as it was after Cancel.
  bool Execute();
  int Color = clBlack;
};

}  // namespace vcl
