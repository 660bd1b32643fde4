// The main window with the small windows it reaches through their globals
// (the stamp dialog, the rotate and mirror window, the notice box), made
// for one test and the globals cleared again afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "app/MessageWin.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/Unit4.h"
#include "tests/support/TempDir.h"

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

// A test over those windows, made in a fresh working folder (work_) with no
// command line; form_, form2_, form4_ and msg_ point into windows_, which
// TearDown destroys.
class ProgramWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(chdir(work_.path().c_str()), 0);
    CommandLine.clear();
    windows_ = std::make_unique<ProgramWindows>();
    form_ = windows_->form.get();
    form2_ = windows_->form2.get();
    form4_ = windows_->form4.get();
    msg_ = windows_->msg.get();
  }
  void TearDown() override { windows_.reset(); }

  TempDir work_;
  std::unique_ptr<ProgramWindows> windows_;
  TForm1* form_ = nullptr;
  TForm2* form2_ = nullptr;
  TForm4* form4_ = nullptr;
  TFMsg* msg_ = nullptr;
};
