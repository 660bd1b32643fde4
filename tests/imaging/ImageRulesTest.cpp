/*
 * Runs table-driven checks on the imaging rules: output and thumbnail sizes, preview placement in
 * a box, text stamp positions and web file names. Each row goes to one function, and its input is
 * printed on failure. The expected numbers fix the integer behaviour: proportional sides are
 * truncated, OutputSize and ThumbnailSize raise a side to 1 pixel at least, and centring uses
 * integer halves.
 */
#include <gtest/gtest.h>

#include "app/imaging/ImageRules.h"
#include "common/XTool.h"

using imaging::HorizontalPlace;
using imaging::VerticalPlace;

TEST(ImageRulesTest, SizeRuleTable) {
  // By the rows, rule 0 fits the longer side (the width for a square), 1 fits the width, 2 the
  // height and 3 both; with resize false the source size comes back unchanged.
  struct Case {
    int w, h;
    bool resize;
    int rule, targetW, targetH;
    int outW, outH;
  } cases[] = {
      {3000, 2000, true, 0, 200, 200, 200, 133},  // landscape: width fits
      {2000, 3000, true, 0, 200, 200, 133, 200},  // portrait: height fits
      {500, 500, true, 0, 200, 300, 200, 200},    // square counts as landscape
      {194, 97, true, 1, 100, 999, 100, 50},      // single-precision rounding
      {97, 194, true, 2, 999, 100, 50, 100},
      {3000, 2000, true, 1, 640, 480, 640, 426},
      {3000, 2000, true, 2, 640, 480, 720, 480},
      {3000, 2000, true, 3, 640, 640, 640, 640},  // distorted on purpose
      {3000, 2000, false, 3, 640, 640, 3000, 2000},
      {10000, 20, true, 1, 200, 200, 200, 1},  // proportional side below 1
      {20, 10000, true, 0, 200, 200, 1, 200},
      {4000, 10, true, 0, 200, 200, 200, 1},
      {3, 3, true, 0, 1000, 1000, 1000, 1000},  // enlarging
  };
  // The proportional side truncates: 2000 * 640 / 3000 = 426.67 gives 426, while 20 * 200 / 10000
  // = 0.4 is raised to 1.
  for (const Case& c : cases) {
    const imaging::Size s = imaging::OutputSize(c.w, c.h, c.resize, c.rule, c.targetW, c.targetH);
    EXPECT_EQ(s.width, c.outW) << c.w << "x" << c.h << " rule " << c.rule;
    EXPECT_EQ(s.height, c.outH) << c.w << "x" << c.h << " rule " << c.rule;
  }
  // Plain truncation of the double product would give 49 here.
  EXPECT_LT(100.0 / 194 * 97, 50.0);
  // The quotient is exactly 50 in real numbers, so ProportionalSide must reach 50 although the
  // double evaluation falls just short of it.
  EXPECT_EQ(imaging::ProportionalSide(100, 194, 97), 50);
}

TEST(ImageRulesTest, ThumbnailSizes) {
  // The longer side takes the thumbnail size: 100 x 7 at 180 gives 12.6, so 12, and 200 x 1 gives
  // 0.9, raised to 1. Any zero side gives 0 x 0, and 50 x 40 at 250 is enlarged.
  struct Case {
    int w, h, thumb, tw, th;
  } cases[] = {
      {800, 600, 180, 180, 135}, {600, 800, 180, 135, 180}, {500, 500, 180, 180, 180},
      {200, 0, 180, 0, 0},       {0, 200, 180, 0, 0},       {0, 0, 180, 0, 0},
      {100, 7, 180, 180, 12},    {50, 40, 250, 250, 200},   {200, 1, 180, 180, 1},
      {1, 400, 180, 1, 180},
  };
  for (const Case& c : cases) {
    const imaging::Size s = imaging::ThumbnailSize(c.w, c.h, c.thumb);
    EXPECT_EQ(s.width, c.tw) << c.w << "x" << c.h;
    EXPECT_EQ(s.height, c.th) << c.w << "x" << c.h;
  }
}

TEST(ImageRulesTest, PreviewFitsAndCentresInItsBox) {
  struct Case {
    int w, h;
    int left, top, width, height;
  } cases[] = {
      {800, 600, 6, 71, 520, 390}, {3000, 2000, 6, 93, 520, 346}, {600, 800, 71, 6, 390, 520},
      {521, 521, 6, 6, 520, 520},  {100, 50, 216, 241, 100, 50},  {1000, 1, 6, 266, 520, 0},
      {0, 0, 266, 266, 0, 0},      {400, 300, 66, 116, 400, 300},
  };
  // The rows match a 532 x 532 box and a longer side of at most 520, never enlarged: 800 x 600
  // becomes 520 x 390 at left (532 - 520) / 2 = 6 and top (532 - 390) / 2 = 71. Here a side may
  // reach 0, as 1000 x 1 shows.
  for (const Case& c : cases) {
    const imaging::Placement p = imaging::FitPreview(c.w, c.h, 520, 532, 532);
    EXPECT_EQ(p.width, c.width) << c.w << "x" << c.h;
    EXPECT_EQ(p.height, c.height) << c.w << "x" << c.h;
    EXPECT_EQ(p.left, c.left) << c.w << "x" << c.h;
    EXPECT_EQ(p.top, c.top) << c.w << "x" << c.h;
  }
}

TEST(ImageRulesTest, StampPositions) {
  struct Case {
    int w, h, tw, th;
    HorizontalPlace hp;
    VerticalPlace vp;
    int x, y;
  } cases[] = {
      {800, 600, 100, 20, HorizontalPlace::kRight, VerticalPlace::kBottom, 700, 580},
      {800, 600, 100, 20, HorizontalPlace::kLeft, VerticalPlace::kTop, 0, 0},
      {800, 600, 100, 20, HorizontalPlace::kCenter, VerticalPlace::kMiddle, 350, 290},
      {801, 601, 100, 21, HorizontalPlace::kCenter, VerticalPlace::kMiddle, 350, 290},
      {50, 10, 100, 20, HorizontalPlace::kRight, VerticalPlace::kBottom, -50, -10},
      // Negative halves truncate toward zero: -25.5 gives -25.
      {50, 10, 101, 20, HorizontalPlace::kCenter, VerticalPlace::kMiddle, -25, -5},
      {50, 11, 101, 20, HorizontalPlace::kCenter, VerticalPlace::kMiddle, -25, -4},
  };
  // Right and bottom put the text's far edge on the picture's edge (800 - 100 = 700). Centre is (w
  // - tw) / 2 in integer division, so 801 with 100 gives 350. Text larger than the picture gives
  // unclamped negatives such as -9 / 2 = -4.
  for (const Case& c : cases) {
    const imaging::Point p = imaging::StampPosition(c.w, c.h, c.tw, c.th, c.hp, c.vp);
    EXPECT_EQ(p.x, c.x) << c.w << "x" << c.h << " text " << c.tw << "x" << c.th;
    EXPECT_EQ(p.y, c.y) << c.w << "x" << c.h << " text " << c.tw << "x" << c.th;
  }
}

TEST(ImageRulesTest, NamesWithPrefixAndPostfix) {
  XTool tool;
  struct Case {
    const char* file;
    bool postfix;
    const char* affix;
    const char* web;
  } cases[] = {
      {"a.jpg", true, "_web", "a_web.jpg"},
      {"b.png", true, "_web", "b_web.jpg"},
      {"a.jpg", false, "_web", "_weba.jpg"},
      {"x.y.JPG", true, "_k", "x.y_k.jpg"},
      {"noext", false, "pre ", "pre_noext.jpg"},
      {"Grüße Bild.jpeg", true, "", "Gruesze_Bild.jpg"},
      {"Äpfel.tif", false, "Ö ", "Oe_Aepfel.jpg"},
      {".hidden", true, "", ".jpg"},
  };
  // By the rows, the affix goes after the base in postfix mode and before it otherwise, and the
  // extension always becomes .jpg. Umlauts and ß are spelt out, and spaces in both name and affix
  // become underscores.
  for (const Case& c : cases) {
    EXPECT_EQ(imaging::WebName(c.file, c.postfix, c.affix, tool), c.web) << c.file;
  }
  // Splits at the last dot and lowercases the extension.
  EXPECT_EQ(imaging::SplitName("x.y.JPG").base, "x.y");
  EXPECT_EQ(imaging::SplitName("x.y.JPG").extension, ".jpg");
  EXPECT_EQ(imaging::SplitName("Bild.JPEG").extension, ".jpeg");
  EXPECT_EQ(imaging::SplitName("README").extension, "");

  // True only when the first argument equals the second, ignoring case.
  EXPECT_TRUE(imaging::IsPostfixMode("PostFix", "PostFix"));
  EXPECT_TRUE(imaging::IsPostfixMode("postfix", "PostFix"));
  EXPECT_FALSE(imaging::IsPostfixMode("PreFix", "PostFix"));
  EXPECT_FALSE(imaging::IsPostfixMode("PostFix", "Nachsilbe"));
}
