// A test environment that holds the application object for executables
// that build forms and controls (offscreen, set by the shared main).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/Forms.h"

class AppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<vcl::TApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<vcl::TApplication> app_;
};

// Records every message box and answers it from a queue (default: IDYES
// for Yes/No boxes, IDOK otherwise).
class MessageBoxRecorder {
 public:
  MessageBoxRecorder() {
    vcl::SetMessageBoxResponder([this](const vcl::MessageBoxCall& call) {
      calls.push_back(call);
      if (!answers.empty()) {
        int a = answers.front();
        answers.erase(answers.begin());
        return a;
      }
      return (call.flags & 0x0F) == vcl::MB_YESNO ? vcl::IDYES : vcl::IDOK;
    });
  }
  ~MessageBoxRecorder() { vcl::SetMessageBoxResponder(nullptr); }
  std::vector<vcl::MessageBoxCall> calls;
  std::vector<int> answers;
};
