/*
 * Shows the class library's font and colour dialogs on Qt's own, non-native dialogs, or hands the
 * current value to a responder installed through the setters instead. Both Execute methods work on
 * a copy and write it back only on OK, so a cancelled dialog, shown or answered, leaves Font or
 * Color as it was.
 */
#include "platform/vcl/Dialogs.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QFontInfo>

#include "platform/vcl/QtBridge.h"

namespace vcl {

namespace {
FontDialogResponder g_fontResponder;
ColorDialogResponder g_colorResponder;
}  // namespace

void SetFontDialogResponder(FontDialogResponder responder) {
  g_fontResponder = std::move(responder);
}
void SetColorDialogResponder(ColorDialogResponder responder) {
  g_colorResponder = std::move(responder);
}

bool TFontDialog::Execute() {
  if (g_fontResponder) {
    // The responder edits a copy, so a change it makes before returning false never reaches Font.
    TFont chosen = Font;
    if (!g_fontResponder(chosen)) return false;
    Font = chosen;
    return true;
  }
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, ToQFont(Font), nullptr, ToQ("Schriftart"),
                                            QFontDialog::DontUseNativeDialog);
  if (!ok) return false;
  // The dialog speaks in points; the font is kept as the pixel height it
  // has on this screen, the size a canvas draws it at.
  Font.Name = FromQ(chosen.family());
  // QFontInfo reports the pixel size the chosen font resolves to on this screen; it is stored
  // negated, so a font that resolves to 16 pixels gives Height -16. Font.Color is not assigned
  // here.
  Font.Height = -QFontInfo(chosen).pixelSize();
  Font.Bold = chosen.bold();
  Font.Italic = chosen.italic();
  Font.Underline = chosen.underline();
  return true;
}

bool TColorDialog::Execute() {
  if (g_colorResponder) {
    int chosen = Color;
    if (!g_colorResponder(chosen)) return false;
    Color = chosen;
    return true;
  }
  const QColor chosen = QColorDialog::getColor(ToQColor(Color), nullptr, ToQ("Farbe"),
                                               QColorDialog::DontUseNativeDialog);
  // Qt's getColor returns an invalid colour when the dialog is cancelled.
  if (!chosen.isValid()) return false;
  Color = FromQColor(chosen);
  return true;
}

}  // namespace vcl
