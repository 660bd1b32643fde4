// TLabelFX: the class library's label with two more events, raised when the
// mouse enters or leaves it, before the label's own handling of the move.
#pragma once

#include <functional>

#include "platform/vcl/Controls.h"

class TLabelFX : public vcl::TLabel {
 public:
  explicit TLabelFX(vcl::TWinControl* owner) : vcl::TLabel(owner) {}

  std::function<void(vcl::TObject*)> OnMouseEnter;
  std::function<void(vcl::TObject*)> OnMouseLeave;

  // CM_MOUSEENTER and CM_MOUSELEAVE to CMMouseEnter and CMMouseLeave,
  // everything else to the label.
  void Dispatch(vcl::TMessage& message) override;

 protected:
  void CMMouseEnter(vcl::TMessage& message);
  void CMMouseLeave(vcl::TMessage& message);
};
