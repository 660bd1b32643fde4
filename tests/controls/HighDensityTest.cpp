// Run with QT_SCALE_FACTOR=2: the buttons' gradients and text have a
// pixel of their own for every pixel of the screen.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <vector>

#include "controls/XAquaButton.h"
#include "controls/XFadeButton.h"
#include "tests/controls/ControlFixture.h"

namespace {

std::vector<int> Row(const QImage& image, int y) {
  std::vector<int> row;
  for (int x = 0; x < image.width(); ++x) row.push_back(ColorAt(image, x, y));
  return row;
}

std::vector<int> GradientRow(int start, int end, int width) {
  vcl::TBitmap bitmap;
  bitmap.SetSize(width, 1);
  TXAquaButton::CreateBackground(bitmap, start, end);
  QImage image(bitmap.Bits(), width, 1, bitmap.BytesPerLine(), QImage::Format_BGR888);
  return Row(image, 0);
}

// Pairs of rows (2k, 2k + 1) that differ: none in a picture of half the
// resolution enlarged twice.
int DistinctRowPairs(const QImage& shot) {
  int pairs = 0;
  for (int y = 0; y + 1 < shot.height(); y += 2)
    if (Row(shot, y) != Row(shot, y + 1)) ++pairs;
  return pairs;
}

class HighDensityTest : public ControlFixture {};

TEST_F(HighDensityTest, GradientsAndTextAreDrawnAtTheScreensResolution) {
  ASSERT_EQ(form_.Widget()->devicePixelRatioF(), 2.0) << "run with QT_SCALE_FACTOR=2";
  auto* aqua = form_.Create<TXAquaButton>(&form_);
  aqua->SetBounds(10, 10, 80, 24);
  aqua->SetBrush(vcl::TBrush{vcl::TBrushStyle::bsSolid, 14193797});
  aqua->SetFadeOutColor(12367004);
  aqua->SetText("Text Font");
  auto* fade = form_.Create<TXFadeButton>(&form_);
  fade->SetBounds(10, 50, 80, 24);
  fade->SetBrush(vcl::TBrush{vcl::TBrushStyle::bsSolid, 14193797});
  fade->SetFadeOutColor(12367004);
  Settle();
  for (vcl::TControl* button :
       {static_cast<vcl::TControl*>(aqua), static_cast<vcl::TControl*>(fade)}) {
    SCOPED_TRACE(button == aqua ? "aqua" : "fade");
    const QImage shot = Shot(*button);
    ASSERT_EQ(shot.width(), 160);
    ASSERT_EQ(shot.height(), 48);
    // 160 columns of their own, not 80 columns drawn twice as wide.
    EXPECT_EQ(Row(shot, 0), GradientRow(14193797, 12367004, 160));
    // The text is drawn in a font of twice the pixel size, not enlarged.
    EXPECT_GE(DistinctRowPairs(shot), 4);
  }
}

}  // namespace
