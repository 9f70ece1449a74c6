#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

#include <QStyle>

class QApplication;
class QWidget;

namespace platform {

// The program's one look for every window: the Fusion style with our palette, a small style sheet and the
// window fonts ("Tahoma" and "Verdana" are mapped to the closest installed faces when they are missing).
void ApplyApplicationStyle(QApplication& app);

// The pictures that stand for the style's own: message box icons and the like. Registered before or after
// ApplyApplicationStyle; a picture that is not registered comes from the base style.
void SetStandardPicture(QStyle::StandardPixmap which, const QString& fileName);

// Applies what layout files say about fonts and titles, to root and every widget below it:
//   dynamic property "pixelFont"   = "Family,pixels[,bold][,underline]"
//   dynamic property "titleShadow" = true: the page title's silver shadow.
void ApplyFormDecor(QWidget* root);

// Renders a picture (SVG or any format Qt reads) at size logical pixels for the screen's pixel ratio.
// A picture that cannot be read gives a null pixmap.
QPixmap RenderPicture(const QString& fileName, QSize size);

// The grey, lighter form of a picture, for items that are shown but out of reach.
QPixmap GreyedPicture(const QPixmap& source);

} // namespace platform
