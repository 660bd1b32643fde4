// TFMsg: the notice box. Eight message slots, each shown modally when its
// show flag is set; the box's check box hides the slot for the rest of the
// run. Slot 0 warns that the program is about to go to the internet. The
// flags live in memory only: every start shows every notice again.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/vcl/Controls.h"
#include "platform/vcl/Forms.h"

class TFMsg : public vcl::TForm {
 public:
  explicit TFMsg(vcl::TComponent* owner);

  vcl::TButton* BOk;
  vcl::TButton* BCancel;
  vcl::TCheckBox* CBShow;
  vcl::TLabel* TextCap;
  vcl::TLabel* TextDesc;
  vcl::TShape* Bevel1;

  struct Slot {
    bool show = false;
    std::string caption;
    std::string text;
  };
  std::array<Slot, 8> Msg;
  int32_t CurrentMsg = 0;

  // Shows slot n modally in the middle of the screen when its show flag is
  // set; returns 1 after OK, 2 after "Abbrechen" or the frame's close. An
  // index outside 0 to 7, or a hidden slot, answers 2 without showing.
  int32_t ShowMsg(int32_t n);
  // Slot n's show flag; false for n outside 0 to 7.
  bool IsMsgShown(int32_t n) const;
  // The show flag of the slot shown last := not checked.
  void CBShowClick(vcl::TObject* sender);
};

extern TFMsg* FMsg;
