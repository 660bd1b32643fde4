/*
 * Builds the group box and the panel on a QGroupBox and a QFrame handed to TWinControl, which
 * keeps the widget in widget_; each constructor casts it back to reach that widget's own calls.
 */
#include "platform/vcl/ExtCtrls.h"

#include <QFrame>
#include <QGroupBox>

#include "platform/vcl/QtBridge.h"

namespace vcl {

TGroupBox::TGroupBox(TWinControl* parent) : TWinControl(parent, new QGroupBox) {
  // widget_ is the QGroupBox made in the initialiser, so the cast holds.
  box_ = static_cast<QGroupBox*>(widget_);
}
void TGroupBox::SetCaption(const std::string& caption) { box_->setTitle(ToQ(caption)); }
std::string TGroupBox::Caption() const { return FromQ(box_->title()); }

TPanel::TPanel(TWinControl* parent) : TWinControl(parent, new QFrame) {
  auto* frame = static_cast<QFrame*>(widget_);
  frame->setFrameShape(QFrame::NoFrame);
  // Auto-fill makes the frame paint its own palette colour instead of its parent's background.
  frame->setAutoFillBackground(true);
}

}  // namespace vcl
