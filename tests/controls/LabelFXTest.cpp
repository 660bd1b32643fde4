/*
 * Checks that TLabelFX's enter and leave handlers run before the label updates MouseInClient, and
 * that a label without them still clicks and keeps its caption. The mouse is moved with the real
 * cursor through ControlFixture, so Qt raises the enter and leave events itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/LabelFX.h"
#include "tests/controls/ControlFixture.h"

namespace {

class LabelFXTest : public ControlFixture {};

TEST_F(LabelFXTest, HandlersRunBeforeTheLabelsOwnHandling) {
  auto* label = form_.Create<TLabelFX>(&form_);
  label->SetBounds(10, 10, 60, 20);
  label->SetCaption("PostFix");
  std::vector<std::string> seen;
  label->OnMouseEnter = [&](vcl::TObject* sender) {
    EXPECT_EQ(sender, label);
    seen.push_back("enter, in client " + std::to_string(label->MouseInClient()));
  };
  label->OnMouseLeave = [&](vcl::TObject*) {
    seen.push_back("leave, in client " + std::to_string(label->MouseInClient()));
  };
  MoveOver(*label, 5, 5);
  EXPECT_TRUE(label->MouseInClient());
  MoveAway();
  EXPECT_FALSE(label->MouseInClient());
  // Each handler sees the state from before its own event: MouseInClient is still false on enter
  // and still true on leave.
  EXPECT_EQ(seen, (std::vector<std::string>{"enter, in client 0", "leave, in client 1"}));
}

TEST_F(LabelFXTest, WithoutHandlersItIsAPlainLabel) {
  auto* label = form_.Create<TLabelFX>(&form_);
  label->SetBounds(10, 10, 60, 20);
  label->SetCaption("PostFix");
  int clicks = 0;
  label->OnClick = [&](vcl::TObject*) { ++clicks; };
  MoveOver(*label, 5, 5);
  EXPECT_TRUE(label->MouseInClient());
  Press(*label);
  // A single press, with no release sent, already counts one click.
  EXPECT_EQ(clicks, 1);
  MoveAway();
  EXPECT_FALSE(label->MouseInClient());
  EXPECT_EQ(label->Caption(), "PostFix");
}

}  // namespace
