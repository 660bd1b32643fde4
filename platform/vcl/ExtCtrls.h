// Containers of the class library that group controls: a group box with a
// caption in its frame, and a panel. Radio buttons placed in one of them
// form a group of their own: checking one unchecks only its neighbours.
#pragma once

#include <string>

#include "platform/vcl/Controls.h"

class QGroupBox;

namespace vcl {

class TGroupBox : public TWinControl {
 public:
  explicit TGroupBox(TWinControl* parent);
  void SetCaption(const std::string& caption);
  std::string Caption() const;

 private:
  QGroupBox* box_;
};

// A panel without bevels, filled with its colour (the light 3-D colour of
// the platform unless SetColor says otherwise).
class TPanel : public TWinControl {
 public:
  explicit TPanel(TWinControl* parent);
};

}  // namespace vcl
