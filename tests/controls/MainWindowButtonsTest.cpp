// The main window's gradient buttons and mouse-reporting label as its
// layout sets them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFontMetrics>
#include <QImage>
#include <QWidget>
#include <string>

#include "app/Unit1.h"
#include "tests/controls/ControlFixture.h"
#include "tests/support/TempDir.h"

namespace {

// Red goes in the low byte, matching ColorAt's class-library colours.
int Rgb(int r, int g, int b) { return r | (g << 8) | (b << 16); }

class MainWindowButtonsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each form is built in an empty temporary working folder from an empty command line.
    ASSERT_EQ(chdir(work_.path().c_str()), 0);
    CommandLine.clear();
  }
  TempDir work_;
};

TEST_F(MainWindowButtonsTest, SixButtonsHaveTheLayoutsSettings) {
  TForm1 form(nullptr);
  struct Case {
    TXAquaButton* button;
    int left, top;
    const char* text;
    int brush, overBrush, overText, overFont;
  };
  // Start and Abbrechen share the dark over colours, and the other four use a white over brush.
  // The loop then checks every setting that all six share.
  const Case cases[] = {
      {form.Button2, 704, 572, "Start", vcl::clRed, 1770972, 4473924, 1770972},
      {form.Button3, 8, 200, "Text Font", 14193797, vcl::clWhite, 14193797, vcl::clWhite},
      {form.Button4, 8, 236, "Text Farbe", 14193797, vcl::clWhite, 14193797, vcl::clWhite},
      {form.Button5, 8, 272, "Text", 14193797, vcl::clWhite, 14193797, vcl::clWhite},
      {form.BCancelProc, 600, 572, "Abbrechen", 14193797, 1770972, 4473924, 1770972},
      {form.BtnGallery, 8, 304, "Galerie", 14193797, vcl::clWhite, 14193797, vcl::clWhite},
  };
  for (const Case& c : cases) {
    const TXAquaButton& b = *c.button;
    SCOPED_TRACE(c.text);
    EXPECT_EQ(b.Left(), c.left);
    EXPECT_EQ(b.Top(), c.top);
    EXPECT_EQ(b.Width(), 80);
    EXPECT_EQ(b.Height(), 24);
    EXPECT_EQ(b.Text(), c.text);
    EXPECT_EQ(b.Brush().Color, c.brush);
    EXPECT_EQ(b.MOverBrush().Color, c.overBrush);
    EXPECT_EQ(b.TopTextClOver(), c.overText);
    EXPECT_EQ(b.MOverFont().Color, c.overFont);
    EXPECT_EQ(b.MDownBrush().Color, vcl::clWhite);
    EXPECT_EQ(b.Pen().Color, 1427707);
    EXPECT_EQ(b.Pen().Style, vcl::TPenStyle::psClear);
    EXPECT_EQ(b.MDownPen().Color, 4473924);
    EXPECT_EQ(b.FadeOutColor(), 12367004);
    EXPECT_EQ(b.TopTextColor(), vcl::clWhite);
    EXPECT_EQ(b.TopTextClDown(), 1770972);
    EXPECT_EQ(b.TShadeDimension(), 1);
    EXPECT_EQ(b.Font().Color, 4227200);
    EXPECT_EQ(b.Font().Height, -11);
    EXPECT_EQ(b.MDownFont().Color, 4473924);
    EXPECT_EQ(b.TextBorderWidth(), 4);
    EXPECT_EQ(b.TextBorderHeight(), 4);
    EXPECT_EQ(b.TextAlign(), 1);
    EXPECT_FALSE(b.WordWrap());
    EXPECT_FALSE(b.TakeImg());
    EXPECT_FALSE(b.Fix());
  }
  // These two buttons run through the form's actions.
  EXPECT_EQ(form.Button2->Action(), form.AStartBatch);
  EXPECT_EQ(form.BtnGallery->Action(), form.AShowGalleryOptions);
}

TEST_F(MainWindowButtonsTest, TextFontButtonDrawsTheWorkedGradient) {
  TForm1 form(nullptr);
  // The form is grabbed without being shown. Top and bottom rows match the first CreateBackground
  // case's columns, so every row of the gradient is alike.
  const QImage shot = form.Button3->Widget()->grab().toImage();
  ASSERT_EQ(shot.width(), 80);
  for (int y : {0, 23}) {
    EXPECT_EQ(ColorAt(shot, 0, y), Rgb(133, 148, 216));
    EXPECT_EQ(ColorAt(shot, 1, y), Rgb(133, 148, 216));
    EXPECT_EQ(ColorAt(shot, 2, y), Rgb(133, 148, 215));
    EXPECT_EQ(ColorAt(shot, 40, y), Rgb(144, 163, 202));
    EXPECT_EQ(ColorAt(shot, 79, y), Rgb(155, 179, 188));
  }
}

TEST_F(MainWindowButtonsTest, PrefixLabelShowsItsWholeCaption) {
  TForm1 form(nullptr);
  // For both captions, the label at font height -16 must be wide enough for the caption's advance
  // and must end before Edit3 begins.
  for (const std::string& caption : {form.PostFix, form.PreFix}) {
    form.LabelFX1->SetCaption(caption);
    const QWidget* label = form.LabelFX1->Widget();
    EXPECT_EQ(form.LabelFX1->Font().Height, -16);
    EXPECT_GE(label->width(),
              QFontMetrics(label->font()).horizontalAdvance(QString::fromStdString(caption)))
        << caption;
    EXPECT_EQ(form.LabelFX1->Left(), 96);
    EXPECT_LE(form.LabelFX1->Left() + form.LabelFX1->Width(), form.Edit3->Left()) << caption;
  }
}

}  // namespace
