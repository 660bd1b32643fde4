// TForm4: the rotate and mirror tool window ("drehen & spiegeln"). Two
// independent groups of radio buttons; the batch reads the sum of the
// checked buttons' flags (RotateMirrorFlags) when a run starts.
#pragma once

#include "platform/vcl/Controls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"

class TForm4 : public vcl::TForm {
 public:
  explicit TForm4(vcl::TComponent* owner);

  vcl::TPanel* Panel1;              // the rotation
  vcl::TRadioButton* RadioButton1;  // "nicht drehen", 0
  vcl::TRadioButton* RadioButton2;  // "90° nach links", 1
  vcl::TRadioButton* RadioButton3;  // "90° nach rechts", 2
  vcl::TRadioButton* RadioButton4;  // "180°", 4
  vcl::TPanel* Panel2;              // the mirroring
  vcl::TRadioButton* RadioButton5;  // "nicht spiegeln", 0
  vcl::TRadioButton* RadioButton6;  // "horizontal spiegeln", 8
  vcl::TRadioButton* RadioButton7;  // "vertikal spiegeln", 16
  vcl::TButton* BClose;

  // The flags for RotateMirrorBitmap: one of 0, 1, 2, 4 plus one of 0, 8, 16.
  unsigned RotateMirrorFlags() const;

  // "Schliessen": hides the window.
  void BCloseClick(vcl::TObject* sender);
};

extern TForm4* Form4;
