// A main window with the tag editor and the gallery options dialog, as the
// program makes them, over a designs folder of small test designs:
//   Alpha  thumbsize 240, imgsize 450, fixsize 1, one row of two, a preview
//          (30 x 20), styles/a.css and movies/diashow.js
//   beta   description only, two rows of two, no preview
//   Gamma  no html_tags.txt (listed, never loaded)
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "gallery/forms/WinGalleryOptions.h"
#include "gallery/forms/WinTagEditor.h"
#include "platform/vcl/FileDialogs.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/WinShell.h"
#include "tests/support/AppEnvironment.h"
#include "tests/support/JpegFiles.h"
#include "tests/support/TempDir.h"

// Builds one line of html_tags.txt in the comment form the designs use, ending in CR LF.
inline std::string TagLine(const std::string& name, const std::string& value) {
  return "<!--TwkTagItem name=\"" + name + "\" value=\"" + value + "\" /-->\r\n";
}

// The template shared by every test design: one marker each for page title, header, big image,
// menu and thumbnail panel, with CR LF line ends.
inline const char* kTestTemplate =
    "<html><head><!--TwkText id=\"txtPageTitle\" /--></head><body>\r\n"
    "<!--TwkDiv id=\"divGalleryHeader\" /-->\r\n"
    "<!--TwkImg id=\"imgBig\" /-->\r\n"
    "<!--TwkDiv id=\"divGalleryMenu\" /-->\r\n"
    "<!--TwkPanel id=\"pnlThumbs\" /-->\r\n"
    "</body></html>\r\n";

class GalleryWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test runs inside its own temporary folder, so relative paths resolve there.
    ASSERT_EQ(chdir(work_.path().c_str()), 0);
    CommandLine.clear();
    // Resets process-wide state that an earlier test could have left: the command line and the
    // last shown template index.
    LastTemplateIndex = -2;
    WriteFileBytes(designs_ / "Alpha/html_tags.txt",
                   TagLine("ThumbSize", " 240 ") + TagLine("imgsize", "450") +
                       TagLine("fixsize", "1") + TagLine("description", "Alpha desc") +
                       TagLine("galleryrows", "1") + TagLine("gallerycols", "2") +
                       TagLine("openthumbrow", "<tr>") + TagLine("openthumb", "<td>") +
                       TagLine("closethumb", "</td>") + TagLine("thumbscript", "onclick"));
    WriteFileBytes(designs_ / "Alpha/template.html", kTestTemplate);
    WriteFileBytes(designs_ / "Alpha/styles/a.css", "body{}");
    WriteFileBytes(designs_ / "Alpha/movies/diashow.js", "// show");
    WriteJpeg(designs_ / "Alpha/preview.jpg", 30, 20);
    WriteFileBytes(designs_ / "beta/html_tags.txt", TagLine("description", "Beta desc") +
                                                        TagLine("galleryrows", "2") +
                                                        TagLine("gallerycols", "2"));
    WriteFileBytes(designs_ / "beta/template.html", kTestTemplate);
    WriteFileBytes(designs_ / "Gamma/template.html", kTestTemplate);

    // Records each shell open instead of launching anything; tests check opened_ for the gallery's
    // index page.
    win::SetShellOpenResponder([this](const std::string& path) {
      opened_.push_back(path);
      return true;
    });
    // The window, the tag editor and the dialog are created, then reached through the globals
    // FTagEditor and FGalleryOptions before the actions are bound.
    form_ = std::make_unique<TForm1>(nullptr);
    tagEditor_ = std::make_unique<TFTagEditor>(nullptr);
    options_ = std::make_unique<TFGalleryOptions>(nullptr);
    FTagEditor = tagEditor_.get();
    FGalleryOptions = options_.get();
    form_->BindGalleryActions();
    // DesignsDir ends in a slash here, as it does wherever the tests set it.
    form_->DesignsDir = designs_.path() + "/";
  }

  void TearDown() override {
    // The responders are global, so they are cleared to keep one test's fakes out of the next.
    vcl::SetModalResponder(nullptr);
    vcl::SetFileDialogResponder(nullptr);
    win::SetShellOpenResponder(nullptr);
    // The window is closed and freed while the globals still point at the tag editor and the
    // dialog; only then are the globals nulled and those two freed.
    form_->Close();
    form_.reset();
    FGalleryOptions = nullptr;
    FTagEditor = nullptr;
    options_.reset();
    tagEditor_.reset();
  }

  // Steps 4 and 5 of the main window's first show.
  void ListAndLoadFirstDesign() {
    form_->FillTemplateList();
    // With no designs, nothing is selected or loaded and DesignName keeps its value.
    if (!form_->DesignNames->empty()) {
      form_->DesignName = form_->DesignNames->front();
      form_->LoadTemplate(form_->DesignsDir, form_->DesignName);
    }
  }

  // work_ is the current folder during the test; designs_ holds the three test designs.
  TempDir work_, designs_;
  std::unique_ptr<TForm1> form_;
  std::unique_ptr<TFTagEditor> tagEditor_;
  std::unique_ptr<TFGalleryOptions> options_;
  std::vector<std::string> opened_;
};
