// The main window of one test, made in a fresh working folder (where it
// keeps its settings) with no command line, and the target folder dialog
// the batch asks when an output folder is in the way.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "app/Unit1.h"
#include "app/Unit5.h"
#include "platform/vcl/Forms.h"
#include "tests/support/TempDir.h"

// The target folder dialog, reached through OKBottomDlg1 while this lives.
// The windows that may show it must be gone before it goes.
class TargetFolderDialog {
 public:
  TargetFolderDialog() { OKBottomDlg1 = &dialog_; }
  ~TargetFolderDialog() { OKBottomDlg1 = nullptr; }
  TargetFolderDialog(const TargetFolderDialog&) = delete;
  TargetFolderDialog& operator=(const TargetFolderDialog&) = delete;

 private:
  TOKBottomDlg1 dialog_{nullptr};
};

// work_ is the working folder, photos_ a folder for the test's pictures.
// TearDown closes and destroys the window and clears the modal responder.
class MainWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(chdir(work_.path().c_str()), 0);
    CommandLine.clear();
    form_ = std::make_unique<TForm1>(nullptr);
  }
  void TearDown() override {
    vcl::SetModalResponder(nullptr);
    if (form_) form_->Close();
    form_.reset();
  }
  // The path of rel in the output folder of a run over photos_.
  std::string Out(const std::string& rel) const { return photos_ / ("_Pellumbra/" + rel); }

  TempDir work_, photos_;
  TargetFolderDialog targetDialog_;
  std::unique_ptr<TForm1> form_;
};
