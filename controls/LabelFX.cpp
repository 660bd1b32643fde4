/*
 * Routes CM_MOUSEENTER and CM_MOUSELEAVE to handlers that raise the matching event if it is set
 * and then pass the message on to the label.
 */
#include "controls/LabelFX.h"

#include "platform/vcl/Forms.h"

void TLabelFX::Dispatch(vcl::TMessage& message) {
  if (message.Msg == vcl::CM_MOUSEENTER)
    CMMouseEnter(message);
  else if (message.Msg == vcl::CM_MOUSELEAVE)
    CMMouseLeave(message);
  else
    vcl::TLabel::Dispatch(message);
}

void TLabelFX::CMMouseEnter(vcl::TMessage& message) {
  if (OnMouseEnter) OnMouseEnter(this);
  vcl::TLabel::Dispatch(message);
}

void TLabelFX::CMMouseLeave(vcl::TMessage& message) {
  if (OnMouseLeave) OnMouseLeave(this);
  vcl::TLabel::Dispatch(message);
}
