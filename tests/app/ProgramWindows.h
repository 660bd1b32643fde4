// The main window with the small windows it reaches through their globals
// (the stamp dialog, the rotate and mirror window, the notice box), made
// for one test and the globals cleared again afterwards.
#pragma once

#include <memory>

#include "app/MessageWin.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/Unit4.h"

struct ProgramWindows {
  ProgramWindows()
      : form(std::make_unique<TForm1>(nullptr)),
        form2(std::make_unique<TForm2>(nullptr)),
        form4(std::make_unique<TForm4>(nullptr)),
        msg(std::make_unique<TFMsg>(nullptr)) {
    Form2 = form2.get();
    Form4 = form4.get();
    FMsg = msg.get();
  }
  ~ProgramWindows() {
    form->Close();
    form.reset();
    Form2 = nullptr;
    Form4 = nullptr;
    FMsg = nullptr;
  }
  ProgramWindows(const ProgramWindows&) = delete;
  ProgramWindows& operator=(const ProgramWindows&) = delete;

  std::unique_ptr<TForm1> form;
  std::unique_ptr<TForm2> form2;
  std::unique_ptr<TForm4> form4;
  std::unique_ptr<TFMsg> msg;
};
